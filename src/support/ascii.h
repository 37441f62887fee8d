#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>

// ASCII-only character tests and case folding: protocol text (schemes, header
// names, media types, hex escapes) is compared this way, never by locale.
// The tests take any character or code-unit type, so a parser that reads -1
// at the end of its input can ask them too.
namespace tw {

inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";
inline constexpr char kLowerHexDigits[] = "0123456789abcdef";

constexpr bool is_ascii_upper(std::integral auto c)
{
    return c >= 'A' && c <= 'Z';
}

constexpr bool is_ascii_alpha(std::integral auto c)
{
    return (c >= 'a' && c <= 'z') || is_ascii_upper(c);
}

constexpr bool is_ascii_digit(std::integral auto c)
{
    return c >= '0' && c <= '9';
}

constexpr bool is_ascii_hex_digit(std::integral auto c)
{
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The digit's value, or -1 when `c` is not a hex digit.
constexpr int hex_value(std::integral auto c)
{
    if (is_ascii_digit(c))
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    return -1;
}

constexpr char ascii_lower(char c)
{
    return is_ascii_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string ascii_lowercase(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

constexpr bool ascii_iequals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}

constexpr bool ascii_starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && ascii_iequals(text.substr(0, prefix.size()), prefix);
}

constexpr bool ascii_ends_with_ignoring_case(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && ascii_iequals(text.substr(text.size() - suffix.size()), suffix);
}

} // namespace tw
