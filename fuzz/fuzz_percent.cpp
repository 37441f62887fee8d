// Percent-decoding and lossy UTF-8: decoding never grows the text, encoding
// every byte decodes back to the input, and the lossy repair agrees with the
// Encoding Standard's UTF-8 decoder written out step by step below.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "support/percent.h"

namespace {

// Appended once for each malformed sequence, once for a byte that can start no sequence, and once
// more for a sequence cut off by the end of input.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Picks 1 to 4 bytes by the code point's range and spreads its bits six to a continuation byte.
// Example: 0xE9 is below 0x800, so the bytes are 0xC0|(0xE9>>6) = 0xC3 and 0x80|(0xE9&0x3F) =
// 0xA9.
void append_code_point(std::string& out, uint32_t code_point)
{
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

// The Encoding Standard's UTF-8 decoder, replacement error mode.
std::string reference_utf8_decode(std::string_view bytes)
{
    std::string out;
    uint32_t code_point = 0;
    int bytes_seen = 0;
    int bytes_needed = 0;
    // Bounds on the next continuation byte. Only the first continuation after E0, ED, F0 or F4
    // gets a narrower range, which shuts out overlong forms, surrogates and values above 0x10FFFF.
    uint8_t lower = 0x80;
    uint8_t upper = 0xBF;
    size_t i = 0;
    while (i < bytes.size()) {
        auto byte = static_cast<uint8_t>(bytes[i]);
        if (bytes_needed == 0) {
            ++i;
            if (byte <= 0x7F) {
                out += static_cast<char>(byte);
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                bytes_needed = 1;
                code_point = byte & 0x1Fu;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                if (byte == 0xE0)
                    lower = 0xA0;
                if (byte == 0xED)
                    upper = 0x9F;
                bytes_needed = 2;
                code_point = byte & 0xFu;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                if (byte == 0xF0)
                    lower = 0x90;
                if (byte == 0xF4)
                    upper = 0x8F;
                bytes_needed = 3;
                code_point = byte & 0x7u;
            } else {
                // C0, C1, F5 to FF and a stray continuation byte each give one replacement on
                // their own.
                out += kReplacement;
            }
            continue;
        }
        // Example: E2 41 gives one replacement for the unfinished E2, then 41 is read again as a
        // lead byte and comes out as "A".
        if (byte < lower || byte > upper) {
            // The byte is not consumed: it starts afresh.
            code_point = 0;
            bytes_needed = 0;
            bytes_seen = 0;
            lower = 0x80;
            upper = 0xBF;
            out += kReplacement;
            continue;
        }
        ++i;
        // The bounds widen again after the first continuation, because later continuations may
        // take any value from 0x80 to 0xBF.
        lower = 0x80;
        upper = 0xBF;
        code_point = (code_point << 6) | (byte & 0x3Fu);
        if (++bytes_seen == bytes_needed) {
            append_code_point(out, code_point);
            code_point = 0;
            bytes_needed = 0;
            bytes_seen = 0;
        }
    }
    // However many bytes of the sequence were seen, input that ends inside it adds one
    // replacement: E2 82 at the end gives one, not two.
    if (bytes_needed != 0)
        out += kReplacement;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input = tw::fuzz::as_text(data, size);

    std::string decoded = tw::percent_decode(input);
    TW_FUZZ_CHECK(decoded.size() <= input.size());
    if (input.find('%') == std::string_view::npos)
        TW_FUZZ_CHECK(decoded == input);

    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (char c : input) {
        auto byte = static_cast<unsigned char>(c);
        // Every byte, '%' and NUL included, becomes three characters with uppercase hex digits, so
        // decoding must restore the input exactly.
        encoded += '%';
        encoded += kHex[byte >> 4];
        encoded += kHex[byte & 0xF];
    }
    TW_FUZZ_CHECK(tw::percent_decode(encoded) == input);

    std::string lossy = tw::utf8_lossy(input);
    TW_FUZZ_CHECK(lossy == reference_utf8_decode(input));
    TW_FUZZ_CHECK(tw::fuzz::is_valid_utf8(lossy));
    if (tw::fuzz::is_valid_utf8(input))
        TW_FUZZ_CHECK(lossy == input);
    TW_FUZZ_CHECK(tw::utf8_lossy(lossy) == lossy);

    // The combined call must equal percent-decoding first and repairing afterwards.
    TW_FUZZ_CHECK(tw::percent_decode_utf8_lossy(input) == tw::utf8_lossy(decoded));
    return 0;
}
