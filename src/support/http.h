#pragma once

#include <functional>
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

} // namespace tw
