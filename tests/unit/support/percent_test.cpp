/*
 * Checks three byte-level helpers with table-driven cases, printing the input of any case that
 * fails. percent_decode turns each "%" followed by two hex digits into one byte and leaves every
 * other byte as it is. utf8_lossy replaces each ill-formed UTF-8 subpart with one U+FFFD.
 * percent_decode_utf8_lossy runs the two in that order, so the decoded bytes always come out
 * well-formed.
 */
#include "support/percent.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// UTF-8 encoding of U+FFFD, the bytes each ill-formed subpart becomes.
constexpr std::string_view fffd = "\xEF\xBF\xBD";

// Concatenates count copies, so 3 gives 9 bytes; a count of zero or below skips the loop and gives
// an empty string.
std::string repeat_fffd(int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += fffd;
    return out;
}

TEST(PercentDecode, DecodesOnlyPercentWithTwoHexDigits)
{
    struct Case {
        std::string_view input;
        std::string expected;
    };
    // "%%41" gives "%A" because the first "%" is not followed by hex and stays, then "%41"
    // decodes. "%2541" shows the output is never rescanned. "+" is not turned into a space, and
    // "%00" must yield a real NUL byte.
    const Case cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"%41", "A"},
        {"%4a%4A", "JJ"},
        {"a%20b", "a b"},
        {"%", "%"},
        {"%4", "%4"},
        {"a%2", "a%2"},
        {"%zz", "%zz"},
        {"%g1%1g", "%g1%1g"},
        {"%%41", "%A"},
        {"%2541", "%41"}, // decoded once only
        {"a+b", "a+b"},
        {"%00", "\0"s},
        {"%ff%80", "\xff\x80"},
        {"%E2%82%AC", "\xE2\x82\xAC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tw::percent_decode(c.input), c.expected) << c.input;
}

TEST(Utf8Lossy, ReplacesEachMaximalSubpart)
{
    struct Case {
        std::string_view input;
        std::string expected;
    };
    // A cut-short sequence whose bytes so far are valid counts as one subpart ("\xE0\xA0" gives
    // one replacement). A second byte that could never follow the lead makes each byte its own
    // subpart, so overlong and surrogate forms give one replacement per byte.
    const Case cases[] = {
        {"", ""},
        {"plain ascii", "plain ascii"},
        {"\0x"sv, "\0x"s},
        {"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\xA6\x90", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\xA6\x90"},
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"}, // U+10FFFF, the last code point
        {"\x80", repeat_fffd(1)},
        {"\xBF\x80", repeat_fffd(2)},
        {"\xC0\x80", repeat_fffd(2)}, // C0 and C1 never start a sequence
        {"\xC1\xBF", repeat_fffd(2)},
        {"\xC2", repeat_fffd(1)},
        {"\xC2"
         "A",
            repeat_fffd(1) + "A"},
        {"\xE0\x80\x80", repeat_fffd(3)}, // overlong
        {"\xE0\xA0", repeat_fffd(1)}, // truncated: one subpart
        {"\xE1\x80"
         "A",
            repeat_fffd(1) + "A"},
        {"\xED\xA0\x80", repeat_fffd(3)}, // surrogate
        {"\xED\x9F\xBF", "\xED\x9F\xBF"}, // U+D7FF
        {"\xF0\x80\x80\x80", repeat_fffd(4)},
        {"\xF0\x9F\xA6", repeat_fffd(1)},
        {"\xF0\x9F\xA6"
         "A",
            repeat_fffd(1) + "A"},
        {"\xF4\x90\x80\x80", repeat_fffd(4)}, // above U+10FFFF
        {"\xF5\x80", repeat_fffd(2)},
        {"\xFE\xFF", repeat_fffd(2)},
        {"\xE2\x82\xE2\x82\xAC", repeat_fffd(1) + "\xE2\x82\xAC"},
        // The Unicode Standard's example for the maximal-subpart practice.
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
            "a" + repeat_fffd(3) + "b" + repeat_fffd(1) + "c" + repeat_fffd(2) + "d"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tw::utf8_lossy(c.input), c.expected) << testing::PrintToString(std::string(c.input));
}

TEST(PercentDecodeUtf8Lossy, RepairsTheDecodedBytes)
{
    struct Case {
        std::string_view input;
        std::string expected;
    };
    // "/%C3" decodes to a lone lead byte, which the lossy pass replaces. "/50%+" keeps "%+"
    // because "+" is not a hex digit.
    const Case cases[] = {
        {"/a%20b", "/a b"},
        {"/%C3%A9t%C3%A9", "/\xC3\xA9t\xC3\xA9"},
        {"/%FF.js", "/" + repeat_fffd(1) + ".js"},
        {"/%C3", "/" + repeat_fffd(1)},
        {"/%E2%82%41", "/" + repeat_fffd(1) + "A"},
        {"/50%+", "/50%+"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tw::percent_decode_utf8_lossy(c.input), c.expected) << c.input;
}

} // namespace
