/*
 * Carries commands over the web view's script-message channel. A message text is bounds-checked
 * and parsed into a BridgeRequest, and the answer returns as a script evaluated in the page, which
 * settles the callback or error id. handle_script_message does all of this on the calling thread.
 * ScriptMessageChannel charges a budget, decodes on the ingress queue, and returns to the main
 * thread to run admitted calls and show scripts. A generation number, raised on each committed
 * document, makes the channel drop scripts and calls made for an earlier document.
 */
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

// Only unsigned JSON integers up to 4294967295 pass. A negative number, a float such as 1.0, and
// 4294967296 are all refused.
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
    // The first header value that is not a string refuses the whole message, named by its path,
    // for example options.headers.Accept.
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
    // The size is tested before the scan, so the scan never runs over more than
    // kMaxScriptMessageBytes.
    if (body.size() > kMaxScriptMessageBytes)
        return make_error(script_message_too_long_error());
    if (auto excess = check_json_bounds(body))
        return json_error(*excess == JsonExcess::Depth
                ? "message nested deeper than " + std::to_string(kMaxJsonDepth) + " levels"
                : "message holds more than " + std::to_string(kMaxJsonValues) + " values");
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

    // Fields are read in a fixed order (cmd, callback, error, payload, options, then the invoke
    // key), and the first failure is the error returned.
    auto command = string_field(message, "cmd");
    if (!command)
        return command.error();
    auto callback = id_field(message, "callback");
    if (!callback)
        return callback.error();
    auto error = id_field(message, "error");
    if (!error)
        return error.error();
    // The payload may be any value, null included, but it must be present. It becomes the
    // request's JSON body.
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
    // Long object or array texts are sent through json_parse_expression over a single-quoted
    // escaped copy, but only while that copy stays under max_escaped_length. Short texts, scalars
    // and texts whose escaped copy is too long are inlined as they are. The size test also
    // guarantees front() is never read on an empty text.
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
    // A success settles the callback id and a failure settles the error id. Raw bytes are passed
    // through json_byte_array instead of being inlined as text.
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
    // A web view that is gone by now gets neither an error script nor a command.
    if (!context.host->has_webview(webview.webview_label))
        return;
    if (!request) {
        context.host->evaluate_script(webview.webview_label, console_error_script(request.error().message));
        return;
    }
    // The answer captures the host and label, not the binding. Whenever it is called, it evaluates
    // the answer script in that web view.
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
    // A frame URL that does not parse drops the message silently: there would be no origin to give
    // the request.
    if (!origin)
        return;
    if (!context.host->has_webview(webview.webview_label))
        return;
    handle_decoded(context, webview, decode_script_message(body, *origin));
}

DocumentAddress::DocumentAddress(std::string text)
    : m_text(std::move(text))
{
}

const std::optional<Url>& DocumentAddress::url() const
{
    // The text is parsed once, on first use, even when several threads call url(). A text that
    // fails to parse leaves the result empty for good.
    std::call_once(m_parsed, [this] {
        if (auto parsed = Url::parse(m_text))
            m_url = std::move(*parsed);
    });
    return m_url;
}

std::shared_ptr<ScriptMessageChannel> ScriptMessageChannel::create(
    std::shared_ptr<const BridgeContext> context, std::shared_ptr<const WebviewBinding> webview,
    std::shared_ptr<WebviewIngress> ingress)
{
    return std::shared_ptr<ScriptMessageChannel>(
        new ScriptMessageChannel(std::move(context), std::move(webview), std::move(ingress)));
}

ScriptMessageChannel::ScriptMessageChannel(std::shared_ptr<const BridgeContext> context,
    std::shared_ptr<const WebviewBinding> webview, std::shared_ptr<WebviewIngress> ingress)
    : m_context(std::move(context))
    , m_webview(std::move(webview))
    , m_ingress(std::move(ingress))
{
}

void ScriptMessageChannel::document_committed(std::string address)
{
    // Raising the generation first makes every pending show and admitted call tagged with the old
    // number do nothing.
    ++m_generation;
    // The old address may be the last copy of a long text: freed off this thread.
    if (m_address)
        m_ingress->background([old = std::move(m_address)] {});
    m_address = std::make_shared<const DocumentAddress>(std::move(address));
}

