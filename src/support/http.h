#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/ascii.h"
#include "support/result.h"

// The core's own request and response types for custom URL schemes; the
// platform layer converts the engine's objects to and from these.
namespace tw {

// Bytes travel in std::string: it owns, moves cheaply and is what the JSON,
// Brotli and engine interfaces take.
using Bytes = std::string;

struct Header {
    std::string name;
    std::string value;
};

// Ordered header list; names compare case-insensitively (ASCII).
class Headers {
public:
    Headers() = default;
    Headers(std::initializer_list<Header> headers)
        : m_headers(headers)
    {
    }

    void add(std::string name, std::string value);
    // The first header of that name, or null.
    const std::string* find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name) != nullptr; }

    const std::vector<Header>& entries() const { return m_headers; }
    auto begin() const { return m_headers.begin(); }
    auto end() const { return m_headers.end(); }
    size_t size() const { return m_headers.size(); }
    bool empty() const { return m_headers.empty(); }

private:
    std::vector<Header> m_headers;
};

// Reads a request's body. The engine's accessor is only called when a
// handler asks, so a handler can refuse a request before touching its body.
using BodyReader = std::function<Result<Bytes>()>;

struct SchemeRequest {
    std::string method;
    std::string url;
    Headers headers;
    BodyReader read_body; // may be empty: no body
};

struct SchemeResponse {
    int status = 200;
    Headers headers;
    Bytes body;
    // No response at all: the load fails as if the connection had broken
    // (status, headers and body are not used).
    bool load_failed = false;
};

// Called at most once with the answer to one scheme request.
using SchemeResponder = std::function<void(SchemeResponse)>;

// What a command request's head may hold; looked at before anything of it is
// decoded.
inline constexpr size_t kMaxRequestHeaders = 128;
inline constexpr size_t kMaxHeaderValueBytes = 8 * 1024;
// Longer methods are none of the allowed ones; only this much is taken.
inline constexpr size_t kMaxMethodBytes = 16;

// One header looked up by name among at most kMaxRequestHeaders, at a cost
// independent of the other headers' lengths and bounded in its own.
struct HeaderPeek {
    enum class Status { Found, Absent, TooManyHeaders };
    Status status = Status::Absent;
    // At most the value's first kMaxHeaderValueBytes + 1 bytes, so a longer
    // view stands for a value longer than the bound.
    std::string_view value;
};
// The first header of that name among the first kMaxRequestHeaders of an
// ordered list, cut as above.
HeaderPeek peek_header(const Headers& headers, std::string_view name);

// A request taken from the engine in steps, so that the main thread's share
// does not grow with what the page sent: the method and one header there,
// the rest on any thread once the handler has decided to read it.
struct DeferredSchemeRequest {
    std::string method; // at most kMaxMethodBytes + 1 bytes
    // Main thread; the view lives as long as this object.
    std::function<HeaderPeek(std::string_view name)> peek_header;
    // Main thread, at most once: readies the body for read_body (the engine's
    // body accessor is not safe for every request, so only a request found
    // worth reading gets this far).
    std::function<void()> open_body;
    // Any thread, at most once each. The URL; the headers, each value cut to
    // kMaxHeaderValueBytes + 1 bytes; at most `limit` + 1 bytes of the body
    // (empty when open_body was not called).
    std::function<std::string()> take_url;
    std::function<Headers()> take_headers;
    std::function<Result<Bytes>(size_t limit)> read_body;
};

// The same steps over a request already in memory (tests and tools).
DeferredSchemeRequest defer(SchemeRequest request);

} // namespace tw
