#include "bridge/unicode_class.h"

#include <unicode/uchar.h>

namespace tw::bridge {

bool is_letter_or_digit(char32_t code_point)
{
    // Above U+10FFFF ICU answers "unassigned".
    const auto category_mask = U_GET_GC_MASK(static_cast<UChar32>(code_point));
    return (category_mask & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

} // namespace tw::bridge
