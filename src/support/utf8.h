#pragma once

#include <cstddef>
#include <string_view>

namespace tw {

// One step through UTF-8 text.
struct Utf8Step {
    // The code point; U+FFFD when the bytes are not a well-formed sequence.
    char32_t code_point = 0xFFFD;
    // Bytes read, at least one: the whole sequence, or for ill-formed input
    // its maximal subpart, which one U+FFFD stands for.
    std::size_t length = 1;
    bool well_formed = false;
};

// Decodes the sequence at the start of `in` (non-empty). Well-formed means
// the shortest form of a scalar value: no overlong forms, no surrogates,
// nothing above U+10FFFF, nothing cut short.
Utf8Step decode_utf8(std::string_view in);

// A Unicode letter or number (general categories L* and N*), by the Unicode
// version of the ICU the program is built with.
bool is_letter_or_digit(char32_t code_point);

} // namespace tw
