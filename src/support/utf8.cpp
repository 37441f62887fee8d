/*
 * Decodes one UTF-8 sequence at a time, picking the sequence length from the lead byte and
 * checking each continuation byte against a range; classifies code points through ICU's
 * general-category masks.
 */
#include "support/utf8.h"

#include <unicode/uchar.h>

namespace tw {

Utf8Step decode_utf8(std::string_view in)
{
    const auto lead = static_cast<unsigned char>(in[0]);
    if (lead < 0x80)
        return Utf8Step {lead, 1, true};
    // The bounds of the first continuation byte rule out overlong forms,
    // surrogates and values above U+10FFFF.
    std::size_t needed = 0;
    char32_t code_point = 0;
    // Only the first continuation byte gets the narrower bounds, because the loop resets them to
    // 80..BF after it; E0 80 80 fails at the second byte and gives length 1.
    unsigned char lower = 0x80, upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        code_point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        code_point = lead & 0x0Fu;
        if (lead == 0xE0)
            lower = 0xA0;
        else if (lead == 0xED)
            upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        code_point = lead & 0x07u;
        if (lead == 0xF0)
            lower = 0x90;
        else if (lead == 0xF4)
            upper = 0x8F;
    } else {
        // C0, C1, F5..FF and stray continuation bytes start no sequence, so they yield one byte of
        // U+FFFD, the Utf8Step defaults.
        return Utf8Step {};
    }
    std::size_t i = 1;
    for (; i <= needed; ++i) {
        if (i >= in.size())
            break;
        const auto byte = static_cast<unsigned char>(in[i]);
        if (byte < lower || byte > upper)
            break;
        code_point = (code_point << 6) | (byte & 0x3Fu);
        lower = 0x80;
        upper = 0xBF;
    }
    // Here i counts the lead plus the valid continuations, the maximal subpart; E2 82 41 gives
    // U+FFFD with length 2.
    if (i <= needed)
        return Utf8Step {0xFFFD, i, false};
    return Utf8Step {code_point, i, true};
}

bool is_letter_or_digit(char32_t code_point)
{
    // Above U+10FFFF ICU answers "unassigned".
    const auto category_mask = U_GET_GC_MASK(static_cast<UChar32>(code_point));
    return (category_mask & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

} // namespace tw
