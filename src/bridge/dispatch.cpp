#include "bridge/dispatch.h"

#include <cstdio>
#include <utility>

namespace tw::bridge {

Url app_base_url(const std::optional<config::FrontendSource>& frontend_source)
{
    if (frontend_source)
        if (const auto* url = std::get_if<Url>(&*frontend_source))
            return *url;
    return *Url::parse("appcontent://localhost");
}

bool invoke_key_matches(std::string_view expected, std::string_view received)
{
    // The length is no secret: every key of a run has the same.
    if (expected.size() != received.size())
        return false;
    unsigned difference = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned>(
            static_cast<unsigned char>(expected[i]) ^ static_cast<unsigned char>(received[i]));
    return difference == 0;
}

std::string invoke_key_mismatch_line(std::string_view received)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(received.size());
    for (char c : received) {
        auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            shown += '\\';
            shown += c;
        } else if (byte >= 0x20 && byte < 0x7f) {
            shown += c;
        } else {
            shown += "\\x";
            shown += kHex[byte >> 4];
            shown += kHex[byte & 0xf];
        }
    }
    return "request dropped: its __SHELL_INVOKE_KEY__ \"" + shown
        + "\" does not match this run's invoke key\n";
}

void report_invoke_key_mismatch(std::string_view received)
{
    auto line = invoke_key_mismatch_line(received);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void process_request(
    const BridgeContext& context, const WebviewBinding& webview, BridgeRequest request, Answer answer)
{
    auto origin = policy::classify_origin(request.origin, context.base_url, *webview.schemes);

    if (!invoke_key_matches(context.invoke_key, request.invoke_key)) {
        report_invoke_key_mismatch(request.invoke_key);
        return;
    }

    auto admission = policy::check_access(
        *context.policy, *webview.window, webview.webview_label, request.command, origin);
    if (!admission) {
        answer(failure(admission.error().message));
        return;
    }

    auto name = policy::split_command_name(request.command);
    if (!name.is_group_command) {
        // The application's own command handler knows no command.
        answer(failure("Command " + request.command + " not found"));
        return;
    }
    CommandGroup* group = context.commands->find(name.group);
    if (!group) {
        answer(failure("plugin " + name.group + " not found"));
        return;
    }

    std::string window_label;
    {
        std::lock_guard lock(webview.window->mutex);
        window_label = webview.window->label;
    }
    CommandCall call {
        .command = name.command,
        .request = std::move(request),
        .webview_label = webview.webview_label,
        .window_label = std::move(window_label),
        .rules = std::move(admission->rules),
        .answer = answer,
    };
    if (!group->handle(call))
        answer(failure("Command " + name.command + " not found"));
}

} // namespace tw::bridge
