/*
 * Parses URLs with the URL Standard's basic parser state machine and stores each result as one
 * serialised href plus 32-bit offsets for its components. UrlParser::run walks the input with a
 * pointer and fills a Record. Host text goes through parse_host: IPv6 literals, opaque hosts, or
 * domains via IDNA and then IPv4. Paths, queries and fragments go through percent_encode with a
 * per-component EncodeSet. build then joins the Record into Url::m_href and records the offsets,
 * which the Url accessors slice and which a relative parse reads its base's components back from.
 */
#include "support/url.h"

#include "support/ascii.h"
#include "support/percent.h"
#include "support/utf8.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace tw {

namespace {

struct SpecialScheme {
    std::string_view scheme;
    std::optional<uint16_t> default_port;
};

// The special schemes with their default ports; the Port state drops a port equal to the default,
// and file has none.
constexpr std::array<SpecialScheme, 6> k_special_schemes {{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

const SpecialScheme* find_special_scheme(std::string_view scheme)
{
    for (const auto& entry : k_special_schemes) {
        if (entry.scheme == scheme)
            return &entry;
    }
    return nullptr;
}

// Which ASCII bytes a component escapes; every byte above 0x7E is always escaped.
class EncodeSet {
public:
    // Every set starts from the C0 controls 0x00 to 0x1F plus 0x7F; with adds more, and the sets
    // below are built by extending one another.
    constexpr EncodeSet()
    {
        for (std::size_t i = 0; i < 0x20; ++i)
            m_bits[i] = true;
        m_bits[0x7F] = true;
    }
    constexpr EncodeSet with(std::string_view extra) const
    {
        EncodeSet result = *this;
        for (char ch : extra)
            result.m_bits[static_cast<unsigned char>(ch)] = true;
        return result;
    }
    // Bytes 0x80 and above are members without a table entry, so the 128-entry array covers ASCII
    // only.
    constexpr bool contains(unsigned char ch) const { return ch >= 0x80 || m_bits[ch]; }

private:
    std::array<bool, 128> m_bits {};
};

constexpr EncodeSet k_c0_control_set {};
constexpr EncodeSet k_fragment_set = k_c0_control_set.with(" \"<>`");
constexpr EncodeSet k_query_set = k_c0_control_set.with(" \"#<>");
constexpr EncodeSet k_special_query_set = k_query_set.with("'");
constexpr EncodeSet k_path_set = k_query_set.with("?^`{}");
constexpr EncodeSet k_userinfo_set = k_path_set.with("/:;=@[\\]^|");

// Writes '%' and the byte's two hex digits, high nibble first: byte 0x3C gives '%', '3', then the
// digit for 12.
void append_escaped_byte(std::string& out, unsigned char byte)
{
    out.push_back('%');
    out.push_back(kUpperHexDigits[byte >> 4]);
    out.push_back(kUpperHexDigits[byte & 0xF]);
}

// UTF-8 percent-encoding of a run of input text.
void percent_encode(std::string& out, std::string_view in, const EncodeSet& set)
{
    std::size_t i = 0;
    while (i < in.size()) {
        const auto byte = static_cast<unsigned char>(in[i]);
        // ASCII bytes are checked one at a time against the set; non-ASCII input is decoded first
        // so a well-formed sequence is escaped byte by byte and an ill-formed one is replaced.
        if (byte < 0x80) {
            if (set.contains(byte))
                append_escaped_byte(out, byte);
            else
                out.push_back(static_cast<char>(byte));
            ++i;
            continue;
        }
        const Utf8Step step = decode_utf8(in.substr(i));
        if (!step.well_formed) {
            // One fixed escaped replacement is written for each ill-formed step.
            out += "%EF%BF%BD";
        } else {
            for (std::size_t k = 0; k < step.length; ++k)
                append_escaped_byte(out, static_cast<unsigned char>(in[i + k]));
        }
        i += step.length;
    }
}

bool is_windows_drive_letter(std::string_view s)
{
    // Accepts '|' as well as ':', as in "C|"; the Path state stores the first file segment in the
    // normalized ':' form.
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s)
{
    return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// A drive letter counts only when followed by nothing or by '/', '\', '?' or '#', so "c:x" is not
// one.
bool starts_with_windows_drive_letter(std::string_view s)
{
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2)))
        return false;
    if (s.size() == 2)
        return true;
    const char third = s[2];
    return third == '/' || third == '\\' || third == '?' || third == '#';
}

// Dot segments also match their percent-encoded spellings case-insensitively, such as "%2E" for
// "." and ".%2e" for "..".
bool is_single_dot_segment(std::string_view s)
{
    return s == "." || ascii_iequals(s, "%2e");
}

bool is_double_dot_segment(std::string_view s)
{
    return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}

// Includes U+0000, hence the explicit length.
constexpr std::string_view k_forbidden_host_code_points {"\0\t\n\r #/:<>?@[\\]^|", 17};

bool is_forbidden_host_code_point(unsigned char c)
{
    return k_forbidden_host_code_points.find(static_cast<char>(c)) != std::string_view::npos;
}

// Domains also refuse every C0 control, '%' and 0x7F on top of the forbidden host bytes.
bool is_forbidden_domain_code_point(unsigned char c)
{
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Parses one IPv4 part; numbers too large for any address saturate.
std::optional<uint64_t> parse_ipv4_number(std::string_view in)
{
    // An empty part is not a number, so a host such as "1..2" fails as an IPv4 address.
    if (in.empty())
        return std::nullopt;
    int radix = 10;
    // "0x" selects hex and a leading 0 with more digits selects octal: "0x10" is 16, "010" is 8,
    // "0" alone is decimal 0, and "0x" alone is 0.
    if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
        radix = 16;
        in.remove_prefix(2);
    } else if (in.size() >= 2 && in[0] == '0') {
        radix = 8;
        in.remove_prefix(1);
    }
    // Capping at 2^40, above any valid part, keeps long digit strings from overflowing while they
    // still compare as too large.
    constexpr uint64_t k_saturated = uint64_t {1} << 40;
    uint64_t value = 0;
    for (char ch : in) {
        int digit = 0;
        if (radix == 16 && is_ascii_hex_digit(ch))
            digit = hex_value(ch);
        else if (radix == 10 && is_ascii_digit(ch))
            digit = ch - '0';
        else if (radix == 8 && ch >= '0' && ch <= '7')
            digit = ch - '0';
        else
            return std::nullopt;
        value = std::min(value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit), k_saturated);
    }
    return value;
}

