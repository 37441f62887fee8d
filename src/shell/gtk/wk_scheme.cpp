#include "shell/gtk/wk_scheme.h"

#include <atomic>
#include <memory>

#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/main_thread.h"

namespace tw::gtk {
namespace {

Result<Bytes> read_all(GInputStream* stream)
{
    Bytes body;
    char buffer[64 * 1024];
    for (;;) {
        ErrorOut error;
        gssize count = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, error.out());
        if (count < 0) {
            std::string message = error ? error.message() : "read failed";
            return make_error("failed to read the request body: " + message);
        }
        if (count == 0)
            return body;
        body.append(buffer, static_cast<size_t>(count));
    }
}

void finish(WebKitURISchemeRequest* request, SchemeResponse response)
{
    if (response.load_failed) {
        GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "load failed"));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    GBytesPtr bytes(g_bytes_new(response.body.data(), response.body.size()));
    auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto engine_response
        = adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
    webkit_uri_scheme_response_set_status(
        engine_response.get(), static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& header : response.headers) {
        soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
        if (ascii_iequals(header.name, "Content-Type"))
            webkit_uri_scheme_response_set_content_type(engine_response.get(), header.value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(engine_response.get(), headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, engine_response.get());
}

// Engine objects are released on the main thread only, whichever thread
// drops the last copy of a responder or body reader.
class MainThreadRequestRef {
public:
    explicit MainThreadRequestRef(WebKitURISchemeRequest* request)
        : m_request(retain(request))
    {
    }
    MainThreadRequestRef(const MainThreadRequestRef&) = default;
    MainThreadRequestRef& operator=(const MainThreadRequestRef&) = delete;
    ~MainThreadRequestRef()
    {
        if (m_request && !on_main_thread())
            post_to_main([request = std::move(m_request)] {});
    }
    WebKitURISchemeRequest* get() const { return m_request.get(); }

private:
    GObjectPtr<WebKitURISchemeRequest> m_request;
};

} // namespace

SchemeRequest to_scheme_request(WebKitURISchemeRequest* request)
{
    SchemeRequest converted;
    if (const char* method = webkit_uri_scheme_request_get_http_method(request))
        converted.method = method;
    if (const char* uri = webkit_uri_scheme_request_get_uri(request))
        converted.url = uri;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, headers);
        const char* name = nullptr;
        const char* value = nullptr;
        while (soup_message_headers_iter_next(&iter, &name, &value))
            converted.headers.add(name, value);
    }
    converted.read_body = [engine_request = MainThreadRequestRef(request)]() -> Result<Bytes> {
        auto stream = adopt(webkit_uri_scheme_request_get_http_body(engine_request.get()));
        if (!stream)
            return Bytes {};
        return read_all(stream.get());
    };
    return converted;
}

SchemeResponder make_responder(WebKitURISchemeRequest* request)
{
    auto answered = std::make_shared<std::atomic<bool>>(false);
    return [engine_request = MainThreadRequestRef(request), answered](SchemeResponse response) {
        if (answered->exchange(true))
            return;
        if (on_main_thread()) {
            finish(engine_request.get(), std::move(response)); // refusals are answered at once
            return;
        }
        post_to_main(
            [engine_request = retain(engine_request.get()), response = std::move(response)]() mutable {
                finish(engine_request.get(), std::move(response));
            });
    };
}

} // namespace tw::gtk
