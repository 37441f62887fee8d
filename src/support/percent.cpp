#include "support/percent.h"

#include <cstdint>

#include "support/utf8.h"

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
        size_t consumed = 0;
        const size_t length = utf8_sequence_length(bytes.substr(i), &consumed);
        if (length == 0)
            out += k_replacement; // one replacement per maximal subpart
        else
            out.append(bytes.substr(i, length));
        i += consumed;
    }
    return out;
}

std::string percent_decode_utf8_lossy(std::string_view input)
{
    return utf8_lossy(percent_decode(input));
}

} // namespace tw