bool ends_in_a_number(std::string_view domain)
{
    // One trailing dot is ignored, so "1.2.3.4." still ends in a number; a lone "." does not.
    if (!domain.empty() && domain.back() == '.') {
        if (domain.size() == 1)
            return false;
        domain.remove_suffix(1);
    }
    const std::size_t dot = domain.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
    if (last.empty())
        return false;
    // A last label of decimal digits counts even when too large; any other label counts only if
    // parse_ipv4_number accepts it, as "0x1f" does and "0x1g" does not.
    if (std::all_of(last.begin(), last.end(), [](char ch) { return is_ascii_digit(ch); }))
        return true;
    return parse_ipv4_number(last).has_value();
}

std::optional<uint32_t> parse_ipv4(std::string_view in)
{
    std::array<uint64_t, 4> numbers {};
    std::size_t count = 0;
    if (!in.empty() && in.back() == '.')
        in.remove_suffix(1); // the caller never passes a lone "."
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = in.find('.', start);
        const std::string_view part
            = in.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // A fifth part fails here, before it is parsed.
        if (count == numbers.size())
            return std::nullopt;
        const auto number = parse_ipv4_number(part);
        if (!number)
            return std::nullopt;
        numbers[count++] = *number;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    // Every part but the last must fit in a byte.
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255)
            return std::nullopt;
    }
    const uint64_t last = numbers[count - 1];
    // With count parts, the last must be below 2^(8 * (5 - count)): for "127.1", count 2, the
    // limit is 2^24, and the address is (127 << 24) + 1, written 127.0.0.1.
    if (last >= (uint64_t {1} << (8 * (5 - count))))
        return std::nullopt;
    uint64_t address = last;
    for (std::size_t i = 0; i + 1 < count; ++i)
        address += numbers[i] << (8 * (3 - i));
    return static_cast<uint32_t>(address);
}

// Writes the four bytes, most significant first, in dotted decimal.
void serialize_ipv4(std::string& out, uint32_t address)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift != 0)
            out.push_back('.');
    }
}

using Ipv6Address = std::array<uint16_t, 8>;

std::optional<Ipv6Address> parse_ipv6(std::string_view in)
{
    Ipv6Address address {};
    std::size_t piece_index = 0;
    // The piece index where "::" stood; pieces read after it are moved to the end once parsing is
    // done.
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    auto at = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };

    // A leading ':' must start "::"; the increment stands for the empty piece, so compress becomes
    // 1.
    if (at(p) == ':') {
        if (at(p + 1) != ':')
            return std::nullopt;
        p += 2;
        ++piece_index;
        compress = piece_index;
    }
    while (at(p) != -1) {
        if (piece_index == 8)
            return std::nullopt;
        if (at(p) == ':') {
            if (compress)
                return std::nullopt;
            ++p;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // Reads at most four hex digits; a fifth digit is then neither ':' nor the end and fails
        // below.
        while (length < 4 && is_ascii_hex_digit(at(p))) {
            value = value * 0x10 + static_cast<unsigned>(hex_value(at(p)));
            ++p;
            ++length;
        }
        // A '.' means an embedded IPv4 address follows: the pointer steps back over the digits
        // just read so they are read again as decimal.
        if (at(p) == '.') {
            if (length == 0)
                return std::nullopt;
            p -= length;
            // The four IPv4 numbers fill two pieces, so they cannot start past index 6.
            if (piece_index > 6)
                return std::nullopt;
            int numbers_seen = 0;
            while (at(p) != -1) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4)
                        ++p;
                    else
                        return std::nullopt;
                }
                if (!is_ascii_digit(at(p)))
                    return std::nullopt;
                while (is_ascii_digit(at(p))) {
                    const auto number = static_cast<unsigned>(at(p) - '0');
                    // A number may not have a leading zero: "01" fails, while "0" alone is
                    // allowed.
                    if (!ipv4_piece)
                        ipv4_piece = number;
                    else if (*ipv4_piece == 0)
                        return std::nullopt;
                    else
                        ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255)
                        return std::nullopt;
                    ++p;
                }
                address[piece_index] = static_cast<uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece_index;
            }
            if (numbers_seen != 4)
                return std::nullopt;
            break;
        }
        // A single ':' must be followed by more input, so a trailing ':' fails.
        if (at(p) == ':') {
            ++p;
            if (at(p) == -1)
                return std::nullopt;
        } else if (at(p) != -1) {
            return std::nullopt;
        }
        address[piece_index] = static_cast<uint16_t>(value);
        ++piece_index;
    }
    // Without "::" exactly eight pieces are required. For "1::2", address[0] is 1, the second
    // colon sets compress to 2, and 2 goes to address[2], leaving piece_index 3; one swap moves it
    // to address[7], giving 1:0:0:0:0:0:0:2.
    if (compress) {
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return std::nullopt;
    }
    return address;
}

