#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tw::bridge {

// A Unicode letter or number (general categories L* and N*).
bool is_letter_or_digit(char32_t code_point);

struct DecodedCodePoint {
    char32_t code_point;
    size_t length; // in bytes
};
// The code point that starts at `position` (below text.size()); nullopt for
// an invalid or truncated UTF-8 sequence, an encoded surrogate or an overlong
// form.
std::optional<DecodedCodePoint> decode_utf8(std::string_view text, size_t position);

} // namespace tw::bridge
