#pragma once

namespace tw::bridge {

// A Unicode letter or number (general categories L* and N*), by the Unicode
// version of the ICU the program is built with.
bool is_letter_or_digit(char32_t code_point);

} // namespace tw::bridge
