/*
 * Matches a glob pattern against text by code point. Both strings are decoded into char32_t, with
 * invalid bytes mapped above the code-point range. The pattern becomes literal, ?, * and [class]
 * tokens, and a greedy scan that returns to the last star matches the tokens to the text. A
 * backslash escapes the next character. An unclosed "[" is taken literally.
 */
#include "support/glob.h"

#include "support/utf8.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tw {

namespace {

// Bytes that are not part of a valid UTF-8 sequence become their own character,
// moved out of the code-point range so they equal nothing but themselves.
constexpr char32_t kStrayByteBase = 0x110000;

// Each byte that does not start a well-formed sequence becomes one character. For example, a stray
// 0xFF becomes 0x1100FF, which no decoded code point can equal. The text never yields more
// characters than it has bytes, hence the reserve.
std::vector<char32_t> decode(std::string_view text)
{
    std::vector<char32_t> out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Step step = decode_utf8(text.substr(i));
        if (!step.well_formed) {
            out.push_back(kStrayByteBase + static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        out.push_back(step.code_point);
        i += step.length;
    }
    return out;
}

enum class TokenKind { Literal, AnyOne, AnyRun, Class };

struct Range {
    char32_t first;
    char32_t last;
};

struct Token {
    TokenKind kind = TokenKind::Literal;
    char32_t literal = 0;
    bool negated = false;
    std::vector<Range> ranges;

    // AnyRun never matches a single character here, because glob_match handles stars itself.
    bool matches(char32_t c) const
    {
        switch (kind) {
        case TokenKind::Literal:
            return c == literal;
        case TokenKind::AnyOne:
            return true;
        case TokenKind::AnyRun:
            return false;
        case TokenKind::Class:
            break;
        }
        bool in_class = false;
        for (const Range& range : ranges) {
            if (c >= range.first && c <= range.last) {
                in_class = true;
                break;
            }
        }
        // Negation flips the result. For "[!a-c]", 'b' is in the class, so the token does not
        // match it.
        return in_class != negated;
    }
};

// Parses "[...]" starting after the "["; returns false when the class never closes.
bool parse_class(const std::vector<char32_t>& pattern, std::size_t& pos, Token& token)
{
    std::size_t i = pos;
    token.kind = TokenKind::Class;
    if (i < pattern.size() && (pattern[i] == U'!' || pattern[i] == U'^')) {
        token.negated = true;
        ++i;
    }
    // A "]" right after "[" or "[!" is a member, not the end. So "[]a]" matches ']' or 'a'.
    bool first = true;
    while (i < pattern.size()) {
        const char32_t c = pattern[i];
        if (c == U']' && !first) {
            pos = i + 1;
            return true;
        }
        first = false;
        // A "-" followed by "]" is a literal member. So "[a-]" holds 'a' and '-'. A range whose
        // first is above its last matches nothing.
        if (i + 2 < pattern.size() && pattern[i + 1] == U'-' && pattern[i + 2] != U']') {
            token.ranges.push_back({c, pattern[i + 2]});
            i += 3;
        } else {
            token.ranges.push_back({c, c});
            ++i;
        }
    }
    return false;
}

std::vector<Token> tokenize(const std::vector<char32_t>& pattern)
{
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char32_t c = pattern[i++];
        Token token;
        if (c == U'*') {
            // Consecutive stars mean the same as one.
            if (!tokens.empty() && tokens.back().kind == TokenKind::AnyRun)
                continue;
            token.kind = TokenKind::AnyRun;
        } else if (c == U'?') {
            token.kind = TokenKind::AnyOne;
        } else if (c == U'[') {
            std::size_t after = i;
            // An unclosed class turns "[" into a literal, and the characters after it are
            // tokenized again as ordinary pattern.
            if (!parse_class(pattern, after, token)) {
                token = Token {};
                token.literal = c;
            } else {
                i = after;
            }
        } else if (c == U'\\' && i < pattern.size()) {
            token.literal = pattern[i++];
        } else {
            token.literal = c;
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

} // namespace

bool glob_match(std::string_view pattern, std::string_view text)
{
    const std::vector<Token> tokens = tokenize(decode(pattern));
    const std::vector<char32_t> chars = decode(text);

    // Greedy match with a single backtrack point: the last "*" seen. Each
    // character of the text is retried at most once per star, so no blow-up.
    std::size_t t = 0;
    std::size_t c = 0;
    std::size_t star_token = SIZE_MAX;
    std::size_t star_char = 0;
    while (c < chars.size()) {
        if (t < tokens.size() && tokens[t].kind == TokenKind::AnyRun) {
            star_token = t++;
            star_char = c;
        } else if (t < tokens.size() && tokens[t].matches(chars[c])) {
            ++t;
            ++c;
        } else if (star_token != SIZE_MAX) {
            // For example, with pattern "a*b" against "axb", the 'b' fails on 'x', so the star
            // takes 'x' and 'b' is tried on the next character, where it matches.
            t = star_token + 1;
            c = ++star_char;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty remainder, so "abc*" matches "abc".
    while (t < tokens.size() && tokens[t].kind == TokenKind::AnyRun)
        ++t;
    return t == tokens.size();
}

} // namespace tw
