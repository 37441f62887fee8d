// Media-type parser: a parsed type serialises to text that parses back to the
// same type, and what it holds is already in canonical form.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_set>

#include "fuzz_support.h"
#include "support/media_type.h"

namespace {

bool is_lowercase_token(std::string_view text)
{
    constexpr std::string_view kPunctuation = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || kPunctuation.find(c) != std::string_view::npos;
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto parsed = tw::parse_media_type(tw::fuzz::as_text(data, size));
    if (!parsed)
        return 0;

    TW_FUZZ_CHECK(is_lowercase_token(parsed->type));
    TW_FUZZ_CHECK(is_lowercase_token(parsed->subtype));
    TW_FUZZ_CHECK(parsed->essence() == parsed->type + "/" + parsed->subtype);
    // Each name once; a set, so the check stays linear where the parser is.
    std::unordered_set<std::string_view> names;
    for (const auto& [name, value] : parsed->parameters) {
        TW_FUZZ_CHECK(is_lowercase_token(name));
        TW_FUZZ_CHECK(names.insert(name).second);
        for (char c : value) {
            auto byte = static_cast<unsigned char>(c);
            TW_FUZZ_CHECK(byte == '\t' || byte >= 0x20);
            TW_FUZZ_CHECK(byte != 0x7F);
        }
    }

    const std::string serialized = parsed->serialize();
    auto again = tw::parse_media_type(serialized);
    TW_FUZZ_CHECK(again.has_value());
    TW_FUZZ_CHECK(again->type == parsed->type);
    TW_FUZZ_CHECK(again->subtype == parsed->subtype);
    TW_FUZZ_CHECK(again->parameters == parsed->parameters);
    TW_FUZZ_CHECK(again->serialize() == serialized);
    return 0;
}
