#include "support/percent.h"

#include <cstdint>

namespace tw {
namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

constexpr std::string_view k_replacement = "\xEF\xBF\xBD";

} // namespace

Bytes percent_decode(std::string_view input)
{
    Bytes out;
    out.reserve(input.size());
    for (size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '%' && i + 2 < input.size() && hex_value(input[i + 1]) >= 0
            && hex_value(input[i + 2]) >= 0) {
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
        const auto lead = static_cast<uint8_t>(bytes[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        // The number of continuation bytes and the range of the first one; the
        // narrowed ranges exclude overlong forms, surrogates and values above U+10FFFF.
        size_t needed = 0;
        uint8_t lower = 0x80, upper = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            needed = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            needed = 2;
            if (lead == 0xE0)
                lower = 0xA0;
            else if (lead == 0xED)
                upper = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            needed = 3;
            if (lead == 0xF0)
                lower = 0x90;
            else if (lead == 0xF4)
                upper = 0x8F;
        } else {
            out += k_replacement;
            ++i;
            continue;
        }
        size_t seen = 0;
        while (seen < needed && i + 1 + seen < bytes.size()) {
            const auto next = static_cast<uint8_t>(bytes[i + 1 + seen]);
            if (next < lower || next > upper)
                break;
            lower = 0x80;
            upper = 0xBF;
            ++seen;
        }
        if (seen == needed) {
            out.append(bytes.substr(i, needed + 1));
        } else {
            // The lead and the continuation bytes that fitted are one maximal
            // subpart; the byte that broke the sequence starts afresh.
            out += k_replacement;
        }
        i += seen + 1;
    }
    return out;
}

std::string percent_decode_utf8_lossy(std::string_view input)
{
    return utf8_lossy(percent_decode(input));
}

} // namespace tw