void serialize_ipv6(std::string& out, const Ipv6Address& address)
{
    // The first longest run of two or more zero pieces is written as "::".
    std::optional<std::size_t> compress;
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && address[j] == 0)
            ++j;
        // The strict > keeps the first of equal runs, while a longer later run wins:
        // 1:0:0:2:0:0:0:3 is written 1:0:0:2::3.
        if (j - i > best_length) {
            best_length = j - i;
            compress = i;
        }
        i = j;
    }
    out.push_back('[');
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0)
            continue;
        ignore_zero = false;
        if (compress == i) {
            // At index 0 no separator precedes, so both colons are written; an all-zero address
            // comes out as "[::]".
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        char digits[4];
        std::size_t n = 0;
        unsigned piece = address[i];
        // Hex digits come lowest first and are written in reverse without leading zeros: 0x0db8
        // gives "db8".
        do {
            digits[n++] = kLowerHexDigits[piece & 0xF];
            piece >>= 4;
        } while (piece != 0);
        while (n > 0)
            out.push_back(digits[--n]);
        if (i != 7)
            out.push_back(':');
    }
    out.push_back(']');
}

// The parts of a URL record, as the state machine builds them. The path is
// kept serialised: each segment preceded by "/", or the opaque path as is.
struct Record {
    std::string scheme;
    std::string username;
    std::string password;
    // None means no authority: build then writes no "//" and leaves the userinfo and host ranges
    // empty.
    HostKind host_kind = HostKind::None;
    std::string host;
    std::optional<uint16_t> port;
    bool opaque_path = false;
    std::string path;
    bool has_query = false;
    std::string query;
    bool has_fragment = false;
    std::string fragment;

    // Set only through set_scheme from the scheme text, and null for a non-special scheme.
    const SpecialScheme* special_scheme = nullptr;

    void set_scheme(std::string_view name)
    {
        scheme = name;
        special_scheme = find_special_scheme(scheme);
    }
    bool special() const { return special_scheme != nullptr; }
    bool is_file() const { return special_scheme && special_scheme->scheme == "file"; }
};

// With the path kept serialised, its segment count is its count of '/': "/a/b" has two and "" has
// none.
std::size_t path_segment_count(std::string_view path)
{
    return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
}

// The text between the first and second '/', such as "c:" for "/c:/x"; empty for an empty path.
std::string_view first_path_segment(std::string_view path)
{
    if (path.empty())
        return {};
    const std::size_t end = path.find('/', 1);
    return path.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
}

void shorten_path(Record& url)
{
    // A file path whose only segment is a normalized drive letter such as "c:" is not shortened,
    // so ".." does not climb above the drive.
    if (url.is_file() && path_segment_count(url.path) == 1
        && is_normalized_windows_drive_letter(first_path_segment(url.path)))
        return;
    // Drops the last segment with its '/': "/a/b" becomes "/a" and "/a" becomes "".
    const std::size_t slash = url.path.rfind('/');
    if (slash != std::string::npos)
        url.path.resize(slash);
}

enum class HostStatus { Ok, Failure };

HostStatus parse_opaque_host(std::string_view in, Record& url)
{
    // Every byte is checked before anything is written, so url.host is left as it was on failure.
    for (char ch : in) {
        if (is_forbidden_host_code_point(static_cast<unsigned char>(ch)))
            return HostStatus::Failure;
    }
    url.host.clear();
    percent_encode(url.host, in, k_c0_control_set);
    // Empty input gives an empty host rather than an opaque one.
    url.host_kind = url.host.empty() ? HostKind::Empty : HostKind::Opaque;
    return HostStatus::Ok;
}

// Whether a domain needs IDNA processing: a non-ASCII byte, or a label
// starting with "xn--". Any other domain maps to its ASCII lowercase.
bool needs_idna(std::string_view domain)
{
    std::size_t label_start = 0;
    // Runs one position past the end so the last label is checked like the others.
    for (std::size_t i = 0; i <= domain.size(); ++i) {
        if (i < domain.size() && static_cast<unsigned char>(domain[i]) >= 0x80)
            return true;
        if (i == domain.size() || domain[i] == '.') {
            const std::string_view label = domain.substr(label_start, i - label_start);
            if (label.size() >= 4 && ascii_iequals(label.substr(0, 4), "xn--"))
                return true;
            label_start = i + 1;
        }
    }
    return false;
}

// UTS #46 ToASCII with the URL Standard's settings: CheckBidi, CheckJoiners
// and nontransitional processing on; UseSTD3ASCIIRules, CheckHyphens and
// VerifyDnsLength off (ICU cannot turn the last two off, so their errors are
// ignored). Ill-formed UTF-8 is read as U+FFFD, which is disallowed.
std::optional<std::string> idna_to_ascii(std::string_view domain)
{
    // Opened on first use and shared by later calls; if opening fails it stays null and every
    // domain that needs IDNA fails.
    static const UIDNA* const idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* opened = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ
                | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
            &status);
        return U_SUCCESS(status) ? opened : nullptr;
    }();
    // Inputs longer than INT32_MAX / 4 bytes are refused before ICU's 32-bit length arguments are
    // formed.
    if (!idna || domain.size() > static_cast<std::size_t>(INT32_MAX / 4))
        return std::nullopt;
    constexpr uint32_t k_ignored_errors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG
        | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN
        | UIDNA_ERROR_HYPHEN_3_4;
    // Starts with four bytes per input byte plus slack; if ICU reports a longer result, the buffer
    // is resized to that length and the call is repeated.
    std::string result(domain.size() * 4 + 64, '\0');
    for (;;) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t length
            = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), result.data(),
                static_cast<int32_t>(result.size()), &info, &status);
        // The length check stops the loop from repeating when the reported length does not exceed
        // the buffer.
        if (status == U_BUFFER_OVERFLOW_ERROR && length > static_cast<int32_t>(result.size())) {
            result.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        // Hyphen, empty-label and length errors are masked out; any other error flag fails the
        // domain.
        if (U_FAILURE(status) || (info.errors & ~k_ignored_errors) != 0)
            return std::nullopt;
        result.resize(static_cast<std::size_t>(length));
        return result;
    }
}

