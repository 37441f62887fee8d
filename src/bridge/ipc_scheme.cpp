#include "bridge/ipc_scheme.h"

#include <charconv>
#include <cstdint>
#include <utility>

#include "support/media_type.h"
#include "support/percent.h"

namespace tw::bridge {
namespace {

constexpr std::string_view kCallbackHeader = "Shell-Callback";
constexpr std::string_view kErrorHeader = "Shell-Error";
constexpr std::string_view kInvokeKeyHeader = "Shell-Invoke-Key";
constexpr std::string_view kResponseHeader = "Shell-Response";
constexpr std::string_view kOctetStream = "application/octet-stream";
constexpr std::string_view kJson = "application/json";

// Lets page script of any origin read the answer.
void add_cors_headers(Headers& headers)
{
    headers.add("access-control-allow-origin", "*");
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
    for (char c : value)
        if (c != '\t' && (c < 0x20 || c > 0x7e))
            return false;
    return true;
}

std::string missing_header(std::string_view name)
{
    return "missing " + std::string(name) + " header";
}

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
struct RequestHead {
    std::string command;
    std::string content_type; // essence
    std::string invoke_key;
    Url origin;
    uint32_t callback = 0;
    uint32_t error = 0;
};

Result<RequestHead> decode_head(const Url& url, const Headers& headers)
{
    RequestHead head;
    std::string path = url.pathname();
    head.command = percent_decode_utf8_lossy(std::string_view(path).substr(path.empty() ? 0 : 1));

    head.content_type = kOctetStream;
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
    if (!is_visible_ascii(*key))
        return make_error("Shell invoke key header value must be a string");
    head.invoke_key = *key;

    const std::string* origin = headers.find("Origin");
    if (!origin)
        return make_error("missing Origin header");
    if (!is_visible_ascii(*origin))
        return make_error("Origin header value must be a string");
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

Result<RequestBody> decode_body(std::string_view content_type, Bytes body)
{
    if (content_type == kOctetStream)
        return RequestBody {std::move(body)};
    if (content_type == kJson) {
        if (body.empty())
            return RequestBody {Json::object()};
        try {
            return RequestBody {Json::parse(body)};
        } catch (const Json::exception& error) {
            return make_error(error.what());
        }
    }
    return make_error("content type " + std::string(content_type) + " is not implemented");
}

} // namespace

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

void handle_ipc_request(const BridgeContext& context, const WebviewBinding& webview, SchemeRequest request,
    SchemeResponder respond)
{
    if (request.method == "OPTIONS") {
        SchemeResponse response;
        response.headers.add("access-control-allow-headers", "*");
        add_cors_headers(response.headers);
        respond(std::move(response));
        return;
    }
    if (request.method != "POST") {
        respond(text_response(405, "only POST and OPTIONS are allowed"));
        return;
    }
    if (!context.host->has_webview(webview.webview_label)) {
        respond(text_response(500, "failed to acquire webview reference"));
        return;
    }

    auto url = Url::parse(request.url);
    if (!url) {
        // The platform layer refuses such requests itself; answer as it does.
        SchemeResponse response;
        response.status = 404;
        add_cors_headers(response.headers);
        respond(std::move(response));
        return;
    }
    auto head = decode_head(*url, request.headers);
    if (!head) {
        respond(text_response(500, head.error().message));
        return;
    }

    // Checked before the body is touched: reading some bodies (Blob, FormData)
    // can bring the engine down, so only a request carrying this run's key is
    // read at all. The request is still finished, or the engine would keep it
    // and its body for as long as the page lives; it fails as a broken
    // connection would, which tells the sender nothing and settles no
    // callback.
    if (!invoke_key_matches(context.invoke_key, head->invoke_key)) {
        report_invoke_key_mismatch(context, head->invoke_key);
        respond(SchemeResponse {.status = 0, .headers = {}, .body = {}, .load_failed = true});
        return;
    }

    Bytes bytes;
    if (request.read_body) {
        auto read = request.read_body();
        if (!read) {
            respond(text_response(500, read.error().message));
            return;
        }
        bytes = std::move(*read);
    }
    auto body = decode_body(head->content_type, std::move(bytes));
    if (!body) {
        respond(text_response(500, body.error().message));
        return;
    }

    BridgeRequest bridge_request {
        .command = std::move(head->command),
        .callback = head->callback,
        .error = head->error,
        .origin = std::move(head->origin),
        .body = std::move(*body),
        .headers = std::move(request.headers),
        .invoke_key = std::move(head->invoke_key),
    };
    Answer answer(
        [respond = std::move(respond)](BridgeResponse response) { respond(ipc_answer_response(response)); });
    process_request(context, webview, std::move(bridge_request), std::move(answer));
}

} // namespace tw::bridge
