#include "support/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ios>
#include <string_view>

namespace {

using namespace std::string_view_literals;

// The one decoder behind the URL encoder, the lossy repair, the label globs
// and the event-name check: what it reads at the start of the text.
TEST(DecodeUtf8, CodePointLengthAndWellFormedness)
{
    struct Case {
        std::string_view input;
        char32_t code_point;
        std::size_t length;
        bool well_formed;
    };
    const Case cases[] = {
        {"A", U'A', 1, true},
        {"\0x"sv, 0, 1, true},
        {"\x7F", 0x7F, 1, true},
        {"\xC2\x80", 0x80, 2, true},
        {"\xC3\xA9tail", 0xE9, 2, true},
        {"\xDF\xBF", 0x7FF, 2, true},
        {"\xE0\xA0\x80", 0x800, 3, true},
        {"\xE6\xB1\xA0", 0x6C60, 3, true},
        {"\xED\x9F\xBF", 0xD7FF, 3, true},
        {"\xEE\x80\x80", 0xE000, 3, true},
        {"\xEF\xBF\xBF", 0xFFFF, 3, true},
        {"\xF0\x90\x80\x80", 0x10000, 4, true},
        {"\xF0\x9F\x98\x80", 0x1F600, 4, true},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
        // Ill-formed: the length is the maximal subpart one U+FFFD replaces.
        {"\x80", 0xFFFD, 1, false}, // lone continuation byte
        {"\xBF\x80", 0xFFFD, 1, false},
        {"\xC0\xAF", 0xFFFD, 1, false}, // overlong "/": C0 never starts a sequence
        {"\xC1\xBF", 0xFFFD, 1, false},
        {"\xC2", 0xFFFD, 1, false}, // cut short
        {"\xC2!", 0xFFFD, 1, false},
        {"\xE0\x80\x80", 0xFFFD, 1, false}, // overlong three-byte form
        {"\xE0\xA0", 0xFFFD, 2, false}, // cut short after a valid second byte
        {"\xE6\xB1!", 0xFFFD, 2, false},
        {"\xED\xA0\x80", 0xFFFD, 1, false}, // encoded surrogate
        {"\xED\xBF\xBF", 0xFFFD, 1, false},
        {"\xF0\x80\x80\x80", 0xFFFD, 1, false}, // overlong four-byte form
        {"\xF0\x90\x80", 0xFFFD, 3, false},
        {"\xF4\x90\x80\x80", 0xFFFD, 1, false}, // above U+10FFFF
        {"\xF5\x80\x80\x80", 0xFFFD, 1, false},
        {"\xF8\x88\x80\x80\x80", 0xFFFD, 1, false},
        {"\xFE", 0xFFFD, 1, false},
        {"\xFF", 0xFFFD, 1, false},
    };
    for (const auto& c : cases) {
        const tw::Utf8Step step = tw::decode_utf8(c.input);
        EXPECT_EQ(step.code_point, c.code_point) << testing::PrintToString(c.input);
        EXPECT_EQ(step.length, c.length) << testing::PrintToString(c.input);
        EXPECT_EQ(step.well_formed, c.well_formed) << testing::PrintToString(c.input);
    }
}

} // namespace

namespace {

// Event names admit letters and numbers of any script, never punctuation,
// spaces, unassigned code points or values beyond Unicode.
TEST(IsLetterOrDigit, LettersAndNumbersOfEveryScriptOnly)
{
    struct Case {
        char32_t code_point;
        bool expected;
    };
    const Case cases[] = {
        {U'a', true},
        {U'Z', true},
        {U'7', true},
        {0x1EC7, true}, // ệ, Vietnamese
        {0x6C60, true}, // 池, Han
        {0x0663, true}, // Arabic-Indic digit three
        {0x216B, true}, // Roman numeral twelve, a letter-like number
        {0x00B2, true}, // superscript two, another number
        {U'_', false},
        {U'-', false},
        {U' ', false},
        {0x00A0, false}, // no-break space
        {0x0301, false}, // combining acute accent: a mark
        {0x1F990, false}, // shrimp emoji: a symbol
        {0xFFFD, false},
        {0xE000, false}, // private use
        {0x0378, false}, // unassigned
        {0x110000, false},
        {0xFFFFFFFF, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tw::is_letter_or_digit(c.code_point), c.expected)
            << std::hex << static_cast<uint32_t>(c.code_point);
}

} // namespace
