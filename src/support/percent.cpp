/*
 * Turns %XX escapes into bytes, then replaces ill-formed UTF-8 with a replacement sequence, using
 * decode_utf8 to measure each step; percent_decode_utf8_lossy chains the two steps.
 */
#include "support/percent.h"

#include "support/ascii.h"
#include "support/utf8.h"

namespace tw {
namespace {

constexpr std::string_view k_replacement = "\xEF\xBF\xBD";

} // namespace

Bytes percent_decode(std::string_view input)
{
    Bytes out;
    out.reserve(input.size());
    for (size_t i = 0; i < input.size(); ++i) {
        // Two bytes must follow the '%': "%4" at the end of the input, or "%zz", is copied
        // unchanged.
        if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1])
            && is_ascii_hex_digit(input[i + 2])) {
            // For example "%2F" gives 2 * 16 + 15 = 47, the byte '/'.
            out += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
            i += 2;
        } else {
            out += input[i];
        }
    }
    return out;
}

std::string utf8_lossy(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const Utf8Step step = decode_utf8(bytes.substr(i));
        if (!step.well_formed)
            out += k_replacement; // one replacement per maximal subpart
        else
            out.append(bytes.substr(i, step.length));
        // The loop advances by step.length whether or not the step was well formed.
        i += step.length;
    }
    return out;
}

std::string percent_decode_utf8_lossy(std::string_view input)
{
    return utf8_lossy(percent_decode(input));
}

} // namespace tw
