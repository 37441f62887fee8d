/*
 * Admits page requests to the bridge and reports wrong invoke keys. admit_request checks the
 * invoke key first, then the access policy for the classified origin, then that the command names
 * a registered group, and answers each refusal through `answer`. run_admitted hands the built
 * CommandCall to its group and answers "not found" when the group declines it. Wrong keys go to
 * standard error through the rate-bounding InvokeKeyMismatchLog held by the shared BridgeContext.
 */
#include "bridge/dispatch.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "support/ascii.h"
#include "support/schemes.h"

namespace tw::bridge {

// Falls back to parsing kContentOrigin when there is no frontend source or it is not a URL. The
// parse result is dereferenced directly, so that constant must parse.
Url app_base_url(const std::optional<config::FrontendSource>& frontend_source)
{
    if (frontend_source)
        if (const auto* url = std::get_if<Url>(&*frontend_source))
            return *url;
    return *Url::parse(kContentOrigin);
}

bool invoke_key_matches(std::string_view expected, std::string_view received)
{
    // The length is no secret: every key of a run has the same.
    if (expected.size() != received.size())
        return false;
    // Each byte pair's XOR is ORed into one value, which is tested once after the loop. So the
    // loop never stops early at the first differing byte.
    unsigned difference = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned>(
            static_cast<unsigned char>(expected[i]) ^ static_cast<unsigned char>(received[i]));
    return difference == 0;
}

std::string invoke_key_mismatch_line(std::string_view received, bool cut)
{
    // Only the first 64 bytes are shown. A 70-byte key shows 64 bytes followed by "...".
    std::string_view prefix = received.substr(0, kShownKeyBytes);
    std::string shown;
    shown.reserve(prefix.size());
    for (char c : prefix) {
        auto byte = static_cast<unsigned char>(c);
        // Quote and backslash are prefixed with a backslash so the quoted text stays unambiguous.
        // Bytes 0x20 to 0x7e pass as they are. Any other byte becomes \x plus two digits from
        // kLowerHexDigits, high nibble first; byte 0x0a uses entries 0 and 10.
        if (byte == '"' || byte == '\\') {
            shown += '\\';
            shown += c;
        } else if (byte >= 0x20 && byte < 0x7f) {
            shown += c;
        } else {
            shown += "\\x";
            shown += kLowerHexDigits[byte >> 4];
            shown += kLowerHexDigits[byte & 0xf];
        }
    }
    // With `cut`, a 100-byte received part is reported as "more than 99" bytes. An empty received
    // part always gives "0", so size() - 1 is never taken of zero.
    std::string length = cut && !received.empty() ? "more than " + std::to_string(received.size() - 1)
                                                  : std::to_string(received.size());
    return "request dropped: its __SHELL_INVOKE_KEY__ \"" + shown + "\""
        + (prefix.size() < received.size() ? "..." : "") + " (" + length
        + " bytes) does not match this run's invoke key\n";
}

std::string invoke_key_left_out_line(size_t count)
{
    return "requests dropped: " + std::to_string(count)
        + " more with a wrong invoke key were left out of this log\n";
}

std::string InvokeKeyMismatchLog::report(std::string_view received, Clock::time_point now, bool cut)
{
    std::lock_guard lock(m_mutex);
    // Tokens grow by the elapsed time divided by kRefill, capped at kBurst. For example, 3 seconds
    // after the last call adds 0.5 of a token. A time equal to or before m_last adds nothing and
    // never moves m_last back.
    if (m_last && now > *m_last)
        m_tokens = std::min<double>(kBurst,
            m_tokens + std::chrono::duration<double>(now - *m_last) / std::chrono::duration<double>(kRefill));
    if (!m_last || now > *m_last)
        m_last = now;
    // While less than one whole token is left, the request is only counted. It is not written.
    if (m_tokens < 1) {
        ++m_left_out;
        return {};
    }
    m_tokens -= 1;
    std::string text;
    // The summary of skipped requests is put in front of the new line, so the counts appear in the
    // order things happened.
    if (m_left_out) {
        text = invoke_key_left_out_line(m_left_out);
        m_left_out = 0;
    }
    return text + invoke_key_mismatch_line(received, cut);
}

std::string InvokeKeyMismatchLog::flush()
{
    std::lock_guard lock(m_mutex);
    if (!m_left_out)
        return {};
    auto text = invoke_key_left_out_line(m_left_out);
    m_left_out = 0;
    return text;
}

void report_invoke_key_mismatch(const BridgeContext& context, std::string_view received, bool cut)
{
    // The log lives in the context's shared pointer, so one rate bound covers every web view built
    // on the same context.
    auto text = context.mismatch_log->report(received, InvokeKeyMismatchLog::Clock::now(), cut);
    if (text.empty())
        return;
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

std::optional<AdmittedCall> admit_request(
    const BridgeContext& context, const WebviewBinding& webview, BridgeRequest& request, const Answer& answer)
{
    auto origin = policy::classify_origin(request.origin, context.base_url, *webview.schemes);

    // A wrong key gets no answer at all and leaves `request` unmoved. Only the rate-bounded log
    // line records it.
    if (!invoke_key_matches(context.invoke_key, request.invoke_key)) {
        report_invoke_key_mismatch(context, request.invoke_key);
        return std::nullopt;
    }

    auto admission = policy::check_access(
        *context.policy, *webview.window, webview.webview_label, request.command, origin);
    if (!admission) {
        answer(failure(admission.error().message));
        return std::nullopt;
    }

    // Commands that do not name a group are refused here. Only "plugin:<group>|<command>" names
    // reach a group.
    auto name = policy::split_command_name(request.command);
    if (!name.is_group_command) {
        // The application's own command handler knows no command.
        answer(failure("Command " + request.command + " not found"));
        return std::nullopt;
    }
    CommandGroup* group = context.commands->find(name.group);
    if (!group) {
        answer(failure("plugin " + name.group + " not found"));
        return std::nullopt;
    }

    // The window's label is copied under the window's own mutex, so the call carries its own text
    // rather than a reference into the shared window.
    std::string window_label;
    {
        std::lock_guard lock(webview.window->mutex);
        window_label = webview.window->label;
    }
    // `request` is moved only here, after every check has passed.
    return AdmittedCall {group,
        CommandCall {
            .command = name.command,
            .request = std::move(request),
            .webview_label = webview.webview_label,
            .window_label = std::move(window_label),
            .rules = std::move(admission->rules),
            .answer = answer,
        }};
}

void run_admitted(AdmittedCall& admitted)
{
    // When handle returns false it has left the call untouched, so call.command and call.answer
    // are still usable for the "not found" reply.
    if (!admitted.group->handle(admitted.call))
        admitted.call.answer(failure("Command " + admitted.call.command + " not found"));
}

void process_request(
    const BridgeContext& context, const WebviewBinding& webview, BridgeRequest request, Answer answer)
{
    if (auto admitted = admit_request(context, webview, request, answer))
        run_admitted(*admitted);
}

} // namespace tw::bridge
