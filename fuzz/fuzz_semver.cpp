// Semantic-version parser: a parsed version's text is the input itself, and it
// parses back to an equal version.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "support/semver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text = tw::fuzz::as_text(data, size);
    auto version = tw::parse_semver(text);
    if (!version) {
        TW_FUZZ_CHECK(!version.error().message.empty());
        return 0;
    }
    const std::string canonical = version->to_string();
    TW_FUZZ_CHECK(canonical == text);
    auto again = tw::parse_semver(canonical);
    TW_FUZZ_CHECK(again.ok());
    TW_FUZZ_CHECK(*again == *version);
    for (const auto& identifier : version->pre_release)
        TW_FUZZ_CHECK(!identifier.empty());
    for (const auto& identifier : version->build)
        TW_FUZZ_CHECK(!identifier.empty());
    return 0;
}
