#pragma once

#include "support/result.h"
#include "support/url.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// WHATWG URL Pattern, compiled from the constructor-string form without a base
// URL ("https://*.example.com/app/*"). Components left out of the string match
// anything, as the standard says; a default port ("https://host:443") is
// dropped; fixed text is canonicalised the way the standard canonicalises it.
//
// Supported: fixed text, "\" escapes, named groups ":name" (one segment:
// no "." in the hostname, no "/" in a special pathname, anything elsewhere),
// "*" wildcards, and "{...}" groups without a modifier. Matching is
// case-sensitive (the constructor string has no options).
//
// Not supported, refused by compile() with an error: regular-expression groups
// "(...)" (including ":name(...)"), modifiers "?", "+" and "*" after a group or
// wildcard, a base URL (so the string must name a protocol), and fixed text that
// the standard canonicalises through parser quirks (":", "/", "?", "#", "\", "@"
// inside a hostname; "?" or "#" inside an opaque pathname; anything but digits
// in a port), group names with non-ASCII characters, and hostnames that need
// IDNA processing (the URL parser does not support them).
namespace tw {

namespace url_pattern_detail {

// The standard's components, in its order.
enum class Component : std::size_t {
    Protocol,
    Username,
    Password,
    Hostname,
    Port,
    Pathname,
    Search,
    Hash,
};
inline constexpr std::size_t kComponentCount = 8;

// A piece of a compiled component.
enum class PartKind { FixedText, SegmentWildcard, FullWildcard };
struct Part {
    PartKind kind = PartKind::FixedText;
    std::string text; // fixed text, or the prefix of a wildcard
    std::string suffix; // after a wildcard
};
struct CompiledComponent {
    std::vector<Part> parts;
    char delimiter = '\0'; // a segment wildcard stops before it; '\0' for none
};

} // namespace url_pattern_detail

class UrlPattern {
public:
    static Result<UrlPattern> compile(std::string_view pattern_text);

    bool matches(const Url& url) const;

private:
    using Component = url_pattern_detail::Component;
    using CompiledComponent = url_pattern_detail::CompiledComponent;

    std::array<CompiledComponent, url_pattern_detail::kComponentCount> m_components;

    const CompiledComponent& component(Component which) const
    {
        return m_components[static_cast<std::size_t>(which)];
    }
};

} // namespace tw
