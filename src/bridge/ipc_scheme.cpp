/*
 * Serves the ipc scheme, through which page script POSTs command requests. Each request is
 * screened by method, by whether its web view still exists and by its raw invoke key, in that
 * order. Its address, headers and body are then decoded into a BridgeRequest, and the command's
 * answer goes back as a SchemeResponse. Both entry points share refuse_early, check_key and
 * decode_request. The synchronous one decodes and runs the command on the calling thread. The
 * deferred one charges the ingress budget, queues the decoding, and sends an admitted call back to
 * the main thread. Every response built here carries the CORS headers, so script of any origin can
 * read it.
 */
#include "bridge/ipc_scheme.h"

#include <charconv>
#include <cstdint>
#include <memory>
#include <utility>

#include "bridge/json_bounds.h"
#include "support/media_type.h"
#include "support/percent.h"

namespace tw::bridge {
namespace {

constexpr std::string_view kCallbackHeader = "Shell-Callback";
constexpr std::string_view kErrorHeader = "Shell-Error";
constexpr std::string_view kInvokeKeyHeader = "Shell-Invoke-Key";
constexpr std::string_view kResponseHeader = "Shell-Response";
// The content type assumed when a request has no readable Content-Type, and the one given to
// raw-byte answers.
constexpr std::string_view kOctetStream = "application/octet-stream";
constexpr std::string_view kJson = "application/json";

// Lets page script of any origin read the answer.
void add_cors_headers(Headers& headers)
{
    headers.add("access-control-allow-origin", "*");
    // Cross-origin script can read only the response headers named here besides the simple ones.
    // Without this, a page could not see Shell-Response and tell a success from a failure.
    headers.add("access-control-expose-headers", std::string(kResponseHeader));
}

SchemeResponse text_response(int status, std::string text)
{
    SchemeResponse response;
    response.status = status;
    response.headers.add("content-type", "text/plain");
    add_cors_headers(response.headers);
    response.body = std::move(text);
    return response;
}

// Bytes 32 to 126 and the tab.
bool is_visible_ascii(std::string_view value)
{
    // Bytes with the high bit set fail whether char is signed (below 0x20) or unsigned (above
    // 0x7e). An empty value passes.
    for (char c : value)
        if (c != '\t' && (c < 0x20 || c > 0x7e))
            return false;
    return true;
}

std::string missing_header(std::string_view name)
{
    return "missing " + std::string(name) + " header";
}

// Checks run in order: absent, not printable, not a whole decimal uint32. from_chars takes no sign
// and skips no spaces, so "42" gives 42 while "+7", " 7", "7x" and "4294967296" (out of range) are
// refused.
Result<uint32_t> callback_id(const Headers& headers, std::string_view name, std::string_view word)
{
    const std::string* value = headers.find(name);
    if (!value)
        return make_error(missing_header(name));
    if (!is_visible_ascii(*value))
        return make_error("Shell " + std::string(word) + " header value must be a string");
    uint32_t id = 0;
    const char* end = value->data() + value->size();
    auto [parsed_to, error] = std::from_chars(value->data(), end, id);
    if (value->empty() || error != std::errc() || parsed_to != end)
        return make_error("Shell " + std::string(word) + " header value must be a numeric string");
    return id;
}

// Everything but the body, decoded in the order whose first failure answers.
// The key has been checked already.
struct RequestHead {
    std::string command;
    std::string content_type; // essence
    std::string invoke_key;
    Url origin;
    uint32_t callback = 0;
    uint32_t error = 0;
};

// The size limits are checked first, before any value is decoded. Then come the command, content
// type, key, Origin, callback and error, and the first failure becomes the answer's text.
Result<RequestHead> decode_head(const Url& url, const Headers& headers)
{
    if (headers.size() > kMaxRequestHeaders)
        return make_error(too_many_headers_error());
    for (const auto& header : headers)
        if (header.name.size() > kMaxHeaderValueBytes || header.value.size() > kMaxHeaderValueBytes)
            return make_error(header_too_long_error());

    RequestHead head;
    std::string path = url.pathname();
    // The first character of a non-empty path is dropped before percent-decoding, so "/do%20it"
    // gives the command "do it" and an empty path gives an empty command.
    head.command = percent_decode_utf8_lossy(std::string_view(path).substr(path.empty() ? 0 : 1));

    head.content_type = kOctetStream;
    // A Content-Type that is absent, or that holds non-printable bytes, is ignored and
    // octet-stream is kept. A printable one that does not parse is refused. Only the essence is
    // kept, so "application/json; charset=utf-8" becomes "application/json".
    if (const std::string* content_type = headers.find("Content-Type");
        content_type && is_visible_ascii(*content_type)) {
        auto media_type = parse_media_type(*content_type);
        if (!media_type)
            return make_error("unknown content type");
        head.content_type = std::string(media_type->essence());
    }

    const std::string* key = headers.find(kInvokeKeyHeader);
    if (!key)
        return make_error(missing_header(kInvokeKeyHeader));
    // Only copied: check_key has already compared this value before decode_head runs.
    head.invoke_key = *key;

    const std::string* origin = headers.find("Origin");
    if (!origin)
        return make_error("missing Origin header");
    if (!is_visible_ascii(*origin))
        return make_error("Origin header value must be a string");
    // The Origin must parse as a URL, because it becomes the request's origin.
    auto origin_url = Url::parse(*origin);
    if (!origin_url)
        return make_error("Origin header is not a valid URL");
    head.origin = std::move(*origin_url);

    auto callback = callback_id(headers, kCallbackHeader, "callback");
    if (!callback)
        return callback.error();
    head.callback = *callback;
    auto error = callback_id(headers, kErrorHeader, "error");
    if (!error)
        return error.error();
    head.error = *error;
    return head;
}

// Octet-stream bodies pass through untouched. A JSON body is bounds-checked before parsing, so a
// too-deep or too-crowded text never reaches the reader. An empty JSON body becomes an empty
// object. Any other essence, for example text/plain, is refused.
Result<RequestBody> decode_body(std::string_view content_type, Bytes body)
{
    if (content_type == kOctetStream)
        return RequestBody {std::move(body)};
    if (content_type == kJson) {
        if (body.empty())
            return RequestBody {Json::object()};
        if (auto excess = check_json_bounds(body))
            return make_error(*excess == JsonExcess::Depth
                    ? "body nested deeper than " + std::to_string(kMaxJsonDepth) + " levels"
                    : "body holds more than " + std::to_string(kMaxJsonValues) + " values");
        try {
            return RequestBody {Json::parse(body)};
        } catch (const Json::exception& error) {
            return make_error(error.what());
        }
    }
    return make_error("content type " + std::string(content_type) + " is not implemented");
}

SchemeResponse options_response()
{
    SchemeResponse response;
    response.headers.add("access-control-allow-headers", "*");
    add_cors_headers(response.headers);
    return response;
}

// Status and body carry nothing here; the load_failed flag alone makes the load fail without an
// answer.
SchemeResponse load_failed()
{
    return SchemeResponse {.status = 0, .headers = {}, .body = {}, .load_failed = true};
}

// The method alone decides; nullopt: go on.
std::optional<SchemeResponse> refuse_early(std::string_view method)
{
    // A preflight gets an empty answer that allows any request header, so a cross-origin POST that
    // carries the Shell-* headers can follow it.
    if (method == "OPTIONS")
        return options_response();
    if (method != "POST")
        return text_response(405, "only POST and OPTIONS are allowed");
    return std::nullopt;
}

// The key, compared on its raw value before any other header is decoded. A
// wrong one gets no answer: reading some bodies (Blob, FormData) can bring the
// engine down, so only a request carrying this run's key is read at all. The
// request is still finished, or the engine would keep it and its body for as
// long as the page lives; it fails as a broken connection would, which tells
// the sender nothing and settles no callback.
std::optional<SchemeResponse> check_key(const BridgeContext& context, const HeaderPeek& key)
{
    // A peek that gave up on too many headers, or that found no key, is answered with text, unlike
    // a wrong key.
    switch (key.status) {
    case HeaderPeek::Status::TooManyHeaders:
        return text_response(500, too_many_headers_error());
    case HeaderPeek::Status::Absent:
        return text_response(500, missing_header(kInvokeKeyHeader));
    case HeaderPeek::Status::Found:
        break;
    }
    // A value over the limit counts as a mismatch without being compared, and it is reported with
    // cut set. A short value with non-printable bytes is answered as malformed before any
    // comparison.
    bool cut = key.value.size() > kMaxHeaderValueBytes;
    if (!cut && !is_visible_ascii(key.value))
        return text_response(500, "Shell invoke key header value must be a string");
    if (cut || !invoke_key_matches(context.invoke_key, key.value)) {
        report_invoke_key_mismatch(context, key.value, cut);
        return load_failed();
    }
    return std::nullopt;
}

// The request behind a matching key, or the response that refuses it.
// `read_body` returns at most `limit` + 1 bytes; `charge` is told the body's
// size before it is decoded and may refuse it.
std::variant<BridgeRequest, SchemeResponse> decode_request(std::string url_text, Headers headers,
    const std::function<Result<Bytes>(size_t limit)>& read_body,
    const std::function<std::optional<std::string>(size_t)>& charge)
{
    // The checks run in this order: address length, address parse, head, body read, body length,
    // charge, body decode. Each failure returns a response, so nothing later runs.
    if (url_text.size() > kMaxHeaderValueBytes)
        return text_response(500, "address longer than " + std::to_string(kMaxHeaderValueBytes) + " bytes");
    auto url = Url::parse(url_text);
    if (!url) {
        // The platform layer refuses such requests itself; answer as it does.
        SchemeResponse response;
        response.status = 404;
        add_cors_headers(response.headers);
        return response;
    }
    auto head = decode_head(*url, headers);
    if (!head)
        return text_response(500, head.error().message);

    Bytes bytes;
    if (read_body) {
        auto read = read_body(kMaxRequestBytes);
        if (!read)
            return text_response(500, read.error().message);
        bytes = std::move(*read);
    }
    // read_body may return limit + 1 bytes, which is how a body of exactly 1 MiB is told apart
    // from one that is longer. 1048577 bytes land here and are refused.
    if (bytes.size() > kMaxRequestBytes)
        return text_response(500, "body longer than " + std::to_string(kMaxRequestBytes) + " bytes");
    // charge runs after the length check and before decoding, so it sees the real body size. If it
    // refuses, nothing is parsed.
    if (charge)
        if (auto refused = charge(bytes.size()))
            return text_response(500, *refused);
    auto body = decode_body(head->content_type, std::move(bytes));
    if (!body)
        return text_response(500, body.error().message);

    return BridgeRequest {
        .command = std::move(head->command),
        .callback = head->callback,
        .error = head->error,
        .origin = std::move(head->origin),
        .body = std::move(*body),
        .headers = std::move(headers),
        .invoke_key = std::move(head->invoke_key),
    };
}

Answer scheme_answer(SchemeResponder respond)
{
    // Turns the command's BridgeResponse into a SchemeResponse. Answer's shared slot makes any
    // call after the first do nothing.
    return Answer(
        [respond = std::move(respond)](BridgeResponse response) { respond(ipc_answer_response(response)); });
}

std::string budget_refusal(const IngressBudget& budget, IngressBudget::Refusal refusal)
{
    return budget_refusal_text(budget, refusal, "requests");
}

} // namespace

std::string too_many_headers_error()
{
    return "more than " + std::to_string(kMaxRequestHeaders) + " headers";
}

std::string header_too_long_error()
{
    return "header longer than " + std::to_string(kMaxHeaderValueBytes) + " bytes";
}

SchemeResponse ipc_answer_response(const BridgeResponse& answer)
{
    auto serialised = serialise(answer);
    SchemeResponse response;
    response.headers.add("shell-response", serialised.outcome == Outcome::Success ? "ok" : "error");
    response.headers.add(
        "content-type", std::string(serialised.kind == BodyKind::RawBytes ? kOctetStream : kJson));
    add_cors_headers(response.headers);
    response.body = std::move(serialised.body);
    return response;
}

// No budget is used here: decode_request gets an empty charge, and the command runs at once
// through process_request.
void handle_ipc_request(const BridgeContext& context, const WebviewBinding& webview, SchemeRequest request,
    SchemeResponder respond)
{
    if (auto refused = refuse_early(request.method)) {
        respond(std::move(*refused));
        return;
    }
    if (!context.host->has_webview(webview.webview_label)) {
        respond(text_response(500, "failed to acquire webview reference"));
        return;
    }
    if (auto refused = check_key(context, peek_header(request.headers, kInvokeKeyHeader))) {
        respond(std::move(*refused));
        return;
    }
    // Captures request by reference. Only url and headers are moved out of it below, and
    // decode_request calls this while request still lives. The whole body is read, then cut to
    // limit + 1 bytes so an oversized body can still be recognised.
    auto read_body = [&request](size_t limit) -> Result<Bytes> {
        if (!request.read_body)
            return Bytes {};
        auto body = request.read_body();
        if (body && body->size() > limit + 1)
            body->resize(limit + 1);
        return body;
    };
    auto decoded = decode_request(std::move(request.url), std::move(request.headers), read_body, {});
    if (auto* response = std::get_if<SchemeResponse>(&decoded)) {
        respond(std::move(*response));
        return;
    }
    process_request(
        context, webview, std::move(std::get<BridgeRequest>(decoded)), scheme_answer(std::move(respond)));
}

void handle_ipc_request(std::shared_ptr<const BridgeContext> context,
    std::shared_ptr<const WebviewBinding> webview, std::shared_ptr<WebviewIngress> ingress,
    DeferredSchemeRequest request, SchemeResponder respond)
{
    if (auto refused = refuse_early(request.method)) {
        respond(std::move(*refused));
        return;
    }
    if (!context->host->has_webview(webview->webview_label)) {
        respond(text_response(500, "failed to acquire webview reference"));
        return;
    }
    const auto& budget = ingress->budget;
    // This zero charge is paired with exactly one settle on every later path: settle(0) after a
    // refused key, or settle(charged) at the end of the queued work. A refusal here answers 500
    // before the key is looked at.
    if (auto refusal = budget->charge(0)) {
        respond(text_response(500, budget_refusal(*budget, *refusal)));
        return;
    }
    if (auto refused = check_key(*context, request.peek_header(kInvokeKeyHeader))) {
        budget->settle(0);
        respond(std::move(*refused));
        return;
    }
    // Called on the main thread, only after the key check. The body is read later, inside the
    // queued work.
    if (request.open_body)
        request.open_body();

    auto work = [context, webview, ingress, request = std::move(request),
                    respond = std::move(respond)]() mutable {
        // Stays 0 until charge_more accepts, so settle gives back only what was added. An accepted
        // 5000-byte body settles 5000; a refused one settles 0.
        size_t charged = 0;
        auto charge = [&](size_t bytes) -> std::optional<std::string> {
            if (auto refusal = ingress->budget->charge_more(bytes))
                return budget_refusal(*ingress->budget, *refusal);
            charged = bytes;
            return std::nullopt;
        };
        std::string url = request.take_url();
        auto decoded = decode_request(std::move(url), request.take_headers(), request.read_body, charge);
        std::optional<AdmittedCall> admitted;
        if (auto* response = std::get_if<SchemeResponse>(&decoded)) {
            respond(std::move(*response));
        } else {
            auto& bridge_request = std::get<BridgeRequest>(decoded);
            admitted = admit_request(*context, *webview, bridge_request, scheme_answer(std::move(respond)));
        }
        // What was refused is freed here, off the main thread.
        decoded = SchemeResponse {};
        // Settled before the admitted call runs: the budget covers decoding, not the command
        // itself.
        ingress->budget->settle(charged);
        if (admitted) {
            // Shared so the main-thread task can pass its last reference to a background task,
            // where whatever the call holds is then destroyed.
            auto call = std::make_shared<AdmittedCall>(std::move(*admitted));
            ingress->main_thread([call, ingress]() mutable {
                run_admitted(*call);
                ingress->background([call = std::move(call)] {});
            });
        }
        // After a body of at least kLargeWorkBytes, the ingress is asked to release memory, if it
        // offers a way to.
        if (charged >= kLargeWorkBytes && ingress->release_memory)
            ingress->release_memory();
    };
    // The work runs when the queue reaches it, so respond may be called from that thread.
    ingress->queue->push(std::move(work));
}

} // namespace tw::bridge
