#include "support/utf8.h"

namespace tw {

std::size_t utf8_sequence_length(std::string_view in, std::size_t* consumed)
{
    const auto lead = static_cast<unsigned char>(in[0]);
    if (lead < 0x80) {
        *consumed = 1;
        return 1;
    }
    std::size_t needed = 0;
    unsigned char lower = 0x80, upper = 0xBF;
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
        *consumed = 1;
        return 0;
    }
    std::size_t i = 1;
    for (; i <= needed; ++i) {
        if (i >= in.size())
            break;
        const auto byte = static_cast<unsigned char>(in[i]);
        if (byte < lower || byte > upper)
            break;
        lower = 0x80;
        upper = 0xBF;
    }
    *consumed = i;
    return i <= needed ? 0 : i;
}

} // namespace tw
