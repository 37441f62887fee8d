// Z85: text that decodes encodes back to the same text (each group has one
// spelling), and any whole number of 4-byte groups survives an encode/decode
// round trip.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz_support.h"
#include "support/z85.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text = tw::fuzz::as_text(data, size);
    auto decoded = tw::z85_decode(text);
    if (decoded) {
        TW_FUZZ_CHECK(decoded->size() == text.size() / 5 * 4);
        auto encoded = tw::z85_encode(*decoded);
        TW_FUZZ_CHECK(encoded.ok());
        TW_FUZZ_CHECK(*encoded == text);
    } else {
        TW_FUZZ_CHECK(!decoded.error().message.empty());
    }

    std::span<const uint8_t> bytes(data, size);
    auto encoded = tw::z85_encode(bytes);
    TW_FUZZ_CHECK(encoded.ok() == (size % 4 == 0));
    auto whole = bytes.first(size - size % 4);
    encoded = tw::z85_encode(whole);
    TW_FUZZ_CHECK(encoded.ok());
    TW_FUZZ_CHECK(encoded->size() == whole.size() / 4 * 5);
    auto round_trip = tw::z85_decode(*encoded);
    TW_FUZZ_CHECK(round_trip.ok());
    TW_FUZZ_CHECK(std::equal(round_trip->begin(), round_trip->end(), whole.begin(), whole.end()));
    return 0;
}
