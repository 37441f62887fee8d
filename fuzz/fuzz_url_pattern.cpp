// URL Pattern: pattern NUL url. Compiling and matching survive any input, and a
// pattern that is a special URL's canonical href, made only of fixed text,
// matches that URL.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "support/url.h"
#include "support/url_pattern.h"

namespace {

bool is_name_start(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'
        || static_cast<unsigned char>(c) >= 0x80;
}

// No wildcard, group, escape or modifier: every ":" is followed by something
// that cannot start a group name (as in "https:" or a port).
bool is_fixed_text(std::string_view pattern)
{
    if (pattern.find_first_of("*{}()\\+?#") != std::string_view::npos)
        return false;
    for (size_t i = pattern.find(':'); i != std::string_view::npos; i = pattern.find(':', i + 1))
        if (i + 1 < pattern.size() && is_name_start(pattern[i + 1]))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto [pattern_text, url_text] = tw::fuzz::split_at_nul(tw::fuzz::as_text(data, size));
    auto pattern = tw::UrlPattern::compile(pattern_text);
    if (!pattern) {
        TW_FUZZ_CHECK(!pattern.error().message.empty());
        return 0;
    }
    if (url_text) {
        if (auto url = tw::Url::parse(*url_text))
            (void)pattern->matches(*url);
    }
    // Only for the canonical href of a special URL: the constructor string splits
    // text that the URL parser would repair ("https:/host") into other components
    // than the URL has, and the pathname of a non-special pattern keeps its dot
    // segments ("foo:/.//x" is not the path "//x").
    if (is_fixed_text(pattern_text)) {
        if (auto itself = tw::Url::parse(pattern_text);
            itself && itself->is_special() && itself->href() == pattern_text)
            TW_FUZZ_CHECK(pattern->matches(*itself));
    }
    return 0;
}
