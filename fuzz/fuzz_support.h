#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

// Shared by the fuzz targets: a check that survives release builds and stops
// the fuzzer with a readable reason, and the input splitting the targets use.
namespace tw::fuzz {

[[noreturn]] inline void fail(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
    std::abort();
}

inline std::string_view as_text(const uint8_t* data, size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// Two inputs in one: the text before the first NUL byte, and the rest after it
// (absent when there is no NUL). A NUL is rare in the texts these decoders take,
// so seeds stay readable and both parts can still hold any other byte.
struct TwoParts {
    std::string_view first;
    std::optional<std::string_view> second;
};

inline TwoParts split_at_nul(std::string_view input)
{
    size_t nul = input.find('\0');
    if (nul == std::string_view::npos)
        return {input, std::nullopt};
    return {input.substr(0, nul), input.substr(nul + 1)};
}

// Cuts off the text up to the first line feed (dropped) and returns it.
inline std::string_view take_line(std::string_view& input)
{
    size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    return line;
}

// Well-formed UTF-8 (no surrogates, no overlong forms, nothing above U+10FFFF).
inline bool is_valid_utf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k) {
            auto byte = static_cast<unsigned char>(text[i + k]);
            unsigned char min = k == 1 ? low : 0x80;
            unsigned char max = k == 1 ? high : 0xBF;
            if (byte < min || byte > max)
                return false;
        }
        i += length;
    }
    return true;
}

} // namespace tw::fuzz

#define TW_FUZZ_CHECK(condition) ((condition) ? void(0) : ::tw::fuzz::fail(#condition, __FILE__, __LINE__))