// Domain to ASCII. ASCII domains with no "xn--" label are only lowercased,
// as IDNA processing would; the others go through IDNA.
std::optional<std::string> domain_to_ascii(std::string domain)
{
    if (needs_idna(domain)) {
        auto ascii = idna_to_ascii(domain);
        if (!ascii)
            return std::nullopt;
        domain = std::move(*ascii);
    } else {
        for (char& ch : domain)
            ch = ascii_lower(ch);
    }
    // An empty domain fails, whether the input was empty or IDNA produced nothing.
    if (domain.empty())
        return std::nullopt;
    // Checked after mapping, so a forbidden byte produced by percent-decoding, such as "%2F"
    // giving '/', also fails.
    for (char ch : domain) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(ch)))
            return std::nullopt;
    }
    return domain;
}

HostStatus parse_host(std::string_view in, Record& url)
{
    // Bracketed text is an IPv6 literal whatever the scheme; the brackets are removed before
    // parsing and written again by serialize_ipv6.
    if (!in.empty() && in.front() == '[') {
        if (in.size() < 2 || in.back() != ']')
            return HostStatus::Failure;
        const auto address = parse_ipv6(in.substr(1, in.size() - 2));
        if (!address)
            return HostStatus::Failure;
        url.host.clear();
        serialize_ipv6(url.host, *address);
        url.host_kind = HostKind::Ipv6;
        return HostStatus::Ok;
    }
    // A non-special scheme keeps its host opaque: no decoding, IDNA or IPv4 parsing.
    if (!url.special())
        return parse_opaque_host(in, url);
    // Special hosts are percent-decoded first, so "ex%61mple.com" maps to "example.com".
    auto ascii_domain = domain_to_ascii(percent_decode(in));
    if (!ascii_domain)
        return HostStatus::Failure;
    if (ends_in_a_number(*ascii_domain)) {
        const auto address = parse_ipv4(*ascii_domain);
        if (!address)
            return HostStatus::Failure;
        url.host.clear();
        serialize_ipv4(url.host, *address);
        url.host_kind = HostKind::Ipv4;
        return HostStatus::Ok;
    }
    url.host = std::move(*ascii_domain);
    url.host_kind = HostKind::Domain;
    return HostStatus::Ok;
}

enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

// What at() returns outside the input; no byte value 0 to 255 can equal it.
constexpr int k_eof = -1;

// Bytes 0x00 to 0x20 are trimmed from both ends of the input.
bool is_c0_control_or_space(char ch)
{
    return static_cast<unsigned char>(ch) <= 0x20;
}

bool is_tab_or_newline(char ch)
{
    return ch == '\t' || ch == '\n' || ch == '\r';
}

} // namespace

// The basic URL parser's state machine. Url's friend, so it can read a base
// URL's components and set a new URL's offsets.
class UrlParser {
public:
    static std::optional<Url> parse(std::string_view input, const Url* base);

private:
    UrlParser(std::string_view input, const Url* base)
        : m_input(input)
        , m_base(base)
    {
    }

    std::optional<Url> run();

    // Indexes outside the input, including -1 after a step back from 0, read as k_eof.
    int at(std::ptrdiff_t i) const
    {
        return i >= 0 && static_cast<std::size_t>(i) < m_input.size()
            ? static_cast<unsigned char>(m_input[static_cast<std::size_t>(i)])
            : k_eof;
    }
    // The input after the pointer's character; empty at or past the last byte.
    std::string_view remaining() const
    {
        const auto next = static_cast<std::size_t>(m_pointer + 1);
        return next < m_input.size() ? m_input.substr(next) : std::string_view {};
    }
    std::string_view from_pointer() const { return m_input.substr(static_cast<std::size_t>(m_pointer)); }
    // Index of the first of `stops` after the pointer, or the input's end. The
    // character at the pointer is taken as part of the run whatever it is.
    std::ptrdiff_t find_stop(std::string_view stops) const
    {
        const std::size_t found = m_input.find_first_of(stops, static_cast<std::size_t>(m_pointer) + 1);
        return static_cast<std::ptrdiff_t>(found == std::string_view::npos ? m_input.size() : found);
    }
    // The bytes from begin up to, not including, end.
    std::string_view input_range(std::ptrdiff_t begin, std::ptrdiff_t end) const
    {
        return m_input.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
    }

    void copy_base_authority();
    void copy_base_path_and_query();
    static std::optional<Url> build(const Record& url);

    static std::string_view scheme_of(const Url& url) { return url.scheme(); }
    static std::string_view path_of(const Url& url)
    {
        return std::string_view(url.m_href).substr(url.m_path_begin, url.path_end() - url.m_path_begin);
    }
    static std::string_view query_of(const Url& url)
    {
        if (!url.m_has_query)
            return {};
        const uint32_t end
            = url.m_has_fragment ? url.m_fragment_begin : static_cast<uint32_t>(url.m_href.size());
        // Skips the '?' at m_query_begin; the query then runs to the '#' or the end of href.
        return std::string_view(url.m_href).substr(url.m_query_begin + 1, end - url.m_query_begin - 1);
    }

    std::string_view m_input;
    const Url* m_base;
    // Signed so it can sit at -1 and be brought to 0 by the loop's ++p.
    std::ptrdiff_t m_pointer = 0;
    Record m_url;
};

