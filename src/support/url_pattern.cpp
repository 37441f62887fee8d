/*
 * Compiles a URL pattern string into one small pattern per URL component and tests parsed URLs
 * against them. UrlPattern::compile first runs ConstructorStringParser, which tokenizes leniently
 * and cuts the string into per-component pattern texts. Missing components become "*" and a
 * default port is dropped. Each text is then tokenized strictly and turned into Parts by
 * PatternParser, which runs fixed text through a per-component Encoder so it compares equal to
 * what the URL getters return. UrlPattern::matches checks each getter's value with
 * component_matches, which tracks reachable text positions in Reachable; regular-expression groups
 * and modifiers are refused at compile time.
 */
#include "support/url_pattern.h"

#include "support/ascii.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>

namespace tw {

namespace {

using url_pattern_detail::CompiledComponent;
using url_pattern_detail::Component;
using url_pattern_detail::kComponentCount;
using url_pattern_detail::Part;
using url_pattern_detail::PartKind;

// Component doubles as the index into m_components and ComponentStrings; matches() pairs values[i]
// with component i, so its list has to follow the enum's order.
constexpr std::size_t index_of(Component c)
{
    return static_cast<std::size_t>(c);
}

Error pattern_error(std::string_view why)
{
    return make_error("invalid URL pattern: " + std::string(why));
}

// ---------------------------------------------------------------------------
// Tokenizer

enum class TokenType { Open, Close, Name, Char, EscapedChar, OtherModifier, Asterisk, End, InvalidChar };
enum class TokenizePolicy { Strict, Lenient };

// value is the token's text: for Name the name without its ':', for EscapedChar the escaped code
// point without the backslash. index still points at the ':' or backslash, and component_string
// slices the input by it.
struct Token {
    TokenType type = TokenType::End;
    std::size_t index = 0; // byte offset of the token in the input
    std::string value;
};

// Length of the UTF-8 sequence starting at `i`; a stray byte counts as one.
std::size_t code_point_length(std::string_view input, std::size_t i)
{
    // Classifies by the lead byte's high bits: 0xC3 & 0xE0 == 0xC0 gives 2. A continuation byte,
    // or a byte of 0xF8 and above, stays at 1.
    const auto lead = static_cast<unsigned char>(input[i]);
    std::size_t length = 1;
    if ((lead & 0xE0) == 0xC0)
        length = 2;
    else if ((lead & 0xF0) == 0xE0)
        length = 3;
    else if ((lead & 0xF8) == 0xF0)
        length = 4;
    // A sequence cut off by the end of input, or one with a bad continuation byte, falls back to
    // one byte, so the tokenizer always advances and never reads past the end.
    if (i + length > input.size())
        return 1;
    for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(input[i + k]) & 0xC0) != 0x80)
            return 1;
    }
    return length;
}

bool is_name_start(char c)
{
    return is_ascii_alpha(c) || c == '$' || c == '_';
}

bool is_name_char(char c)
{
    return is_name_start(c) || is_ascii_digit(c);
}

// Walks the input one code point at a time. Every syntax character is ASCII, so the switch on the
// first byte sends any non-ASCII lead byte to default, where the whole sequence becomes one Char.
// The list always ends with an End token at index input.size(), which both parsers rely on to stop
// and to slice the last component.
Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy)
{
    std::vector<Token> tokens;
    auto add = [&](TokenType type, std::size_t index, std::string_view value) {
        tokens.push_back(Token {type, index, std::string(value)});
    };

    std::size_t i = 0;
    while (i < input.size()) {
        const char c = input[i];
        const std::size_t length = code_point_length(input, i);
        switch (c) {
        case '*':
            add(TokenType::Asterisk, i, input.substr(i, 1));
            ++i;
            continue;
        case '+':
        case '?':
            add(TokenType::OtherModifier, i, input.substr(i, 1));
            ++i;
            continue;
        case '{':
            add(TokenType::Open, i, input.substr(i, 1));
            ++i;
            continue;
        case '}':
            add(TokenType::Close, i, input.substr(i, 1));
            ++i;
            continue;
        case '(':
            // Rejected under both policies, so no pattern with an unescaped '(' compiles; a ')' on
            // its own is an ordinary Char.
            return pattern_error("regular-expression groups are not supported");
        case '\\': {
            if (i + 1 >= input.size()) {
                if (policy == TokenizePolicy::Strict)
                    return pattern_error("trailing escape character");
                add(TokenType::InvalidChar, i, input.substr(i, 1));
                ++i;
                continue;
            }
            // The escaped code point is taken whole, so a backslash before a two-byte letter
            // yields one EscapedChar of two bytes, and i moves past all three bytes.
            const std::size_t escaped_length = code_point_length(input, i + 1);
            add(TokenType::EscapedChar, i, input.substr(i + 1, escaped_length));
            i += 1 + escaped_length;
            continue;
        }
        case ':': {
            // The first name byte must be a letter, '$' or '_', and later ones may also be digits:
            // in ":id9/" the name is "id9" and i lands on '/'.
            std::size_t end = i + 1;
            while (
                end < input.size() && (end == i + 1 ? is_name_start(input[end]) : is_name_char(input[end])))
                ++end;
            // A non-ASCII byte directly after the name is refused rather than ending the name.
            // This holds under both policies, even when no name byte was read at all.
            if (end < input.size() && static_cast<unsigned char>(input[end]) >= 0x80)
                return pattern_error("group names with non-ASCII characters are not supported");
            // No name, as in the "https:" of a constructor string: Strict fails, while Lenient
            // keeps the ':' as InvalidChar, which ConstructorStringParser::is_char still counts as
            // a separator.
            if (end == i + 1) {
                if (policy == TokenizePolicy::Strict)
                    return pattern_error("missing group name after \":\"");
                add(TokenType::InvalidChar, i, input.substr(i, 1));
                ++i;
                continue;
            }
            add(TokenType::Name, i, input.substr(i + 1, end - i - 1));
            i = end;
            continue;
        }
        default:
            add(TokenType::Char, i, input.substr(i, length));
            i += length;
            continue;
        }
    }
    add(TokenType::End, input.size(), {});
    return tokens;
}

