/*
 * Parses and prints Semantic Versioning strings. parse_semver splits off the build part at the
 * first '+', then the pre-release part at the first '-' of what remains, and requires exactly
 * three dot-separated core numbers. parse_number and parse_identifiers check each piece, and
 * version_error builds every failure message around the whole input. to_string rebuilds the text
 * from the parsed fields.
 */
#include "support/semver.h"

#include <algorithm>
#include <limits>

namespace tw {

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), is_digit);
}

Error version_error(std::string_view text, std::string_view why)
{
    return make_error("invalid semantic version \"" + std::string(text) + "\": " + std::string(why));
}

Result<uint64_t> parse_number(std::string_view full, std::string_view part, std::string_view name)
{
    // The empty check catches the middle part of "1..0", which all_of alone would accept.
    if (part.empty() || !all_digits(part))
        return version_error(full, std::string(name) + " is not a number");
    if (part.size() > 1 && part.front() == '0')
        return version_error(full, std::string(name) + " has a leading zero");
    uint64_t value = 0;
    for (char c : part) {
        auto digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying so value * 10 + digit cannot wrap: with value
        // 1844674407370955161 and digit 6, (max - 6) / 10 is 1844674407370955160, so the number is
        // refused, while digit 5 passes and gives the maximum.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            return version_error(full, std::string(name) + " is too large");
        value = value * 10 + digit;
    }
    return value;
}

enum class IdentifierRule { PreRelease, Build };

Result<std::vector<std::string>> parse_identifiers(
    std::string_view full, std::string_view part, IdentifierRule rule)
{
    const char* what = rule == IdentifierRule::PreRelease ? "pre-release" : "build metadata";
    std::vector<std::string> identifiers;
    size_t start = 0;
    while (true) {
        size_t dot = part.find('.', start);
        // A trailing or doubled dot leaves an empty id here, so "1.0.0-a." fails below.
        std::string_view id = part.substr(start, dot == std::string_view::npos ? part.npos : dot - start);
        if (id.empty())
            return version_error(full, std::string("empty ") + what + " identifier");
        if (!std::all_of(id.begin(), id.end(), is_identifier_char))
            return version_error(full, std::string("invalid character in ") + what + " identifier");
        // Numeric pre-release identifiers take part in precedence, so their form is fixed;
        // build metadata is opaque and may keep leading zeros.
        if (rule == IdentifierRule::PreRelease && id.size() > 1 && id.front() == '0' && all_digits(id))
            return version_error(full, "numeric pre-release identifier has a leading zero");
        identifiers.emplace_back(id);
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return identifiers;
}

} // namespace

std::string SemVer::to_string() const
{
    std::string text = std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
    auto append = [&text](char lead, const std::vector<std::string>& ids) {
        for (size_t i = 0; i < ids.size(); ++i) {
            // The first identifier gets the lead character and each later one a dot.
            text += i == 0 ? lead : '.';
            text += ids[i];
        }
    };
    append('-', pre_release);
    append('+', build);
    return text;
}

Result<SemVer> parse_semver(std::string_view text)
{
    std::string_view rest = text;
    std::string_view build_part;
    bool has_build = false;
    // The build part is cut off first, so a '-' inside it stays there: "1.0.0+a-b" has build "a-b"
    // and no pre-release.
    if (size_t plus = rest.find('+'); plus != std::string_view::npos) {
        build_part = rest.substr(plus + 1);
        rest = rest.substr(0, plus);
        has_build = true;
    }
    std::string_view pre_part;
    bool has_pre = false;
    // The first '-' starts the pre-release and later hyphens stay in it: "1.0.0-rc-1" gives the
    // one identifier "rc-1".
    if (size_t dash = rest.find('-'); dash != std::string_view::npos) {
        pre_part = rest.substr(dash + 1);
        rest = rest.substr(0, dash);
        has_pre = true;
    }

    std::string_view core[3];
    for (size_t i = 0; i < 3; ++i) {
        size_t dot = rest.find('.');
        if (i < 2) {
            if (dot == std::string_view::npos)
                return version_error(text, "expected major.minor.patch");
            core[i] = rest.substr(0, dot);
            rest = rest.substr(dot + 1);
        } else {
            if (dot != std::string_view::npos)
                return version_error(text, "expected major.minor.patch");
            core[i] = rest;
        }
    }

    SemVer version;
    static constexpr const char* names[3] = {"major version", "minor version", "patch version"};
    // Indexed like names, so each number's error text names the right field.
    uint64_t* fields[3] = {&version.major, &version.minor, &version.patch};
    for (size_t i = 0; i < 3; ++i) {
        auto number = parse_number(text, core[i], names[i]);
        if (!number)
            return number.error();
        *fields[i] = *number;
    }
    // has_pre decides rather than an empty pre_part, so "1.0.0-" reaches parse_identifiers and
    // fails as an empty identifier.
    if (has_pre) {
        auto ids = parse_identifiers(text, pre_part, IdentifierRule::PreRelease);
        if (!ids)
            return ids.error();
        version.pre_release = std::move(ids.value());
    }
    if (has_build) {
        auto ids = parse_identifiers(text, build_part, IdentifierRule::Build);
        if (!ids)
            return ids.error();
        version.build = std::move(ids.value());
    }
    return version;
}

} // namespace tw
