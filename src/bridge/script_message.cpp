#include "bridge/script_message.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "bridge/js_sources.h"
#include "bridge/templates.h"

namespace tw::bridge {
namespace {

Error json_error(std::string_view description)
{
    return make_error("JSON error: " + std::string(description));
}

Error missing_field(std::string_view name)
{
    return json_error("missing field `" + std::string(name) + "`");
}

Error invalid_type(std::string_view name, std::string_view expected)
{
    return json_error("invalid type for `" + std::string(name) + "`: expected " + std::string(expected));
}

Result<std::string> string_field(const Json& message, std::string_view name)
{
    auto member = message.find(name);
    if (member == message.end())
        return missing_field(name);
    if (!member->is_string())
        return invalid_type(name, "a string");
    return member->get<std::string>();
}

Result<uint32_t> id_field(const Json& message, std::string_view name)
{
    auto member = message.find(name);
    if (member == message.end())
        return missing_field(name);
    if (member->is_number_unsigned() && member->get<uint64_t>() <= std::numeric_limits<uint32_t>::max())
        return static_cast<uint32_t>(member->get<uint64_t>());
    return invalid_type(name, "an unsigned 32-bit integer");
}

// `options`: absent, null, or an object whose `headers` (absent, null, or an
// object of strings) become the request's headers. Its flag for a failed
// custom scheme is checked but changes nothing here.
Result<Headers> option_headers(const Json& message)
{
    Headers headers;
    auto options = message.find("options");
    if (options == message.end() || options->is_null())
        return headers;
    if (!options->is_object())
        return invalid_type("options", "an object");
    if (auto blocked = options->find("customProtocolIpcBlocked");
        blocked != options->end() && !blocked->is_null() && !blocked->is_boolean())
        return invalid_type("options.customProtocolIpcBlocked", "a boolean");
    auto members = options->find("headers");
    if (members == options->end() || members->is_null())
        return headers;
    if (!members->is_object())
        return invalid_type("options.headers", "an object");
    for (const auto& [name, value] : members->items()) {
        if (!value.is_string())
            return invalid_type("options.headers." + name, "a string");
        headers.add(name, value.get<std::string>());
    }
    return headers;
}

} // namespace

Result<void> check_script_message_bounds(std::string_view body)
{
    if (body.size() > kMaxScriptMessageBytes)
        return make_error(script_message_too_long_error());
    // Brackets inside strings do not count; whatever else is wrong with the
    // text is left to the reader.
    size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : body) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxScriptMessageDepth)
                return json_error(
                    "message nested deeper than " + std::to_string(kMaxScriptMessageDepth) + " levels");
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return {};
}

std::string script_message_too_long_error()
{
    return "JSON error: message longer than " + std::to_string(kMaxScriptMessageBytes) + " bytes";
}

Result<BridgeRequest> decode_script_message(std::string_view body, const Url& origin)
{
    if (auto bounds = check_script_message_bounds(body); !bounds)
        return bounds.error();
    Json message;
    try {
        message = Json::parse(body);
    } catch (const Json::exception& error) {
        return json_error(error.what());
    }
    if (!message.is_object())
        return json_error("invalid type: expected a message object");

    auto command = string_field(message, "cmd");
    if (!command)
        return command.error();
    auto callback = id_field(message, "callback");
    if (!callback)
        return callback.error();
    auto error = id_field(message, "error");
    if (!error)
        return error.error();
    auto payload = message.find("payload");
    if (payload == message.end())
        return missing_field("payload");
    auto headers = option_headers(message);
    if (!headers)
        return headers.error();
    auto invoke_key = string_field(message, "__SHELL_INVOKE_KEY__");
    if (!invoke_key)
        return invoke_key.error();

    return BridgeRequest {
        .command = std::move(*command),
        .callback = *callback,
        .error = *error,
        .origin = origin,
        .body = std::move(*payload),
        .headers = std::move(*headers),
        .invoke_key = std::move(*invoke_key),
    };
}

std::string format_answer_value(std::string_view json_text, size_t max_escaped_length)
{
    if (json_text.size() > kLargeAnswerThreshold && (json_text.front() == '{' || json_text.front() == '[')) {
        std::string escaped = escape_single_quoted(json_text);
        if (escaped.size() < max_escaped_length)
            return json_parse_expression(std::move(escaped));
    }
    return std::string(json_text);
}

std::string answer_script(uint32_t callback, uint32_t error, const BridgeResponse& response)
{
    auto serialised = serialise(response);
    uint32_t id = serialised.outcome == Outcome::Success ? callback : error;
    std::string value = serialised.kind == BodyKind::RawBytes ? json_byte_array(serialised.body)
                                                              : std::move(serialised.body);
    return fill_template(script_line(js::answer_js),
        {raw_text("__RAW_callback_id__", std::to_string(id)),
            raw_text("__RAW_value__", format_answer_value(value))});
}

std::string console_error_script(std::string_view description)
{
    // The reader's description may quote invalid UTF-8 from the message.
    auto literal = Json(std::string(description)).dump(-1, ' ', false, Json::error_handler_t::replace);
    return fill_template(script_line(js::console_error_js), {raw_text("__RAW_text__", std::move(literal))});
}

