// MIME choice: path NUL body. Every answer is a well-formed media type, the
// signature wins over the extension except for ".svg" paths, and plain text is
// never guessed from content.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "content/mime.h"
#include "fuzz_support.h"
#include "support/media_type.h"

namespace {

bool is_canonical_media_type(std::string_view text)
{
    auto parsed = tw::parse_media_type(text);
    return parsed && parsed->serialize() == text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto [path, body_part] = tw::fuzz::split_at_nul(tw::fuzz::as_text(data, size));
    std::string_view body = body_part.value_or(path);

    auto sniffed = tw::content::sniff_mime_type(body);
    auto by_extension = tw::content::mime_type_for_extension(path);
    auto chosen = tw::content::choose_mime_type(body, path);

    TW_FUZZ_CHECK(is_canonical_media_type(by_extension));
    if (sniffed) {
        TW_FUZZ_CHECK(*sniffed != "text/plain");
        TW_FUZZ_CHECK(is_canonical_media_type(*sniffed));
    }
    if (path.ends_with(".svg"))
        TW_FUZZ_CHECK(chosen == "image/svg+xml");
    else
        TW_FUZZ_CHECK(chosen == (sniffed ? *sniffed : by_extension));
    return 0;
}