void UrlParser::copy_base_authority()
{
    const Url& base = *m_base;
    const std::string& href = base.m_href;
    // Each component is sliced from the base's href by its offsets; the host slice stops at
    // m_host_end, so the port comes only from m_port.
    m_url.username.assign(href, base.m_username_begin, base.m_username_end - base.m_username_begin);
    m_url.password.assign(href, base.m_password_begin, base.m_password_end - base.m_password_begin);
    m_url.host_kind = base.m_host_kind;
    m_url.host.assign(href, base.m_host_begin, base.m_host_end - base.m_host_begin);
    m_url.port = base.m_port;
}

void UrlParser::copy_base_path_and_query()
{
    // The query is copied without its '?', and has_query records whether the base had one.
    m_url.path = path_of(*m_base);
    m_url.has_query = m_base->m_has_query;
    m_url.query = query_of(*m_base);
}

std::optional<Url> UrlParser::parse(std::string_view input, const Url* base)
{
    // Only the view is trimmed; it still points into the caller's input.
    while (!input.empty() && is_c0_control_or_space(input.front()))
        input.remove_prefix(1);
    while (!input.empty() && is_c0_control_or_space(input.back()))
        input.remove_suffix(1);
    // Tabs and newlines are dropped anywhere; copy only when there are some.
    if (std::any_of(input.begin(), input.end(), is_tab_or_newline)) {
        std::string cleaned;
        cleaned.reserve(input.size());
        for (char ch : input) {
            if (!is_tab_or_newline(ch))
                cleaned.push_back(ch);
        }
        // The parser holds a view of cleaned, which lives until run() returns, and build copies
        // every part into the Url's own href.
        return UrlParser(cleaned, base).run();
    }
    return UrlParser(input, base).run();
}

