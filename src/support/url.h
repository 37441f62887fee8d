#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// WHATWG URL parsing and serialisation.
//
// Not supported (parse() returns nullopt for such input, never a wrong URL):
// hosts that need IDNA processing (non-ASCII domain names or "xn--" labels
// that would have to be validated).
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
    // The host when it is a domain (not an IP address, opaque or empty host).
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
    uint32_t m_query_begin = 0; // index of '?' or npos-like sentinel
    uint32_t m_fragment_begin = 0; // index of '#' or sentinel
    std::optional<uint16_t> m_port;
    HostKind m_host_kind = HostKind::None;
    bool m_opaque_path = false;
    bool m_has_query = false;
    bool m_has_fragment = false;

    friend class UrlParser;
};

// Default port of a special scheme, if it has one.
std::optional<uint16_t> default_port_for_scheme(std::string_view scheme);

} // namespace tw
