// Glob matching: pattern NUL text. Besides surviving any pair, a pattern with
// no special characters matches only itself, and a fully escaped text matches
// that text (alone, after "*", and before "*").
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "support/glob.h"

namespace {

// Non-ASCII bytes are never special, so only ASCII needs a backslash.
std::string escape(std::string_view text)
{
    std::string escaped;
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x80)
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto [pattern, text_part] = tw::fuzz::split_at_nul(tw::fuzz::as_text(data, size));
    std::string_view text = text_part.value_or(pattern);

    bool matched = tw::glob_match(pattern, text);
    if (pattern.find_first_of("*?[\\") == std::string_view::npos)
        TW_FUZZ_CHECK(matched == (pattern == text));

    const std::string escaped = escape(text);
    TW_FUZZ_CHECK(tw::glob_match(escaped, text));
    // The "/" keeps a partial UTF-8 sequence from joining bytes across the seam.
    TW_FUZZ_CHECK(tw::glob_match("*" + escaped, std::string(pattern) + "/" + std::string(text)));
    TW_FUZZ_CHECK(tw::glob_match(escaped + "*", std::string(text) + "/" + std::string(pattern)));
    TW_FUZZ_CHECK(tw::glob_match("*", text));
    return 0;
}
