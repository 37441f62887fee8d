#include "shell/gtk/wk_scheme.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/main_thread.h"

namespace tw::gtk {
namespace {

// At most `limit` bytes, or all when there is no limit.
Result<Bytes> read_all(GInputStream* stream, std::optional<size_t> limit = std::nullopt)
{
    Bytes body;
    char buffer[64 * 1024];
    for (;;) {
        size_t wanted = sizeof buffer;
        if (limit) {
            if (body.size() >= *limit)
                return body;
            wanted = std::min(wanted, *limit - body.size());
        }
        ErrorOut error;
        gssize count = g_input_stream_read(stream, buffer, wanted, nullptr, error.out());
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

// An engine object that task-pool threads may hold and read but must not
// release: whichever thread drops the last copy, the reference goes back to
// the main thread.
template <typename T> class MainThreadRef {
public:
    MainThreadRef() = default;
    explicit MainThreadRef(GObjectPtr<T> object)
        : m_object(std::move(object))
    {
    }
    MainThreadRef(const MainThreadRef&) = default;
    MainThreadRef(MainThreadRef&&) = default;
    MainThreadRef& operator=(MainThreadRef other)
    {
        release();
        m_object = std::move(other.m_object);
        return *this;
    }
    ~MainThreadRef() { release(); }
    T* get() const { return m_object.get(); }

private:
    void release()
    {
        if (m_object && !on_main_thread())
            post_to_main([object = std::move(m_object)] {});
        m_object = {};
    }
    GObjectPtr<T> m_object;
};

using RequestRef = MainThreadRef<WebKitURISchemeRequest>;

// Each header in order, until `visit` returns false.
template <class Visit> void for_each_header(SoupMessageHeaders* headers, Visit visit)
{
    if (!headers)
        return;
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value))
        if (!visit(name, value))
            return;
}

// At most `limit` bytes of a C string, without looking further.
std::string_view bounded(const char* text, size_t limit)
{
    return text ? std::string_view(text, strnlen(text, limit)) : std::string_view {};
}

// The engine's request, shared by the steps of a deferred request.
struct DeferredState {
    explicit DeferredState(WebKitURISchemeRequest* engine_request)
        : request(retain(engine_request))
    {
    }
    RequestRef request;
    // Set on the main thread before the request is handed to the pool.
    MainThreadRef<GInputStream> body;
};

} // namespace

DeferredSchemeRequest to_deferred_request(WebKitURISchemeRequest* request)
{
    auto state = std::make_shared<DeferredState>(request);
    DeferredSchemeRequest deferred;
    deferred.method
        = std::string(bounded(webkit_uri_scheme_request_get_http_method(request), kMaxMethodBytes + 1));
    // The engine's header object is made on the main thread, here, and only
    // read afterwards.
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    deferred.peek_header = [headers, state](std::string_view wanted) {
        HeaderPeek peek;
        size_t seen = 0;
        for_each_header(headers, [&](const char* name, const char* value) {
            if (seen++ == kMaxRequestHeaders) {
                peek = HeaderPeek {HeaderPeek::Status::TooManyHeaders, {}};
                return false;
            }
            if (!ascii_iequals(bounded(name, wanted.size() + 1), wanted))
                return true;
            peek = HeaderPeek {HeaderPeek::Status::Found, bounded(value, kMaxHeaderValueBytes + 1)};
            return false;
        });
        return peek;
    };
    // The engine's body accessor is called only for a request found worth
    // reading; the stream it makes is read on the pool, which GIO allows any
    // stream (its own asynchronous reads run the blocking read on a worker
    // thread), one reader at a time, and released here.
    deferred.open_body = [state] {
        state->body = MainThreadRef<GInputStream>(
            adopt(webkit_uri_scheme_request_get_http_body(state->request.get())));
    };
    deferred.take_url = [state] {
        const char* uri = webkit_uri_scheme_request_get_uri(state->request.get());
        return std::string(uri ? uri : "");
    };
    deferred.take_headers = [headers, state] {
        Headers taken;
        for_each_header(headers, [&taken](const char* name, const char* value) {
            taken.add(std::string(bounded(name, kMaxHeaderValueBytes + 1)),
                std::string(bounded(value, kMaxHeaderValueBytes + 1)));
            return true;
        });
        return taken;
    };
    deferred.read_body = [state](size_t limit) -> Result<Bytes> {
        if (!state->body.get())
            return Bytes {};
        return read_all(state->body.get(), limit + 1);
    };
    return deferred;
}

SchemeRequest to_scheme_request(WebKitURISchemeRequest* request)
{
    SchemeRequest converted;
    if (const char* method = webkit_uri_scheme_request_get_http_method(request))
        converted.method = method;
    if (const char* uri = webkit_uri_scheme_request_get_uri(request))
        converted.url = uri;
    for_each_header(webkit_uri_scheme_request_get_http_headers(request),
        [&converted](const char* name, const char* value) {
            converted.headers.add(name, value);
            return true;
        });
    converted.read_body = [engine_request = RequestRef(retain(request))]() -> Result<Bytes> {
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
    return [engine_request = RequestRef(retain(request)), answered](SchemeResponse response) {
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
