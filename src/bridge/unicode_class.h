#pragma once

namespace tw::bridge {

// A Unicode letter or number (general categories L* and N*).
bool is_letter_or_digit(char32_t code_point);

} // namespace tw::bridge
