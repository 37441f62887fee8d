/*
 * Keeps request headers as an ordered list searched by ASCII case-insensitive name, and turns an
 * in-memory SchemeRequest into a DeferredSchemeRequest whose closures all share one heap copy of
 * it. peek_header bounds a lookup by scanning at most kMaxRequestHeaders entries and cutting the
 * value it returns. In defer, read_body gives an empty body until open_body has set a flag shared
 * between the two closures, so open_body must be called first.
 */
#include "support/http.h"

namespace tw {

void Headers::add(std::string name, std::string value)
{
    m_headers.push_back(Header {std::move(name), std::move(value)});
}

const std::string* Headers::find(std::string_view name) const
{
    for (const auto& header : m_headers)
        if (ascii_iequals(header.name, name))
            return &header.value;
    return nullptr;
}

HeaderPeek peek_header(const Headers& headers, std::string_view name)
{
    const auto& entries = headers.entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        // Reaching this index means the list has more than the allowed count; a match found
        // earlier is still returned as Found even when more headers follow.
        if (i == kMaxRequestHeaders)
            return HeaderPeek {HeaderPeek::Status::TooManyHeaders, {}};
        if (ascii_iequals(entries[i].name, name))
            return HeaderPeek {HeaderPeek::Status::Found,
                std::string_view(entries[i].value).substr(0, kMaxHeaderValueBytes + 1)};
    }
    return HeaderPeek {};
}

DeferredSchemeRequest defer(SchemeRequest request)
{
    // The shared copy keeps the request alive as long as any returned closure, which may run after
    // this function has returned.
    auto shared = std::make_shared<SchemeRequest>(std::move(request));
    DeferredSchemeRequest deferred;
    deferred.method = shared->method.substr(0, kMaxMethodBytes + 1);
    deferred.peek_header = [shared](std::string_view name) { return peek_header(shared->headers, name); };
    auto opened = std::make_shared<bool>(false);
    deferred.open_body = [opened] { *opened = true; };
    deferred.take_url = [shared] { return shared->url; };
    deferred.take_headers = [shared] {
        Headers headers;
        for (const auto& header : shared->headers)
            headers.add(header.name.substr(0, kMaxHeaderValueBytes + 1),
                header.value.substr(0, kMaxHeaderValueBytes + 1));
        return headers;
    };
    deferred.read_body = [shared, opened](size_t limit) -> Result<Bytes> {
        if (!*opened || !shared->read_body)
            return Bytes {};
        auto body = shared->read_body();
        // Keeping limit + 1 bytes lets the caller tell a body over the limit from one exactly at
        // it.
        if (body && body->size() > limit + 1)
            body->resize(limit + 1);
        return body;
    };
    return deferred;
}

} // namespace tw