namespace {

// Main thread: what happens to a decoded message (or its error).
void handle_decoded(
    const BridgeContext& context, const WebviewBinding& webview, Result<BridgeRequest> request)
{
    if (!context.host->has_webview(webview.webview_label))
        return;
    if (!request) {
        context.host->evaluate_script(webview.webview_label, console_error_script(request.error().message));
        return;
    }
    Answer answer([host = context.host, label = webview.webview_label, callback = request->callback,
                      error = request->error](BridgeResponse response) {
        host->evaluate_script(label, answer_script(callback, error, response));
    });
    process_request(context, webview, std::move(*request), std::move(answer));
}

} // namespace

void handle_script_message(const BridgeContext& context, const WebviewBinding& webview, std::string_view body,
    std::string_view frame_url)
{
    auto origin = Url::parse(frame_url);
    if (!origin)
        return;
    if (!context.host->has_webview(webview.webview_label))
        return;
    handle_decoded(context, webview, decode_script_message(body, *origin));
}

std::shared_ptr<ScriptMessageChannel> ScriptMessageChannel::create(
    std::shared_ptr<const BridgeContext> context, std::shared_ptr<const WebviewBinding> webview,
    Executor background, Executor main_thread, std::function<Clock::time_point()> now)
{
    return std::shared_ptr<ScriptMessageChannel>(new ScriptMessageChannel(std::move(context),
        std::move(webview), std::move(background), std::move(main_thread), std::move(now)));
}

ScriptMessageChannel::ScriptMessageChannel(std::shared_ptr<const BridgeContext> context,
    std::shared_ptr<const WebviewBinding> webview, Executor background, Executor main_thread,
    std::function<Clock::time_point()> now)
    : m_context(std::move(context))
    , m_webview(std::move(webview))
    , m_background(std::move(background))
    , m_main_thread(std::move(main_thread))
    , m_now(std::move(now))
{
}

bool ScriptMessageChannel::admit(size_t length, std::string_view frame_url)
{
    if (length <= kInlineDecodeBytes)
        return true;
    std::string error;
    if (length > kMaxScriptMessageBytes) {
        error = script_message_too_long_error();
    } else {
        auto now = m_now();
        if (m_budget_time && now > *m_budget_time)
            m_long_budget = std::min(2.0 * kLongScriptMessageBytesPerSecond,
                m_long_budget
                    + std::chrono::duration<double>(now - *m_budget_time).count()
                        * static_cast<double>(kLongScriptMessageBytesPerSecond));
        if (!m_budget_time || now > *m_budget_time)
            m_budget_time = now;
        if (m_long_budget >= static_cast<double>(length)) {
            m_long_budget -= static_cast<double>(length);
            return true;
        }
        error = "JSON error: too many long messages (at most "
            + std::to_string(kLongScriptMessageBytesPerSecond) + " bytes a second)";
    }
    if (Url::parse(frame_url) && m_context->host->has_webview(m_webview->webview_label))
        show_error(error);
    return false;
}

void ScriptMessageChannel::show_error(const std::string& description)
{
    m_context->host->evaluate_script(m_webview->webview_label, console_error_script(description));
}

void ScriptMessageChannel::post(std::string body, std::string_view frame_url)
{
    auto origin = Url::parse(frame_url);
    if (!origin)
        return;
    if (!m_context->host->has_webview(m_webview->webview_label))
        return;
    if (body.size() > kMaxScriptMessageBytes) {
        show_error(script_message_too_long_error());
        return;
    }
    // Nothing waits before it: handled now, as the page expects of a short
    // message. Longer ones are checked for their nesting where they are
    // decoded, off this thread.
    if (!m_decoding && m_waiting.empty() && body.size() <= kInlineDecodeBytes) {
        handle_decoded(*m_context, *m_webview, decode_script_message(body, *origin));
        return;
    }
    if (m_waiting_bytes + body.size() > kMaxWaitingScriptMessageBytes) {
        show_error("JSON error: too many messages waiting to be decoded");
        return;
    }
    m_waiting_bytes += body.size();
    m_waiting.push_back(Waiting {std::move(body), std::move(*origin)});
    decode_next();
}

void ScriptMessageChannel::decode_next()
{
    if (m_decoding || m_waiting.empty())
        return;
    m_decoding = true;
    auto waiting = std::make_shared<Waiting>(std::move(m_waiting.front()));
    m_waiting.pop_front();
    m_background([self = shared_from_this(), waiting] {
        size_t size = waiting->body.size();
        auto request
            = std::make_shared<Result<BridgeRequest>>(decode_script_message(waiting->body, waiting->origin));
        waiting->body = {};
        waiting->body.shrink_to_fit();
        self->m_main_thread([self, request, size] {
            self->m_decoding = false;
            self->m_waiting_bytes -= size;
            self->handle(std::move(*request));
            self->decode_next();
        });
    });
}

void ScriptMessageChannel::handle(Result<BridgeRequest> request)
{
    handle_decoded(*m_context, *m_webview, std::move(request));
}

} // namespace tw::bridge