// p moves one position per iteration. A state that wants the current character handled by another
// state steps p back first, and bulk states jump p to just before the next stop. The end of input
// is seen as k_eof by each state that steps back there, and the loop stops once an iteration
// leaves p at or past the end.
std::optional<Url> UrlParser::run()
{
    State state = State::SchemeStart;
    std::string buffer;
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;
    const Url* base = m_base;
    // p aliases m_pointer, so at(), remaining() and find_stop() see every move.
    std::ptrdiff_t& p = m_pointer;

    for (;; ++p) {
        const int c = at(p);
        switch (state) {
        case State::SchemeStart:
            if (is_ascii_alpha(c)) {
                buffer.push_back(ascii_lower(static_cast<char>(c)));
                state = State::Scheme;
            } else {
                state = State::NoScheme;
                // Steps back so NoScheme sees this same character.
                --p;
            }
            break;

        case State::Scheme:
            if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
                buffer.push_back(ascii_lower(static_cast<char>(c)));
            } else if (c == ':') {
                // buffer holds the scheme lowercased as it was read.
                m_url.set_scheme(buffer);
                buffer.clear();
                if (m_url.is_file()) {
                    state = State::File;
                } else if (m_url.special() && base && scheme_of(*base) == m_url.scheme) {
                    state = State::SpecialRelativeOrAuthority;
                } else if (m_url.special()) {
                    state = State::SpecialAuthoritySlashes;
                } else if (!remaining().empty() && remaining().front() == '/') {
                    state = State::PathOrAuthority;
                    ++p;
                } else {
                    // Anything else, such as "mailto:x", has an opaque path.
                    m_url.opaque_path = true;
                    state = State::OpaquePath;
                }
            } else {
                buffer.clear();
                state = State::NoScheme;
                // No valid scheme: the parse restarts from the start of the input, as p = -1
                // becomes 0 at the loop's ++p.
                p = -1;
            }
            break;

        case State::NoScheme:
            // Without a base, or with an opaque-path base and anything but a fragment, the input
            // cannot be resolved.
            if (!base || (base->has_opaque_path() && c != '#'))
                return std::nullopt;
            if (base->has_opaque_path()) {
                m_url.set_scheme(scheme_of(*base));
                m_url.opaque_path = true;
                // "#x" against an opaque-path base keeps the base's scheme, path and query and
                // replaces only the fragment.
                copy_base_path_and_query();
                m_url.has_fragment = true;
                state = State::Fragment;
            } else if (scheme_of(*base) != "file") {
                state = State::Relative;
                --p;
            } else {
                state = State::File;
                --p;
            }
            break;

        case State::SpecialRelativeOrAuthority:
            // Both slashes of "//" must be there for an authority; otherwise the input is read
            // relative to the base.
            if (c == '/' && !remaining().empty() && remaining().front() == '/') {
                state = State::SpecialAuthorityIgnoreSlashes;
                ++p;
            } else {
                state = State::Relative;
                --p;
            }
            break;

        case State::PathOrAuthority:
            if (c == '/') {
                state = State::Authority;
            } else {
                state = State::Path;
                --p;
            }
            break;

        case State::Relative:
            // A '/', or '\' for special schemes, means the base's authority may be replaced.
            m_url.set_scheme(scheme_of(*base));
            if (c == '/' || (m_url.special() && c == '\\')) {
                state = State::RelativeSlash;
            } else {
                copy_base_authority();
                copy_base_path_and_query();
                if (c == '?') {
                    m_url.has_query = true;
                    m_url.query.clear();
                    state = State::Query;
                } else if (c == '#') {
                    m_url.has_fragment = true;
                    state = State::Fragment;
                } else if (c != k_eof) {
                    m_url.has_query = false;
                    m_url.query.clear();
                    shorten_path(m_url);
                    state = State::Path;
                    --p;
                }
            }
            break;

        case State::RelativeSlash:
            // For special schemes a second slash of either kind means an authority follows; a
            // single slash keeps the base's authority and starts an absolute path.
            if (m_url.special() && (c == '/' || c == '\\')) {
                state = State::SpecialAuthorityIgnoreSlashes;
            } else if (c == '/') {
                state = State::Authority;
            } else {
                copy_base_authority();
                state = State::Path;
                --p;
            }
            break;

        case State::SpecialAuthoritySlashes:
            if (c == '/' && !remaining().empty() && remaining().front() == '/') {
                state = State::SpecialAuthorityIgnoreSlashes;
                ++p;
            } else {
                state = State::SpecialAuthorityIgnoreSlashes;
                --p;
            }
            break;

        case State::SpecialAuthorityIgnoreSlashes:
            if (c != '/' && c != '\\') {
                state = State::Authority;
                --p;
            }
            break;

        case State::Authority:
            if (c == '@') {
                // An earlier '@' is kept as "%40" in whichever part is being built, so the last
                // '@' ends the userinfo: "a@b@c" gives username "a%40b" and host "c".
                std::string& first = password_token_seen ? m_url.password : m_url.username;
                if (at_sign_seen)
                    first += "%40";
                at_sign_seen = true;
                std::string_view rest = buffer;
                if (!password_token_seen) {
                    // The first ':' splits username from password; later colons stay in the
                    // password, escaped by k_userinfo_set, so "u:p:q" gives password "p%3Aq".
                    const std::size_t colon = rest.find(':');
                    percent_encode(m_url.username, rest.substr(0, colon), k_userinfo_set);
                    if (colon != std::string_view::npos) {
                        password_token_seen = true;
                        rest.remove_prefix(colon + 1);
                    } else {
                        rest = {};
                    }
                }
                percent_encode(m_url.password, rest, k_userinfo_set);
                buffer.clear();
            } else if (c == k_eof || c == '/' || c == '?' || c == '#' || (m_url.special() && c == '\\')) {
                if (at_sign_seen && buffer.empty())
                    return std::nullopt;
                // Rewinds p to one before the buffered text, which holds only what followed the
                // last '@', so the loop's ++p lets Host read it again from its start.
                p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                buffer.clear();
                state = State::Host;
            } else {
                // Copies the run up to the next stop in one step and leaves p on its last byte.
                const std::ptrdiff_t end = find_stop(m_url.special() ? "@/?#\\" : "@/?#");
                buffer += input_range(p, end);
                p = end - 1;
            }
            break;

        case State::Host:
            // A ':' outside brackets ends the host and starts the port, so the colons in "[::1]"
            // do not.
            if (c == ':' && !inside_brackets) {
                if (buffer.empty())
                    return std::nullopt;
                if (parse_host(buffer, m_url) != HostStatus::Ok)
                    return std::nullopt;
                buffer.clear();
                state = State::Port;
            } else if (c == k_eof || c == '/' || c == '?' || c == '#' || (m_url.special() && c == '\\')) {
                --p;
                if (m_url.special() && buffer.empty())
                    return std::nullopt;
                if (parse_host(buffer, m_url) != HostStatus::Ok)
                    return std::nullopt;
                buffer.clear();
                state = State::PathStart;
            } else if (c == '[' || c == ']') {
                // Tracks whether the pointer is inside "[...]"; the bracket itself stays in the
                // buffer for parse_host.
                inside_brackets = c == '[';
                buffer.push_back(static_cast<char>(c));
            } else {
                const std::ptrdiff_t end = find_stop(m_url.special() ? ":/?#\\[]" : ":/?#[]");
                buffer += input_range(p, end);
                p = end - 1;
            }
            break;

        case State::Port:
            if (is_ascii_digit(c)) {
                buffer.push_back(static_cast<char>(c));
            } else if (c == k_eof || c == '/' || c == '?' || c == '#' || (m_url.special() && c == '\\')) {
                if (!buffer.empty()) {
                    // Leading zeros are skipped before the length check, so "0008080" is port
                    // 8080, while six significant digits fail; all zeros leave the digits empty,
                    // and from_chars then leaves port at 0.
                    const std::size_t first_digit = std::min(buffer.find_first_not_of('0'), buffer.size());
                    unsigned port = 0;
                    const std::string_view digits = std::string_view(buffer).substr(first_digit);
                    if (digits.size() > 5)
                        return std::nullopt;
                    std::from_chars(digits.data(), digits.data() + digits.size(), port);
                    if (port > 65535)
                        return std::nullopt;
                    if (m_url.special() && m_url.special_scheme->default_port == static_cast<uint16_t>(port))
                        m_url.port.reset();
                    else
                        m_url.port = static_cast<uint16_t>(port);
                    buffer.clear();
                }
                state = State::PathStart;
                --p;
            } else {
                // Any other character, as in "h:8a", fails the parse.
                return std::nullopt;
            }
            break;

        case State::File:
            m_url.set_scheme("file");
            // File parsing starts from an empty host, which later states may replace.
            m_url.host_kind = HostKind::Empty;
            m_url.host.clear();
            if (c == '/' || c == '\\') {
                state = State::FileSlash;
            } else if (base && scheme_of(*base) == "file") {
                m_url.host_kind = base->m_host_kind;
                m_url.host = base->hostname();
                copy_base_path_and_query();
                if (c == '?') {
                    m_url.has_query = true;
                    m_url.query.clear();
                    state = State::Query;
                } else if (c == '#') {
                    m_url.has_fragment = true;
                    state = State::Fragment;
                } else if (c != k_eof) {
                    m_url.has_query = false;
                    m_url.query.clear();
                    // A relative input starting with a drive letter replaces the whole base path
                    // rather than only its last segment.
                    if (!starts_with_windows_drive_letter(from_pointer()))
                        shorten_path(m_url);
                    else
                        m_url.path.clear();
                    state = State::Path;
                    --p;
                }
            } else {
                state = State::Path;
                --p;
            }
            break;

        case State::FileSlash:
            if (c == '/' || c == '\\') {
                state = State::FileHost;
            } else {
                if (base && scheme_of(*base) == "file") {
                    m_url.host_kind = base->m_host_kind;
                    m_url.host = base->hostname();
                    const std::string_view base_first = first_path_segment(path_of(*base));
                    if (!starts_with_windows_drive_letter(from_pointer())
                        && is_normalized_windows_drive_letter(base_first)) {
                        m_url.path.push_back('/');
                        m_url.path += base_first;
                    }
                }
                state = State::Path;
                --p;
            }
            break;

        case State::FileHost:
            if (c == k_eof || c == '/' || c == '\\' || c == '?' || c == '#') {
                --p;
                if (is_windows_drive_letter(buffer)) {
                    // Kept in the buffer: it becomes the first path segment.
                    state = State::Path;
                } else if (buffer.empty()) {
                    m_url.host_kind = HostKind::Empty;
                    m_url.host.clear();
                    state = State::PathStart;
                } else {
                    if (parse_host(buffer, m_url) != HostStatus::Ok)
                        return std::nullopt;
                    if (m_url.host == "localhost") {
                        m_url.host.clear();
                        m_url.host_kind = HostKind::Empty;
                    }
                    buffer.clear();
                    state = State::PathStart;
                }
            } else {
                buffer.push_back(static_cast<char>(c));
            }
            break;

        case State::PathStart:
            if (m_url.special()) {
                state = State::Path;
                if (c != '/' && c != '\\')
                    --p;
            } else if (c == '?') {
                m_url.has_query = true;
                state = State::Query;
            } else if (c == '#') {
                m_url.has_fragment = true;
                state = State::Fragment;
            } else if (c != k_eof) {
                state = State::Path;
                if (c != '/')
                    --p;
            }
            break;

        case State::Path: {
            const bool slash = c == '/' || (m_url.special() && c == '\\');
            if (c == k_eof || slash || c == '?' || c == '#') {
                // ".." removes the previous segment, and as the last segment it leaves a trailing
                // '/': "/a/b/.." gives "/a/".
                if (is_double_dot_segment(buffer)) {
                    shorten_path(m_url);
                    if (!slash)
                        m_url.path.push_back('/');
                } else if (is_single_dot_segment(buffer) && !slash) {
                    m_url.path.push_back('/');
                } else if (!is_single_dot_segment(buffer)) {
                    // The first segment of a file path written "c|" is stored as "c:".
                    if (m_url.is_file() && m_url.path.empty() && is_windows_drive_letter(buffer))
                        buffer[1] = ':';
                    m_url.path.push_back('/');
                    m_url.path += buffer;
                }
                buffer.clear();
                if (c == '?') {
                    m_url.has_query = true;
                    state = State::Query;
                } else if (c == '#') {
                    m_url.has_fragment = true;
                    state = State::Fragment;
                }
            } else {
                // The rest of this segment in one go.
                const std::ptrdiff_t end = find_stop(m_url.special() ? "/\\?#" : "/?#");
                // The run is escaped straight into buffer, so the dot-segment checks above see
                // escaped text, which is why they also accept the "%2e" forms.
                percent_encode(buffer, input_range(p, end), k_path_set);
                p = end - 1;
            }
            break;
        }

        case State::OpaquePath:
            if (c == '?') {
                m_url.has_query = true;
                state = State::Query;
            } else if (c == '#') {
                m_url.has_fragment = true;
                state = State::Fragment;
            } else if (c == ' ') {
                // A space before the query or fragment would be lost to trimming
                // when the URL is parsed again, so it is escaped there.
                const std::string_view rest = remaining();
                if (!rest.empty() && (rest.front() == '?' || rest.front() == '#'))
                    m_url.path += "%20";
                else
                    m_url.path.push_back(' ');
            } else if (c != k_eof) {
                // Copies up to the next '?', '#' or space, escaping only C0 controls, 0x7F and
                // non-ASCII bytes.
                const std::ptrdiff_t end = find_stop("?# ");
                percent_encode(m_url.path, input_range(p, end), k_c0_control_set);
                p = end - 1;
            }
            break;

        case State::Query:
            if (c == '#' || c == k_eof) {
                // Reached only at the end of the run taken below (or at once).
                if (c == '#') {
                    m_url.has_fragment = true;
                    state = State::Fragment;
                }
            } else {
                const std::ptrdiff_t end = find_stop("#");
                // Special schemes also escape the apostrophe in the query.
                percent_encode(
                    m_url.query, input_range(p, end), m_url.special() ? k_special_query_set : k_query_set);
                p = end - 1;
            }
            break;

        case State::Fragment:
            if (c != k_eof) {
                // The fragment takes everything to the end in one step, further '#' included.
                percent_encode(m_url.fragment, input_range(p, static_cast<std::ptrdiff_t>(m_input.size())),
                    k_fragment_set);
                p = static_cast<std::ptrdiff_t>(m_input.size()) - 1;
            }
            break;
        }
        // A step back at k_eof leaves p below the end, so the loop goes on and the next state also
        // sees the end.
        if (p >= 0 && static_cast<std::size_t>(p) >= m_input.size())
            break;
    }
    return build(m_url);
}