// ---------------------------------------------------------------------------
// Canonicalisation of fixed text, one callback per component.

using Encoder = std::function<Result<std::string>(std::string_view)>;

bool is_tab_or_newline(char c)
{
    return c == '\t' || c == '\n' || c == '\r';
}

enum class EncodeSet { C0Control, Fragment, SpecialQuery, Userinfo };

// Every set includes the C0 controls, DEL and every byte of 0x80 and above, so non-ASCII text is
// always percent-encoded byte by byte. The set-specific characters come on top, and space is in
// every set except C0Control.
bool in_encode_set(unsigned char c, EncodeSet set)
{
    if (c < 0x20 || c > 0x7E)
        return true;
    std::string_view extra;
    switch (set) {
    case EncodeSet::C0Control:
        return false;
    case EncodeSet::Fragment:
        extra = " \"<>`";
        break;
    case EncodeSet::SpecialQuery:
        extra = " \"#<>'";
        break;
    case EncodeSet::Userinfo:
        extra = " \"#<>?`{}/:;=@[\\]^|";
        break;
    }
    return extra.find(static_cast<char>(c)) != std::string_view::npos;
}

// Works byte by byte: tab and newlines are dropped, and other bytes in the set become '%' plus two
// uppercase hex digits. For example, "a b" with Fragment gives "a%20b".
std::string percent_encode(std::string_view value, EncodeSet set)
{
    std::string out;
    out.reserve(value.size());
    for (char ch : value) {
        if (is_tab_or_newline(ch))
            continue;
        const auto c = static_cast<unsigned char>(ch);
        if (in_encode_set(c, set)) {
            out += '%';
            out += kUpperHexDigits[c >> 4];
            out += kUpperHexDigits[c & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

// A scheme chunk must start with a letter and continue with letters, digits, '+', '-' or '.';
// letters are lowercased, so "HTTPS" becomes "https". An empty chunk stays empty. The
// first-character rule applies to the first kept character, after tabs and newlines are skipped.
Result<std::string> canonicalize_protocol(std::string_view value)
{
    std::string out;
    for (char c : value) {
        if (is_tab_or_newline(c))
            continue;
        const bool ok = out.empty()
            ? is_ascii_alpha(c)
            : (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.');
        if (!ok)
            return pattern_error("invalid protocol \"" + std::string(value) + "\"");
        out += ascii_lower(c);
    }
    return out;
}

Result<std::string> canonicalize_userinfo(std::string_view value)
{
    return percent_encode(value, EncodeSet::Userinfo);
}

enum class HostStyle { Special, Opaque };

Result<std::string> canonicalize_hostname(std::string_view value, HostStyle style)
{
    if (value.empty())
        return std::string();
    // These end or redirect the host in the URL parser; the standard's result
    // for them depends on parser details, so such patterns are refused.
    if (value.find_first_of(":/?#\\@") != std::string_view::npos)
        return pattern_error("unsupported character in hostname \"" + std::string(value) + "\"");
    const std::string prefix = style == HostStyle::Special ? "https://" : "pattern-dummy://";
    const std::optional<Url> url = Url::parse(prefix + std::string(value) + "/");
    if (!url)
        return pattern_error("invalid hostname \"" + std::string(value) + "\"");
    return url->hostname();
}

// Used when the hostname pattern begins with a bracket (see is_ipv6_hostname_pattern). Only hex
// digits, brackets and colons are allowed, and letters are lowercased with nothing else changed,
// so "[::ABCD]" becomes "[::abcd]".
Result<std::string> canonicalize_ipv6_hostname(std::string_view value)
{
    std::string out;
    for (char c : value) {
        if (!is_ascii_hex_digit(c) && c != '[' && c != ']' && c != ':')
            return pattern_error("invalid IPv6 hostname \"" + std::string(value) + "\"");
        out += ascii_lower(c);
    }
    return out;
}

// Tabs and newlines are skipped, and every other character must be a digit. The value is rebuilt
// from its number, so leading zeros go: "0080" becomes "80". An empty value stays empty, which
// matches a URL without a port.
Result<std::string> canonicalize_port(std::string_view value)
{
    std::string digits;
    for (char c : value) {
        if (is_tab_or_newline(c))
            continue;
        if (!is_ascii_digit(c))
            return pattern_error("invalid port \"" + std::string(value) + "\"");
        digits += c;
    }
    if (digits.empty())
        return digits;
    uint32_t port = 0;
    // Checking after each digit stops at the first prefix above 65535, so a long digit string
    // fails before uint32_t could wrap.
    for (char c : digits) {
        port = port * 10 + static_cast<uint32_t>(c - '0');
        if (port > 65535)
            return pattern_error("port out of range \"" + std::string(value) + "\"");
    }
    return std::to_string(port);
}

// Canonicalises through Url::parse of a path on a fixed host, then reads pathname() back. Text not
// starting with '/', such as the chunk after a wildcard, gets "/-" in front: the slash makes it a
// path, and the '-' glued to the first segment stops a leading "." or ".." from being a dot
// segment. For "bar" the parsed path is "/-bar", and erasing two bytes gives "bar". Text that does
// start with '/' is parsed as is, so "/a/../b" becomes "/b".
Result<std::string> canonicalize_pathname(std::string_view value)
{
    if (value.empty())
        return std::string();
    const bool leading_slash = value.front() == '/';
    // Inside the pattern "?" and "#" are path characters, and nothing may be
    // trimmed, so encode what the URL parser would treat differently at the
    // edges of a whole URL.
    std::string path = leading_slash ? "" : "/-";
    for (char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '?') {
            path += "%3F";
        } else if (ch == '#') {
            path += "%23";
        } else if (c <= 0x20 && !is_tab_or_newline(ch)) {
            // Tab and newlines are not encoded here because Url::parse drops them, just as
            // percent_encode drops them for other components.
            path += '%';
            path += kUpperHexDigits[c >> 4];
            path += kUpperHexDigits[c & 0x0F];
        } else {
            path += ch;
        }
    }
    const std::optional<Url> url = Url::parse("https://dummy.invalid" + path);
    if (!url)
        return pattern_error("invalid pathname \"" + std::string(value) + "\"");
    std::string result = url->pathname();
    // min guards the erase in case the parsed path is shorter than the two bytes of "/-" added
    // above.
    if (!leading_slash)
        result.erase(0, std::min<std::size_t>(2, result.size()));
    return result;
}

// Used for the path of non-special protocol patterns. '?' and '#' cannot be expressed there and
// are refused, and only controls, DEL and non-ASCII bytes are encoded, so spaces and '/' stay as
// written.
Result<std::string> canonicalize_opaque_pathname(std::string_view value)
{
    if (value.find_first_of("?#") != std::string_view::npos)
        return pattern_error("unsupported character in opaque pathname \"" + std::string(value) + "\"");
    return percent_encode(value, EncodeSet::C0Control);
}

Result<std::string> canonicalize_search(std::string_view value)
{
    return percent_encode(value, EncodeSet::SpecialQuery);
}

Result<std::string> canonicalize_hash(std::string_view value)
{
    return percent_encode(value, EncodeSet::Fragment);
}

// ---------------------------------------------------------------------------
// Pattern string -> parts

struct Options {
    // delimiter stops a named group in Reachable::segment, and '\0' means none, so under
    // kDefaultOptions a named group can span any text. prefix is the one character that, right
    // before a group, stays attached to it as the Part's prefix instead of joining the fixed text.
    char delimiter = '\0';
    std::string_view prefix;
};

constexpr Options kDefaultOptions {};
// Hostname segments stop at '.', so ":sub" in ":sub.example.com" matches one label. Pathname
// segments stop at '/', and a '/' right before a group becomes its prefix.
constexpr Options kHostnameOptions {'.', ""};
constexpr Options kPathnameOptions {'/', "/"};

// Turns a strict token list into Parts. Plain text gathers in m_pending_fixed and is encoded and
// emitted as one FixedText part whenever a group starts or the input ends, so each encoder sees
// whole runs of text. m_options and m_encode are references, so both must outlive the parser;
// compile_component ensures this by keeping the parser local.
class PatternParser {
public:
    PatternParser(std::vector<Token> tokens, const Options& options, const Encoder& encode)
        : m_tokens(std::move(tokens))
        , m_options(options)
        , m_encode(encode)
    {
    }

    Result<std::vector<Part>> parse()
    {
        // Each pass consumes one construct: an optional Char followed by a name or '*', plain
        // text, a brace group, or the End token. The loop stops after End because End is always
        // the last token.
        while (m_index < m_tokens.size()) {
            // The Char is taken speculatively; if no name or '*' follows, it is used as plain text
            // below.
            const Token* char_token = try_consume(TokenType::Char);
            const Token* name_token = try_consume(TokenType::Name);
            // A '*' straight after a name is not read as a second group; modifier_follows rejects
            // it instead.
            const Token* wildcard_token = name_token ? nullptr : try_consume(TokenType::Asterisk);
            if (name_token || wildcard_token) {
                std::string prefix = char_token ? char_token->value : std::string();
                // Only a character equal to the options' prefix stays attached to the group. In
                // the pathname "/:id" the '/' becomes the part's prefix; in "a:id", or in any
                // hostname pattern, the character joins the fixed text.
                if (!prefix.empty() && prefix != m_options.prefix) {
                    m_pending_fixed += prefix;
                    prefix.clear();
                }
                if (auto flushed = flush_pending(); !flushed)
                    return flushed.error();
                if (modifier_follows())
                    return pattern_error("modifiers on groups are not supported");
                if (auto added = add_part(prefix, name_token, wildcard_token, ""); !added)
                    return added.error();
                continue;
            }
            const Token* fixed_token = char_token ? char_token : try_consume(TokenType::EscapedChar);
            if (fixed_token) {
                m_pending_fixed += fixed_token->value;
                continue;
            }
            // A group has the form '{', text, an optional name or '*', text, '}'. Any other token
            // before '}', including a second '{', ends it with an error.
            if (try_consume(TokenType::Open)) {
                std::string prefix = consume_text();
                const Token* group_name = try_consume(TokenType::Name);
                const Token* group_wildcard = group_name ? nullptr : try_consume(TokenType::Asterisk);
                std::string suffix = consume_text();
                if (!try_consume(TokenType::Close))
                    return pattern_error("unterminated or nested \"{\" group");
                if (modifier_follows())
                    return pattern_error("modifiers on groups are not supported");
                if (auto added = add_part(prefix, group_name, group_wildcard, suffix); !added)
                    return added.error();
                continue;
            }
            // Nothing else matched, so pending text is emitted and only End may remain; a stray
            // '}', '+' or '?' is reported here.
            if (auto flushed = flush_pending(); !flushed)
                return flushed.error();
            if (!try_consume(TokenType::End))
                return pattern_error("unexpected \"" + m_tokens[m_index].value + "\"");
        }
        return std::move(m_parts);
    }

private:
    const Token* try_consume(TokenType type)
    {
        if (m_index < m_tokens.size() && m_tokens[m_index].type == type)
            return &m_tokens[m_index++];
        return nullptr;
    }

    // '*' counts as a modifier because right after a group it would mean repetition. Indexing
    // stays in range because End is never consumed by a group and stays last.
    bool modifier_follows() const
    {
        const TokenType type = m_tokens[m_index].type;
        return type == TokenType::OtherModifier || type == TokenType::Asterisk;
    }

    // Collects consecutive Char and EscapedChar values. Escapes are already stripped, so "{a\:b}"
    // gives the text "a:b".
    std::string consume_text()
    {
        std::string text;
        while (true) {
            const Token* token = try_consume(TokenType::Char);
            if (!token)
                token = try_consume(TokenType::EscapedChar);
            if (!token)
                return text;
            text += token->value;
        }
    }

    Result<void> flush_pending()
    {
        if (m_pending_fixed.empty())
            return {};
        Result<std::string> encoded = m_encode(m_pending_fixed);
        m_pending_fixed.clear();
        if (!encoded)
            return encoded.error();
        m_parts.push_back(Part {PartKind::FixedText, std::move(encoded.value()), {}});
        return {};
    }

    // Handles both bare groups and brace groups. A brace group with neither a name nor '*' is just
    // its text, so "{abc}" behaves like "abc" and merges with the text around it.
    Result<void> add_part(const std::string& prefix, const Token* name_token, const Token* wildcard_token,
        const std::string& suffix)
    {
        if (!name_token && !wildcard_token) {
            // A "{...}" group with no modifier is plain text.
            m_pending_fixed += prefix;
            m_pending_fixed += suffix;
            return {};
        }
        if (auto flushed = flush_pending(); !flushed)
            return flushed;
        // Anonymous '*' groups are named 0, 1, ... in order. Written names must start with a
        // letter, '$' or '_', so they can never clash with these numbers; a duplicate can only
        // come from repeating a written name.
        std::string name = name_token ? name_token->value : std::to_string(m_next_numeric_name++);
        if (!m_names.insert(name).second)
            return pattern_error("duplicate group name \"" + name + "\"");
        // Prefix and suffix are encoded apart from the surrounding fixed text. Every encoder in
        // this file turns empty text into empty text.
        Result<std::string> encoded_prefix = m_encode(prefix);
        if (!encoded_prefix)
            return encoded_prefix.error();
        Result<std::string> encoded_suffix = m_encode(suffix);
        if (!encoded_suffix)
            return encoded_suffix.error();
        // A named group matches one segment up to the delimiter; '*' matches anything.
        const PartKind kind = wildcard_token ? PartKind::FullWildcard : PartKind::SegmentWildcard;
        m_parts.push_back(Part {kind, std::move(encoded_prefix.value()), std::move(encoded_suffix.value())});
        return {};
    }

    std::vector<Token> m_tokens;
    const Options& m_options;
    const Encoder& m_encode;
    std::size_t m_index = 0;
    std::string m_pending_fixed;
    std::vector<Part> m_parts;
    std::set<std::string> m_names;
    uint64_t m_next_numeric_name = 0;
};

// Component texts are tokenized strictly, unlike the constructor string, and the Options'
// delimiter travels with the parts for matching.
Result<CompiledComponent> compile_component(
    std::string_view input, const Options& options, const Encoder& encode)
{
    Result<std::vector<Token>> tokens = tokenize(input, TokenizePolicy::Strict);
    if (!tokens)
        return tokens.error();
    PatternParser parser(std::move(tokens.value()), options, encode);
    Result<std::vector<Part>> parts = parser.parse();
    if (!parts)
        return parts.error();
    return CompiledComponent {std::move(parts.value()), options.delimiter};
}

// ---------------------------------------------------------------------------
// Matching: the set of text positions reachable after each piece, so a
// pattern with many wildcards still runs in O(pieces * text).

class Reachable {
public:
    // m_at has one flag per position from 0 to text.size(). m_at[p] set means the parts matched so
    // far can consume exactly text[0, p). Only position 0 is reachable at the start.
    explicit Reachable(std::string_view text)
        : m_text(text)
        , m_at(text.size() + 1, 0)
    {
        m_at[0] = 1;
    }

    // Moves every reachable position over an exact occurrence of piece; positions where it does
    // not occur drop out. An empty piece leaves the set unchanged.
    void literal(std::string_view piece)
    {
        if (piece.empty())
            return;
        std::vector<char> next(m_at.size(), 0);
        for (std::size_t p = 0; p + piece.size() <= m_text.size(); ++p) {
            if (m_at[p] && m_text.compare(p, piece.size(), piece) == 0)
                next[p + piece.size()] = 1;
        }
        m_at.swap(next);
    }

    // One or more characters, none of them the delimiter.
    void segment(char delimiter)
    {
        // One left-to-right pass: active stays set while no delimiter has been crossed since some
        // reachable start. Example: text "a.b", delimiter '.', start {0}. q=1 reads 'a' and is
        // set, q=2 reads '.' and clears, and q=3 has no reachable start since the dot, giving {1}.
        // next[0] is never set, which enforces at least one character.
        std::vector<char> next(m_at.size(), 0);
        bool active = false;
        for (std::size_t q = 1; q < m_at.size(); ++q) {
            const bool stops = delimiter != '\0' && m_text[q - 1] == delimiter;
            active = !stops && (active || m_at[q - 1]);
            next[q] = active ? 1 : 0;
        }
        m_at.swap(next);
    }

    // Any run of characters, including none.
    void any()
    {
        // Every position at or after the first reachable one becomes reachable, a running OR over
        // the flags.
        bool seen = false;
        for (char& at : m_at) {
            seen = seen || at;
            at = seen ? 1 : 0;
        }
    }

    // A match needs the whole text consumed. With no parts at all, only empty text matches, so a
    // component pattern of "" requires an empty value.
    bool at_end() const { return m_at.back() != 0; }

private:
    std::string_view m_text;
    std::vector<char> m_at;
};

// For wildcard parts, text holds the prefix and is matched before the wildcard, with the suffix
// matched after it; for FixedText, text is the whole part.
bool component_matches(const CompiledComponent& component, std::string_view text)
{
    Reachable reachable(text);
    for (const Part& part : component.parts) {
        reachable.literal(part.text);
        if (part.kind == PartKind::FixedText)
            continue;
        if (part.kind == PartKind::SegmentWildcard)
            reachable.segment(component.delimiter);
        else
            reachable.any();
        reachable.literal(part.suffix);
    }
    return reachable.at_end();
}

// ---------------------------------------------------------------------------
// Constructor string -> component pattern strings

constexpr std::array<std::string_view, 6> kSpecialSchemes = {"ftp", "file", "http", "https", "ws", "wss"};

// A protocol pattern counts as special when it can match any of the six special schemes, so
// "http*" and "*" both count.
bool matches_special_scheme(const CompiledComponent& protocol)
{
    for (std::string_view scheme : kSpecialSchemes) {
        if (component_matches(protocol, scheme))
            return true;
    }
    return false;
}

enum class State {
    Init,
    Protocol,
    Authority,
    Username,
    Password,
    Hostname,
    Port,
    Pathname,
    Search,
    Hash,
    Done
};

// Init, Authority and Done own no component, so change_state saves nothing when leaving them.
std::optional<Component> component_of(State state)
{
    switch (state) {
    case State::Protocol:
        return Component::Protocol;
    case State::Username:
        return Component::Username;
    case State::Password:
        return Component::Password;
    case State::Hostname:
        return Component::Hostname;
    case State::Port:
        return Component::Port;
    case State::Pathname:
        return Component::Pathname;
    case State::Search:
        return Component::Search;
    case State::Hash:
        return Component::Hash;
    case State::Init:
    case State::Authority:
    case State::Done:
        break;
    }
    return std::nullopt;
}

using ComponentStrings = std::array<std::optional<std::string>, kComponentCount>;

// Splits a whole pattern string into per-component texts by walking lenient tokens as a state
// machine. m_component_start marks where the current component's text begins. change_state saves
// the text up to the current token and moves on, while rewind returns to m_component_start so the
// same tokens can be re-read in a new state. Components never reached stay nullopt.
class ConstructorStringParser {
public:
    explicit ConstructorStringParser(std::string_view input)
        : m_input(input)
    {
    }

    Result<ComponentStrings> parse()
    {
        Result<std::vector<Token>> tokens = tokenize(m_input, TokenizePolicy::Lenient);
        if (!tokens)
            return tokens.error();
        m_tokens = std::move(tokens.value());

        while (m_index < m_tokens.size()) {
            // m_increment is reset to 1 each pass; rewind and change_state set it to 0 because
            // they have already placed m_index.
            m_increment = 1;
            if (m_tokens[m_index].type == TokenType::End) {
                // No separating ':' was found in the whole string, so parsing restarts from the
                // beginning and reads it as a lone hash, search or path pattern. compile still
                // refuses the result because it has no protocol.
                if (m_state == State::Init) {
                    rewind();
                    if (is_hash_prefix())
                        change_state(State::Hash, 1);
                    else if (is_search_prefix())
                        change_state(State::Search, 1);
                    else
                        change_state(State::Pathname, 0);
                    m_index += m_increment;
                    continue;
                }
                if (m_state == State::Authority) {
                    rewind();
                    m_state = State::Hostname;
                    m_index += m_increment;
                    continue;
                }
                change_state(State::Done, 0);
                break;
            }
            // Inside braces, tokens are skipped, so ':', '/', '?' and '#' there do not switch
            // state. The closing '}' lowers the depth and still reaches step(), where it never
            // counts as a separator.
            if (m_group_depth > 0) {
                if (m_tokens[m_index].type == TokenType::Close) {
                    --m_group_depth;
                } else {
                    m_index += m_increment;
                    continue;
                }
            }
            if (m_tokens[m_index].type == TokenType::Open) {
                ++m_group_depth;
                m_index += m_increment;
                continue;
            }
            if (auto stepped = step(); !stepped)
                return stepped.error();
            m_index += m_increment;
        }
        // A pattern that gives a hostname but no port means no port, so the port becomes ""
        // instead of the "*" compile would give it.
        if (m_result[index_of(Component::Hostname)] && !m_result[index_of(Component::Port)])
            m_result[index_of(Component::Port)] = std::string();
        return m_result;
    }

private:
    Result<void> step()
    {
        switch (m_state) {
        case State::Init:
            // The first ':' that is a plain character ends the protocol, and rewinding re-reads it
            // in the Protocol state. In "a:b" the ":b" is a Name token, so it never counts.
            if (is_char(m_index, ':')) {
                rewind();
                m_state = State::Protocol;
            }
            break;
        case State::Protocol:
            if (is_char(m_index, ':')) {
                // The protocol text read so far is compiled here to decide whether "//" is
                // optional and how an empty path is filled.
                if (auto computed = compute_protocol_matches_special(); !computed)
                    return computed;
                // Skip 3 steps over "://", skip 1 over ':' alone. A special protocol gets an
                // authority even without slashes ("https:example.com"); a non-special one without
                // slashes, such as "data:text", goes straight to the path.
                if (is_char(m_index + 1, '/') && is_char(m_index + 2, '/'))
                    change_state(State::Authority, 3);
                else if (m_protocol_matches_special)
                    change_state(State::Authority, 1);
                else
                    change_state(State::Pathname, 1);
            }
            break;
        case State::Authority:
            // A look-ahead: finding '@' first means user info precedes the host, so the parser
            // rewinds to read it as the username. Reaching '/', '?' or '#' first means there is no
            // user info.
            if (is_char(m_index, '@')) {
                rewind();
                m_state = State::Username;
            } else if (is_char(m_index, '/') || is_search_prefix() || is_hash_prefix()) {
                rewind();
                m_state = State::Hostname;
            }
            break;
        case State::Username:
            if (is_char(m_index, ':'))
                change_state(State::Password, 1);
            else if (is_char(m_index, '@'))
                change_state(State::Hostname, 1);
            break;
        case State::Password:
            if (is_char(m_index, '@'))
                change_state(State::Hostname, 1);
            break;
        case State::Hostname:
            // Bracket depth keeps the colons inside "[::1]" from starting the port.
            if (is_char(m_index, '['))
                ++m_ipv6_bracket_depth;
            else if (is_char(m_index, ']'))
                --m_ipv6_bracket_depth;
            else if (is_char(m_index, ':') && m_ipv6_bracket_depth == 0)
                change_state(State::Port, 1);
            else if (is_char(m_index, '/'))
                change_state(State::Pathname, 0);
            else if (is_search_prefix())
                change_state(State::Search, 1);
            else if (is_hash_prefix())
                change_state(State::Hash, 1);
            break;
        case State::Port:
            if (is_char(m_index, '/'))
                change_state(State::Pathname, 0);
            else if (is_search_prefix())
                change_state(State::Search, 1);
            else if (is_hash_prefix())
                change_state(State::Hash, 1);
            break;
        case State::Pathname:
            if (is_search_prefix())
                change_state(State::Search, 1);
            else if (is_hash_prefix())
                change_state(State::Hash, 1);
            break;
        case State::Search:
            if (is_hash_prefix())
                change_state(State::Hash, 1);
            break;
        case State::Hash:
        case State::Done:
            break;
        }
        return {};
    }

    // Clamps look-ahead past the end to the End token, whose empty value never equals a character.
    const Token& safe_token(std::size_t index) const
    {
        return index < m_tokens.size() ? m_tokens[index] : m_tokens.back();
    }

    // A character that is not pattern syntax here.
    bool is_char(std::size_t index, char value) const
    {
        // Accepts plain, escaped and InvalidChar tokens of exactly that one byte, so an escaped
        // ':' also acts as a separator, while a Name, '*' or '{' never does.
        const Token& token = safe_token(index);
        if (token.value.size() != 1 || token.value[0] != value)
            return false;
        return token.type == TokenType::Char || token.type == TokenType::EscapedChar
            || token.type == TokenType::InvalidChar;
    }

    bool is_hash_prefix() const { return is_char(m_index, '#'); }

    // "?" right after a group or wildcard is a modifier, not the start of the search.
    bool is_search_prefix() const
    {
        // '?' is tokenized as OtherModifier, so it reaches the checks below. In "/:id?" it follows
        // a Name and is a modifier; in "/a?q" it follows a Char and starts the search.
        if (is_char(m_index, '?'))
            return true;
        if (safe_token(m_index).value != "?")
            return false;
        if (m_index == 0)
            return true;
        const TokenType previous = m_tokens[m_index - 1].type;
        return previous != TokenType::Name && previous != TokenType::Close && previous != TokenType::Asterisk;
    }

    // Slices the input from the start token's byte offset to the current token's, keeping escapes
    // and group syntax verbatim; at End the current offset is input.size().
    std::string component_string() const
    {
        const std::size_t begin = safe_token(m_component_start).index;
        const std::size_t end = m_tokens[m_index].index;
        return std::string(m_input.substr(begin, end - begin));
    }

    void rewind()
    {
        m_index = m_component_start;
        m_increment = 0;
    }

    bool is_one_of(State state, std::initializer_list<State> states) const
    {
        for (State s : states) {
            if (s == state)
                return true;
        }
        return false;
    }

    // Order matters. The current component is saved first, then components that were jumped over
    // get implicit values. Last, the index moves past skip separator tokens, and the new component
    // starts there.
    void change_state(State next, std::size_t skip)
    {
        if (const std::optional<Component> component = component_of(m_state))
            m_result[index_of(*component)] = component_string();
        if (m_state != State::Init && next != State::Done) {
            auto& hostname = m_result[index_of(Component::Hostname)];
            auto& pathname = m_result[index_of(Component::Pathname)];
            auto& search = m_result[index_of(Component::Search)];
            const auto before_host = {State::Protocol, State::Authority, State::Username, State::Password};
            const auto before_path = {State::Protocol, State::Authority, State::Username, State::Password,
                State::Hostname, State::Port};
            const auto before_search = {State::Protocol, State::Authority, State::Username, State::Password,
                State::Hostname, State::Port, State::Pathname};
            if (is_one_of(m_state, before_host)
                && is_one_of(next, {State::Port, State::Pathname, State::Search, State::Hash}) && !hostname)
                hostname = std::string();
            if (is_one_of(m_state, before_path) && is_one_of(next, {State::Search, State::Hash}) && !pathname)
                pathname = m_protocol_matches_special ? "/" : "";
            if (is_one_of(m_state, before_search) && next == State::Hash && !search)
                search = std::string();
        }
        m_state = next;
        m_index += skip;
        m_component_start = m_index;
        m_increment = 0;
    }

    // An invalid protocol text fails the whole parse here rather than later in compile.
    Result<void> compute_protocol_matches_special()
    {
        Result<CompiledComponent> protocol
            = compile_component(component_string(), kDefaultOptions, Encoder(canonicalize_protocol));
        if (!protocol)
            return protocol.error();
        m_protocol_matches_special = matches_special_scheme(protocol.value());
        return {};
    }

    std::string_view m_input;
    std::vector<Token> m_tokens;
    ComponentStrings m_result;
    State m_state = State::Init;
    std::size_t m_index = 0;
    std::size_t m_increment = 1;
    std::size_t m_component_start = 0;
    std::size_t m_group_depth = 0;
    long m_ipv6_bracket_depth = 0;
    bool m_protocol_matches_special = false;
};

// True for text starting with '[', "{[" or an escaped '['. Text shorter than two bytes never
// counts, so a lone "[" goes to canonicalize_hostname.
bool is_ipv6_hostname_pattern(std::string_view pattern)
{
    if (pattern.size() < 2)
        return false;
    return pattern[0] == '[' || ((pattern[0] == '{' || pattern[0] == '\\') && pattern[1] == '[');
}

// Strips one leading c, turning the API's "?q" or "#h" into the form the search and hash patterns
// are compiled against.
std::string without_leading(std::string text, char c)
{
    if (!text.empty() && text.front() == c)
        text.erase(0, 1);
    return text;
}

} // namespace

Result<UrlPattern> UrlPattern::compile(std::string_view pattern_text)
{
    Result<ComponentStrings> parsed = ConstructorStringParser(pattern_text).parse();
    if (!parsed)
        return parsed.error();
    ComponentStrings& strings = parsed.value();
    if (!strings[index_of(Component::Protocol)])
        return pattern_error(
            "\"" + std::string(pattern_text) + "\" names no protocol and there is no base URL");
    for (std::optional<std::string>& text : strings) {
        if (!text)
            text = "*";
    }
    const std::string& protocol_text = *strings[index_of(Component::Protocol)];
    std::string& port_text = *strings[index_of(Component::Port)];
    if (const std::optional<uint16_t> default_port = default_port_for_scheme(protocol_text)) {
        if (port_text == std::to_string(*default_port))
            port_text.clear();
    }

    UrlPattern pattern;
    auto compile_into = [&](Component which, const Options& options, const Encoder& encode) -> Result<void> {
        Result<CompiledComponent> compiled = compile_component(*strings[index_of(which)], options, encode);
        if (!compiled)
            return compiled.error();
        pattern.m_components[index_of(which)] = std::move(compiled.value());
        return {};
    };

    // The protocol is compiled first because whether it matches a special scheme picks the host
    // style and path encoder below.
    if (auto r = compile_into(Component::Protocol, kDefaultOptions, canonicalize_protocol); !r)
        return r.error();
    const bool special = matches_special_scheme(pattern.component(Component::Protocol));
    const std::string& hostname_text = *strings[index_of(Component::Hostname)];
    const HostStyle host_style = special ? HostStyle::Special : HostStyle::Opaque;
    // The encoder is chosen from how the hostname text starts, so all fixed hostname text in one
    // pattern goes through either the IPv6 rule or the URL-parser round trip.
    const Encoder hostname_encoder = is_ipv6_hostname_pattern(hostname_text)
        ? Encoder(canonicalize_ipv6_hostname)
        : Encoder([host_style](std::string_view value) { return canonicalize_hostname(value, host_style); });

    // A braced initialiser runs its elements in order, so every component is compiled and the
    // first error in component order is the one returned.
    const Result<void> results[] = {
        compile_into(Component::Username, kDefaultOptions, canonicalize_userinfo),
        compile_into(Component::Password, kDefaultOptions, canonicalize_userinfo),
        compile_into(Component::Hostname, kHostnameOptions, hostname_encoder),
        compile_into(Component::Port, kDefaultOptions, canonicalize_port),
        special ? compile_into(Component::Pathname, kPathnameOptions, canonicalize_pathname)
                : compile_into(Component::Pathname, kDefaultOptions, canonicalize_opaque_pathname),
        compile_into(Component::Search, kDefaultOptions, canonicalize_search),
        compile_into(Component::Hash, kDefaultOptions, canonicalize_hash),
    };
    for (const Result<void>& result : results) {
        if (!result)
            return result.error();
    }
    return pattern;
}

bool UrlPattern::matches(const Url& url) const
{
    // Built in Component order. The protocol uses scheme() without ':', and search and hash drop
    // their leading character, to match how those patterns were compiled.
    const std::array<std::string, kComponentCount> values = {
        std::string(url.scheme()),
        url.username(),
        url.password(),
        url.hostname(),
        url.port(),
        url.pathname(),
        without_leading(url.search(), '?'),
        without_leading(url.hash(), '#'),
    };
    for (std::size_t i = 0; i < kComponentCount; ++i) {
        if (!component_matches(m_components[i], values[i]))
            return false;
    }
    return true;
}

} // namespace tw
