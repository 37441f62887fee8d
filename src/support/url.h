#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// WHATWG URL parsing and serialisation (the basic URL parser, without state
// overrides, and the API's getters). Input is UTF-8; ill-formed sequences stand
// for U+FFFD, as they would after decoding.
//
// Not supported (parse() returns nullopt for such input, never a wrong URL):
// - hosts of special URLs that would need IDNA processing: a host that, after
//   percent-decoding, holds a non-ASCII byte or has a dot-separated label
//   starting with "xn--" (in any case);
// - input longer than about 1 GiB (component offsets are 32-bit).
namespace tw {

enum class HostKind { None, Domain, Ipv4, Ipv6, Opaque, Empty };

class Url {
public:
    // Parses `input` against an optional base; nullopt on failure.
    static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

    // Serialisation (the href).
    const std::string& href() const { return m_href; }

    // Getters of the URL Standard's API, with the API's formatting.
    std::string protocol() const; // "https:"
    std::string username() const;
    std::string password() const;
    std::string host() const; // hostname plus ":" port when a port is set
    std::string hostname() const; // IPv6 in brackets
    std::string port() const; // "" when absent
    std::string pathname() const;
    std::string search() const; // "" or "?..."
    std::string hash() const; // "" or "#..."
    std::string origin() const; // ASCII serialisation, or "null" for an opaque origin

    // Components of the URL record.
    std::string_view scheme() const; // without ":"
    HostKind host_kind() const { return m_host_kind; }
    bool has_host() const { return m_host_kind != HostKind::None; }
    // The host when it names a domain: a domain of a special URL or the opaque
    // host of a non-special one ("appcontent://localhost" has the domain
    // "localhost"); never an IP address or an empty host.
    std::optional<std::string_view> domain() const;
    std::optional<uint16_t> port_number() const { return m_port; }
    std::optional<uint16_t> port_or_default() const;
    bool has_opaque_path() const { return m_opaque_path; }
    bool is_special() const;

    bool operator==(const Url& other) const { return m_href == other.m_href; }

private:
    std::string m_href;
    // Offsets into m_href of each component.
    uint32_t m_scheme_end = 0; // index of ':'
    uint32_t m_username_begin = 0, m_username_end = 0;
    uint32_t m_password_begin = 0, m_password_end = 0;
    uint32_t m_host_begin = 0, m_host_end = 0;
    uint32_t m_path_begin = 0;
    // Index of '?' / '#', or where it would be when there is no query / fragment.
    uint32_t m_query_begin = 0;
    uint32_t m_fragment_begin = 0;
    std::optional<uint16_t> m_port;
    HostKind m_host_kind = HostKind::None;
    bool m_opaque_path = false;
    bool m_has_query = false;
    bool m_has_fragment = false;

    uint32_t path_end() const;

    friend class UrlParser;
};

// Default port of a special scheme, if it has one.
std::optional<uint16_t> default_port_for_scheme(std::string_view scheme);

} // namespace tw
