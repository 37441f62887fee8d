/*
 * Parses a header value into a MediaType and writes one back as text. parse_media_type trims HTTP
 * whitespace, reads the type up to '/', the subtype up to ';', then walks the name=value
 * parameters. collect_until and collect_quoted_string both advance a position shared with the
 * caller. essence and serialize rebuild the text, quoting any value that is not a token.
 */
#include "support/media_type.h"

#include <algorithm>
#include <set>

#include "support/ascii.h"

namespace tw {

namespace {

bool is_http_whitespace(char c)
{
    return c == '\n' || c == '\r' || c == '\t' || c == ' ';
}

bool is_token_code_point(char c)
{
    constexpr std::string_view k_token_punctuation = "!#$%&'*+-.^_`|~";
    return is_ascii_alpha(c) || is_ascii_digit(c) || k_token_punctuation.find(c) != std::string_view::npos;
}

bool is_quoted_string_token_code_point(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte <= 0x7E) || byte >= 0x80;
}

bool is_token(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), is_token_code_point);
}

std::string_view trim_trailing_whitespace(std::string_view s)
{
    while (!s.empty() && is_http_whitespace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Reads the bytes from `pos` up to the first of `stops` (or the end).
std::string_view collect_until(std::string_view input, std::size_t& pos, std::string_view stops)
{
    // find_first_of returns npos when no stop follows, and the min turns that into the input's
    // end, so pos never passes input.size().
    const std::size_t end = std::min(input.find_first_of(stops, pos), input.size());
    const std::string_view result = input.substr(pos, end - pos);
    pos = end;
    return result;
}

// A quoted string starting at the '"' at `pos`, with its escapes removed;
// an unterminated one runs to the end of the input.
std::string collect_quoted_string(std::string_view input, std::size_t& pos)
{
    std::string value;
    // Steps over the opening quote, which the caller has already checked is there.
    ++pos;
    for (;;) {
        value += collect_until(input, pos, "\"\\");
        if (pos >= input.size())
            break;
        const char quote_or_backslash = input[pos++];
        if (quote_or_backslash == '\\') {
            // A backslash as the last byte is kept as is, since nothing follows for it to escape.
            if (pos >= input.size()) {
                value.push_back('\\');
                break;
            }
            value.push_back(input[pos++]);
        } else {
            break;
        }
    }
    return value;
}

} // namespace

std::optional<MediaType> parse_media_type(std::string_view input)
{
    while (!input.empty() && is_http_whitespace(input.front()))
        input.remove_prefix(1);
    input = trim_trailing_whitespace(input);

    std::size_t pos = 0;
    const std::string_view type = collect_until(input, pos, "/");
    // Fails on an empty or non-token type and on input with no '/', such as "text" alone.
    if (!is_token(type) || pos >= input.size())
        return std::nullopt;
    ++pos;
    // Only trailing whitespace is cut here, so "text/ html" fails: the leading space stays in the
    // subtype and is not a token byte.
    const std::string_view subtype = trim_trailing_whitespace(collect_until(input, pos, ";"));
    if (!is_token(subtype))
        return std::nullopt;

    MediaType result;
    // The names kept so far: a value is a header's, so its parameters may be
    // counted in tens of thousands.
    std::set<std::string, std::less<>> names;
    result.type = ascii_lowercase(type);
    result.subtype = ascii_lowercase(subtype);

    while (pos < input.size()) {
        // Each pass starts on a ';', the one that ended the subtype or the previous parameter.
        ++pos; // the ';'
        while (pos < input.size() && is_http_whitespace(input[pos]))
            ++pos;
        // Names are lowercased before the repeat check, so "Charset" after "charset" counts as a
        // repeat and the first one wins.
        const std::string name = ascii_lowercase(collect_until(input, pos, ";="));
        // A name ended by ';' has no value and is skipped; a name running to the end of the input
        // ends the loop at the check below.
        if (pos < input.size()) {
            if (input[pos] == ';')
                continue;
            ++pos; // the '='
        }
        if (pos >= input.size())
            break;
        std::string value;
        if (input[pos] == '"') {
            value = collect_quoted_string(input, pos);
            // Bytes after the closing quote up to the next ';' are discarded, so a="b"c gives the
            // value b.
            collect_until(input, pos, ";");
        } else {
            value = trim_trailing_whitespace(collect_until(input, pos, ";"));
            // An empty unquoted value drops the parameter, while a quoted empty value "" is kept.
            if (value.empty())
                continue;
        }
        // Invalid or repeated parameters are dropped, not fatal.
        if (is_token(name) && std::all_of(value.begin(), value.end(), is_quoted_string_token_code_point)
            && names.insert(name).second)
            result.parameters.emplace_back(name, std::move(value));
    }
    return result;
}

std::string MediaType::essence() const
{
    std::string result;
    result.reserve(type.size() + 1 + subtype.size());
    result += type;
    result.push_back('/');
    result += subtype;
    return result;
}

std::string MediaType::serialize() const
{
    std::string result = essence();
    for (const auto& [name, value] : parameters) {
        result.push_back(';');
        result += name;
        result.push_back('=');
        // A token value is written bare; anything else, including the empty value, is quoted with
        // '"' and '\' escaped, so the value a b is written "a b".
        if (is_token(value)) {
            result += value;
            continue;
        }
        result.push_back('"');
        for (char c : value) {
            if (c == '"' || c == '\\')
                result.push_back('\\');
            result.push_back(c);
        }
        result.push_back('"');
    }
    return result;
}

} // namespace tw
