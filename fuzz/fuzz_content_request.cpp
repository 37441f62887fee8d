// Content scheme: url NUL window-origin. With the built-in table every request
// is answered 200 with the opening page; only the address counts (method,
// headers and body change nothing); the origin header is sent whenever it can
// be, and an origin that cannot is refused with a 500.
#include <cstddef>
#include <cstdint>
#include <string>

#include "content/asset_table.h"
#include "content/scheme_handler.h"
#include "fuzz_support.h"

namespace {

// Bytes below 0x20 other than tab, and 0x7F, make the origin unsendable, while bytes from 0x80 up
// pass. Each char is read as unsigned so that a byte above 0x7F does not compare below 0x20.
// Example: "a\nb" fails at 0x0A.
bool can_be_header_value(std::string_view value)
{
    for (char c : value) {
        auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F)
            return false;
    }
    return true;
}

// Headers are compared by position as well as by name and value, so the same headers in another
// order count as a different response.
bool same_response(const tw::SchemeResponse& a, const tw::SchemeResponse& b)
{
    if (a.status != b.status || a.body != b.body || a.headers.size() != b.headers.size())
        return false;
    for (size_t i = 0; i < a.headers.size(); ++i) {
        const auto& x = a.headers.entries()[i];
        const auto& y = b.headers.entries()[i];
        if (x.name != y.name || x.value != y.value)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto [url, origin_part] = tw::fuzz::split_at_nul(tw::fuzz::as_text(data, size));
    // Without a NUL in the input the origin is this fixed value, which can_be_header_value
    // accepts.
    const std::string origin(origin_part.value_or("https://tidewell.example"));
    const tw::Headers extra {{"X-Content-Type-Options", "nosniff"}};
    const auto& table = tw::content::built_in_asset_table();

    tw::SchemeRequest get {"GET", std::string(url), {}, {}};
    // The POST differs from the GET in method, headers and body, so the two responses can be equal
    // only if the handler looks at nothing but the address.
    tw::SchemeRequest post {"POST", std::string(url), {{"Content-Type", "text/plain"}, {"Origin", "null"}},
        [] { return tw::Result<tw::Bytes>(tw::Bytes("ignored")); }};

    auto response = tw::content::handle_content_request(table, origin, extra, get);
    TW_FUZZ_CHECK(same_response(response, tw::content::handle_content_request(table, origin, extra, post)));

    const std::string* allow_origin = response.headers.find("Access-Control-Allow-Origin");
    const std::string* content_type = response.headers.find("Content-Type");
    TW_FUZZ_CHECK(content_type != nullptr);
    // The Content-Type checked above must be present on this 500 path too, but the allow-origin
    // header must not be.
    if (!can_be_header_value(origin)) {
        TW_FUZZ_CHECK(response.status == 500);
        TW_FUZZ_CHECK(allow_origin == nullptr);
        TW_FUZZ_CHECK(*content_type == "text/plain");
        return 0;
    }
    TW_FUZZ_CHECK(response.status == 200);
    TW_FUZZ_CHECK(allow_origin && *allow_origin == origin);
    TW_FUZZ_CHECK(response.headers.find("X-Content-Type-Options") != nullptr);
    // Every URL, whatever its path, must get exactly the bytes stored under "/index.html" in the
    // built-in table.
    TW_FUZZ_CHECK(response.body == *table.get("/index.html"));
    TW_FUZZ_CHECK(*content_type == "text/html" || *content_type == "image/svg+xml");
    return 0;
}
