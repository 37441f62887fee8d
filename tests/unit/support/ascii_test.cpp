#include "support/ascii.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// Protocol text folds ASCII letters only: bytes above 0x7F (UTF-8 or not),
// the letters next to the ranges and the end-of-input marker -1 stay as they are.
TEST(Ascii, CharacterClassesAndHexValues)
{
    for (int c = -1; c < 256; ++c) {
        const bool upper = c >= 'A' && c <= 'Z';
        const bool lower = c >= 'a' && c <= 'z';
        const bool digit = c >= '0' && c <= '9';
        const bool hex = digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        EXPECT_EQ(tw::is_ascii_alpha(c), upper || lower) << c;
        EXPECT_EQ(tw::is_ascii_digit(c), digit) << c;
        EXPECT_EQ(tw::is_ascii_hex_digit(c), hex) << c;
        EXPECT_EQ(tw::hex_value(c) >= 0, hex) << c;
        if (hex) {
            EXPECT_EQ(tw::kUpperHexDigits[tw::hex_value(c)], upper || lower ? c & ~0x20 : c) << c;
        }
        const char as_char = static_cast<char>(c);
        EXPECT_EQ(tw::ascii_lower(as_char), upper ? static_cast<char>(c + 32) : as_char) << c;
    }
    // Signed and wide characters ask the same questions.
    EXPECT_FALSE(tw::is_ascii_hex_digit(static_cast<char>(0xC1))); // 'A' + 0x80
    EXPECT_FALSE(tw::is_ascii_alpha(U'\u00C1'));
    EXPECT_EQ(tw::hex_value(U'f'), 15);
    EXPECT_EQ(tw::hex_value(U'\uFF10'), -1); // fullwidth zero
}

TEST(Ascii, CaseInsensitiveComparisons)
{
    struct Case {
        std::string_view a;
        std::string_view b;
        bool equal;
    };
    const Case cases[] = {
        {"", "", true},
        {"Content-Type", "content-type", true},
        {"CONTENT-TYPE", "content-type", true},
        {"content-type", "content-typ", false},
        {"[", "{", false}, // 0x5B and 0x7B differ by 0x20 but are no letters
        {"@", "`", false},
        {"\xC3\x89", "\xC3\xA9", false}, // "É" and "é": not ASCII
        {"x\xC9", "x\xE9", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tw::ascii_iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(tw::ascii_iequals(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }

    EXPECT_TRUE(tw::ascii_starts_with_ignoring_case("<HTML lang=en>", "<html"));
    EXPECT_TRUE(tw::ascii_starts_with_ignoring_case("<html", "<html"));
    EXPECT_FALSE(tw::ascii_starts_with_ignoring_case("<htm", "<html"));
    EXPECT_FALSE(tw::ascii_starts_with_ignoring_case(" <html", "<html"));
    EXPECT_TRUE(tw::ascii_ends_with_ignoring_case("Adwaita-DARK", "-dark"));
    EXPECT_FALSE(tw::ascii_ends_with_ignoring_case("dark", "-dark"));
    EXPECT_FALSE(tw::ascii_ends_with_ignoring_case("Adwaita-dark ", "-dark"));

    EXPECT_EQ(tw::ascii_lowercase("Text/HTML; Charset=UTF-8 \xC3\x89"), "text/html; charset=utf-8 \xC3\x89");
}

} // namespace
