/*
 * Tabulates glob_match over a whole label, case-sensitive. "*" matches any run, "?" matches one
 * UTF-8 character or one stray byte, and bracket classes take ranges, "!" or "^" negation and a
 * leading literal "]". An unterminated "[" is literal, a backslash escapes the next character, and
 * "/" is ordinary. A second test checks that a long near-miss against many stars is rejected and
 * that the same text with the missing "b" appended matches.
 */
#include "support/glob.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

TEST(GlobMatch, ShellStyleWholeLabelCaseSensitive)
{
    // Each row gives a pattern, a text and whether the whole text must match.
    struct Case {
        std::string_view pattern;
        std::string_view text;
        bool expected;
    };
    const Case cases[] = {
        // literals: whole label, case-sensitive
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "mainx", false},
        {"main", "xmain", false},
        {"", "", true},
        {"", "a", false},
        // "*"
        {"*", "", true},
        {"*", "anything", true},
        {"m*n", "main", true},
        {"m*n", "mn", true},
        {"m*n", "mai", false},
        {"*a*b*c*", "xxaxxbxxcxx", true},
        {"*a*b*c*", "xxcxxbxxaxx", false},
        {"**", "", true},
        {"a*", "a", true},
        {"*x", "yyyy", false},
        {"*ab", "aab", true},
        // "?" is one character, also a multi-byte one
        {"?", "a", true},
        {"?", "", false},
        {"?", "ab", false},
        {"?", "\xC3\xA9", true},
        {"??", "\xC3\xA9", false},
        {"?", "\xFF", true}, // a stray byte is one character
        {"\xFF", "\xFF", true},
        {"\xFF", "\xFE", false},
        // classes, ranges and negation
        {"[abc]", "b", true},
        {"[abc]", "d", false},
        {"[a-c]x", "bx", true},
        {"[a-c]x", "dx", false},
        {"[!a-c]", "d", true},
        {"[!a-c]", "b", false},
        {"[^a-c]", "b", false},
        {"[^a-c]", "z", true},
        {"[z-a]", "m", false},
        {"[]a]", "]", true},
        {"[]a]", "a", true},
        {"[!]]", "]", false},
        {"[!]]", "x", true},
        {"[a-]", "-", true},
        {"[-a]", "-", true},
        {"[\xC3\xA9]", "\xC3\xA9", true},
        {"[\xC3\xA9]", "\xC3", false},
        {"[!a]", "", false},
        // an unterminated class is literal text
        {"[", "[", true},
        {"[ab", "[ab", true},
        {"[ab", "a", false},
        // escapes
        {"a\\*", "a*", true},
        {"a\\*", "ab", false},
        {"\\?", "?", true},
        {"\\?", "x", false},
        // "/" is an ordinary character
        {"win/*", "win/a/b", true},
        {"*", "a/b", true},
        {"a?b", "a/b", true},
    };
    // The failure message quotes both pattern and text, so the failing row can be identified.
    for (const Case& c : cases)
        EXPECT_EQ(tw::glob_match(c.pattern, c.text), c.expected)
            << "'" << c.pattern << "' vs '" << c.text << "'";
}

// A backtracking matcher would explore an exponential number of splits here.
TEST(GlobMatch, ManyStarsAgainstLongNearMiss)
{
    // 4000 letters "a" with no "b" must fail and the same text plus "b" must match; both calls
    // have to return in reasonable time.
    const std::string pattern = "a*a*a*a*a*a*a*a*a*a*a*a*b";
    const std::string text(4000, 'a');
    EXPECT_FALSE(tw::glob_match(pattern, text));
    EXPECT_TRUE(tw::glob_match(pattern, text + "b"));
}

} // namespace