namespace {

// The channel whose admitted command this thread is running: an answer given
// at once is shown at once, in order with the rest.
thread_local const ScriptMessageChannel* t_running = nullptr;

std::string budget_refusal(const IngressBudget& budget, IngressBudget::Refusal refusal)
{
    return "JSON error: " + budget_refusal_text(budget, refusal, "messages");
}

} // namespace

void ScriptMessageChannel::receive(size_t length, const std::function<std::string()>& take_text)
{
    // Before any document has been committed, or once the web view is gone, there is nobody to
    // answer.
    if (!m_address || !m_context->host->has_webview(m_webview->webview_label))
        return;
    // The length is checked before take_text is called, so an oversized message is refused without
    // its text ever being copied.
    if (length > kMaxScriptMessageBytes) {
        show(m_generation, console_error_script(script_message_too_long_error()));
        return;
    }
    // The charge is three times the length, for example 3000 for a 1000-byte message. decode
    // settles it, together with the address size when that is added.
    size_t charged = 3 * length;
    if (auto refusal = m_ingress->budget->charge(charged)) {
        show(m_generation, console_error_script(budget_refusal(*m_ingress->budget, *refusal)));
        return;
    }
    // The task captures the current generation and address, so a later commit does not change
    // which document it answers.
    m_ingress->queue->push(
        [self = shared_from_this(), generation = m_generation, address = m_address, body = take_text(),
            charged] { self->decode(generation, *address, body, charged); });
}

void ScriptMessageChannel::decode(
    uint64_t generation, const DocumentAddress& address, std::string_view body, size_t charged)
{
    const auto& origin = address.url();
    std::optional<AdmittedCall> admitted;
    // The message is decoded against an empty Url, and the real origin is set only after the key
    // and budget checks pass. With no parsed origin, the body is not decoded at all.
    auto request = origin ? decode_script_message(body, Url {}) : make_error("");
    if (!origin) {
        // No document to answer.
    } else if (!request) {
        show_later(generation, console_error_script(request.error().message));
    } else if (!invoke_key_matches(m_context->invoke_key, request->invoke_key)) {
        // A wrong key gets no script back; only the report is made.
        report_invoke_key_mismatch(*m_context, request->invoke_key);
    } else if (auto refusal = m_ingress->budget->charge_more(address.size())) {
        // A page that made its address long pays for the copy each message takes.
        show_later(generation, console_error_script(budget_refusal(*m_ingress->budget, *refusal)));
    } else {
        charged += address.size();
        request->origin = *origin;
        Answer answer([self = shared_from_this(), generation, callback = request->callback,
                          error = request->error](BridgeResponse response) {
            auto script = answer_script(callback, error, response);
            // When the command answers while run_admitted is running on this thread, the script is
            // shown at once, so it stays in order with the rest. Otherwise it is posted to the
            // main thread.
            if (t_running == self.get())
                self->show(generation, std::move(script));
            else
                self->show_later(generation, std::move(script));
        });
        admitted = admit_request(*m_context, *m_webview, *request, answer);
    }
    // What was refused is freed here, off the main thread.
    request = make_error("");
    // Reached on every path, so each message's charge is settled exactly once.
    m_ingress->budget->settle(charged);
    if (admitted) {
        auto call = std::make_shared<AdmittedCall>(std::move(*admitted));
        m_ingress->main_thread([self = shared_from_this(), generation, call]() mutable {
            // A call from an earlier document, or for a web view that is gone, is not run. Either
            // way the call's last reference is released on a background task.
            if (generation == self->m_generation
                && self->m_context->host->has_webview(self->m_webview->webview_label)) {
                t_running = self.get();
                run_admitted(*call);
                t_running = nullptr;
            }
            self->m_ingress->background([call = std::move(call)] {});
        });
    }
    if (charged >= kLargeWorkBytes && m_ingress->release_memory)
        m_ingress->release_memory();
}

// Posts to the main thread. show then checks the generation there, so a script made for an earlier
// document is dropped.
void ScriptMessageChannel::show_later(uint64_t generation, std::string script)
{
    m_ingress->main_thread([self = shared_from_this(), generation, script = std::move(script)]() mutable {
        self->show(generation, std::move(script));
    });
}

void ScriptMessageChannel::show(uint64_t generation, std::string script)
{
    // Runs on the main thread, so its generation check compares against the number that
    // document_committed changes.
    if (generation != m_generation || !m_context->host->has_webview(m_webview->webview_label))
        return;
    m_context->host->evaluate_script(m_webview->webview_label, std::move(script));
}

} // namespace tw::bridge