std::optional<Url> UrlParser::build(const Record& url)
{
    // The 16 spare bytes cover the separators "//", ':', '@', '?', '#', the "/." prefix and up to
    // five port digits.
    const std::size_t size = url.scheme.size() + url.username.size() + url.password.size() + url.host.size()
        + url.path.size() + url.query.size() + url.fragment.size() + 16;
    // Component offsets are 32-bit.
    if (size > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    Url result;
    std::string& href = result.m_href;
    href.reserve(size);
    href += url.scheme;
    result.m_scheme_end = static_cast<uint32_t>(href.size());
    href.push_back(':');
    auto here = [&href] { return static_cast<uint32_t>(href.size()); };
    if (url.host_kind != HostKind::None) {
        href += "//";
        result.m_username_begin = here();
        href += url.username;
        result.m_username_end = here();
        // An absent password gets an empty range right after the username.
        result.m_password_begin = result.m_password_end = here();
        if (!url.password.empty()) {
            href.push_back(':');
            result.m_password_begin = here();
            href += url.password;
            result.m_password_end = here();
        }
        // The '@' is written only when there is userinfo.
        if (!url.username.empty() || !url.password.empty())
            href.push_back('@');
        result.m_host_begin = here();
        href += url.host;
        result.m_host_end = here();
        // The port is written after m_host_end, so hostname() excludes it while host() includes
        // it.
        if (url.port) {
            href.push_back(':');
            href += std::to_string(*url.port);
        }
    } else {
        result.m_username_begin = result.m_username_end = here();
        result.m_password_begin = result.m_password_end = here();
        result.m_host_begin = result.m_host_end = here();
        // Keeps a path that starts with an empty segment from reading as an authority.
        if (!url.opaque_path && url.path.size() >= 2 && url.path[0] == '/' && url.path[1] == '/')
            href += "/.";
    }
    result.m_path_begin = here();
    href += url.path;
    // m_query_begin sits on the '?' when there is a query, and otherwise equals the fragment start
    // or the end of href.
    result.m_query_begin = here();
    if (url.has_query) {
        href.push_back('?');
        href += url.query;
    }
    result.m_fragment_begin = here();
    if (url.has_fragment) {
        href.push_back('#');
        href += url.fragment;
    }
    result.m_port = url.port;
    result.m_host_kind = url.host_kind;
    result.m_opaque_path = url.opaque_path;
    result.m_has_query = url.has_query;
    result.m_has_fragment = url.has_fragment;
    return result;
}

std::optional<Url> Url::parse(std::string_view input, const Url* base)
{
    // Bounds the work; escaping at most triples the input.
    if (input.size() > std::numeric_limits<uint32_t>::max() / 4)
        return std::nullopt;
    return UrlParser::parse(input, base);
}

uint32_t Url::path_end() const
{
    // The path ends where the '?' or '#' begins, else at the end of href.
    if (m_has_query)
        return m_query_begin;
    if (m_has_fragment)
        return m_fragment_begin;
    return static_cast<uint32_t>(m_href.size());
}

std::string Url::protocol() const
{
    // Includes the ':' after the scheme, as in "https:".
    return m_href.substr(0, m_scheme_end + 1);
}

std::string Url::username() const
{
    return m_href.substr(m_username_begin, m_username_end - m_username_begin);
}

std::string Url::password() const
{
    return m_href.substr(m_password_begin, m_password_end - m_password_begin);
}

std::string Url::host() const
{
    // Runs to the path start, so a port is included as ":port".
    if (m_host_kind == HostKind::None)
        return {};
    // The port, when present, directly follows the host.
    return m_href.substr(m_host_begin, m_path_begin - m_host_begin);
}

std::string Url::hostname() const
{
    return m_href.substr(m_host_begin, m_host_end - m_host_begin);
}

std::string Url::port() const
{
    return m_port ? std::to_string(*m_port) : std::string {};
}

std::string Url::pathname() const
{
    return m_href.substr(m_path_begin, path_end() - m_path_begin);
}

std::string Url::search() const
{
    const uint32_t end = m_has_fragment ? m_fragment_begin : static_cast<uint32_t>(m_href.size());
    // A query that is only "?" gives an empty string, as no query does; hash() treats a lone "#"
    // the same way.
    if (!m_has_query || end - m_query_begin <= 1)
        return {};
    return m_href.substr(m_query_begin, end - m_query_begin);
}

std::string Url::hash() const
{
    if (!m_has_fragment || m_href.size() - m_fragment_begin <= 1)
        return {};
    return m_href.substr(m_fragment_begin);
}

std::string Url::origin() const
{
    const std::string_view own_scheme = scheme();
    // A blob URL takes the origin of the URL in its path, but only when that URL is http or https.
    if (own_scheme == "blob") {
        const auto inner = parse(pathname());
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https"))
            return inner->origin();
        return "null";
    }
    // file and non-special schemes give the opaque origin, written "null".
    if (!is_special() || own_scheme == "file")
        return "null";
    std::string result(own_scheme);
    result += "://";
    result += host();
    return result;
}

std::string_view Url::scheme() const
{
    return std::string_view(m_href).substr(0, m_scheme_end);
}

std::optional<std::string_view> Url::domain() const
{
    // IPv4, IPv6, empty and absent hosts give nullopt; domains and opaque hosts give their text.
    if (m_host_kind != HostKind::Domain && m_host_kind != HostKind::Opaque)
        return std::nullopt;
    return std::string_view(m_href).substr(m_host_begin, m_host_end - m_host_begin);
}

std::optional<uint16_t> Url::port_or_default() const
{
    if (m_port)
        return m_port;
    // Falls back to the scheme's default, which file and non-special schemes lack.
    return default_port_for_scheme(scheme());
}

bool Url::is_special() const
{
    return find_special_scheme(scheme()) != nullptr;
}

std::optional<uint16_t> default_port_for_scheme(std::string_view scheme)
{
    const auto* entry = find_special_scheme(scheme);
    return entry ? entry->default_port : std::nullopt;
}

} // namespace tw
