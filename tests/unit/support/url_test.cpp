#include "support/url.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <fstream>
#include <iostream>
#include <string>

namespace {

using tw::HostKind;
using tw::Url;

constexpr std::array<std::string_view, 6> k_special = {"ftp", "file", "http", "https", "ws", "wss"};

bool is_special_scheme(std::string_view scheme)
{
    for (auto s : k_special) {
        if (s == scheme)
            return true;
    }
    return false;
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The host text an input spells out for a special URL, or "" when it has none
// of its own (relative to the base's host, or not special). Deliberately
// simple: it only has to find where a host would need IDNA.
std::string host_text(std::string_view raw, std::string_view base_scheme)
{
    std::string input;
    for (char c : raw) {
        if (c != '\t' && c != '\n' && c != '\r')
            input.push_back(c);
    }
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
        input.erase(0, 1);
    std::string scheme;
    std::string_view rest = input;
    bool relative = true;
    const std::size_t colon = input.find(':');
    if (colon != std::string::npos && colon > 0
        && input.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.")
            == colon) {
        for (char c : input.substr(0, colon))
            scheme.push_back(lower(c));
        rest.remove_prefix(colon + 1);
        relative = false;
    } else {
        scheme = base_scheme;
    }
    if (!is_special_scheme(scheme))
        return {};
    const std::size_t slashes = std::min(rest.find_first_not_of("/\\"), rest.size());
    const bool authority = (scheme != "file" && !relative && scheme != base_scheme) || slashes >= 2;
    if (!authority)
        return {};
    rest.remove_prefix(scheme == "file" ? 2 : slashes);
    std::string_view host = rest.substr(0, rest.find_first_of("/\\?#"));
    if (scheme != "file") {
        const std::size_t at = host.rfind('@');
        if (at != std::string_view::npos)
            host.remove_prefix(at + 1);
        if (!host.empty() && host.front() == '[')
            host = host.substr(0, host.find(']') + 1);
        else
            host = host.substr(0, host.find(':'));
    }
    return std::string(host);
}

// Whether a host text falls in the class the parser refuses: non-ASCII (also
// when percent-encoded) or an "xn--" label.
bool needs_idna(std::string_view host)
{
    std::string decoded;
    for (std::size_t i = 0; i < host.size(); ++i) {
        if (host[i] == '%' && i + 2 < host.size() && is_hex(host[i + 1]) && is_hex(host[i + 2])) {
            decoded.push_back(static_cast<char>(std::stoi(std::string(host.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            decoded.push_back(host[i]);
        }
    }
    std::size_t label_start = 0;
    for (std::size_t i = 0; i <= decoded.size(); ++i) {
        if (i < decoded.size() && static_cast<unsigned char>(decoded[i]) >= 0x80)
            return true;
        if (i == decoded.size() || decoded[i] == '.') {
            const std::string label = decoded.substr(label_start, i - label_start);
            if (label.size() >= 4 && lower(label[0]) == 'x' && lower(label[1]) == 'n' && label[2] == '-'
                && label[3] == '-')
                return true;
            label_start = i + 1;
        }
    }
    return false;
}

using Getter = std::string (Url::*)() const;
struct Component {
    const char* key;
    Getter getter;
};
const std::array<Component, 11> k_components {{
    {"href", [] { return static_cast<Getter>(nullptr); }()},
    {"protocol", &Url::protocol},
    {"username", &Url::username},
    {"password", &Url::password},
    {"host", &Url::host},
    {"hostname", &Url::hostname},
    {"port", &Url::port},
    {"pathname", &Url::pathname},
    {"search", &Url::search},
    {"hash", &Url::hash},
    {"origin", &Url::origin},
}};

std::string component_value(const Url& url, const Component& component)
{
    return component.getter ? (url.*component.getter)() : url.href();
}

TEST(UrlWpt, EveryCaseMatchesOrIsRefusedAsUnsupported)
{
    std::ifstream file(TIDEWELL_TESTDATA_DIR "/wpt/urltestdata.json");
    ASSERT_TRUE(file) << "urltestdata.json not found";
    const auto cases = nlohmann::json::parse(file);

    int passed = 0, refused_unsupported = 0, failed = 0, index = -1;
    for (const auto& entry : cases) {
        ++index;
        if (!entry.is_object())
            continue;
        const std::string input = entry.at("input").get<std::string>();
        const bool expect_failure = entry.value("failure", false);
        SCOPED_TRACE("case " + std::to_string(index) + " input: " + entry.at("input").dump());

        std::optional<Url> base;
        std::string base_text;
        bool base_unsupported = false;
        if (entry.contains("base") && !entry.at("base").is_null()) {
            base_text = entry.at("base").get<std::string>();
            base = Url::parse(base_text);
            base_unsupported = needs_idna(host_text(base_text, ""));
            if (!base) {
                // A base that does not parse makes every input fail.
                const bool ok = expect_failure || base_unsupported;
                EXPECT_TRUE(ok) << "base refused: " << base_text;
                ok ? (base_unsupported && !expect_failure ? ++refused_unsupported : ++passed) : ++failed;
                continue;
            }
        }
        const std::string base_scheme = base ? std::string(base->scheme()) : std::string {};
        const bool unsupported = needs_idna(host_text(input, base_scheme));
        const auto url = Url::parse(input, base ? &*base : nullptr);

        if (expect_failure) {
            EXPECT_FALSE(url) << "expected failure, got " << url->href();
            url ? ++failed : ++passed;
            continue;
        }
        if (unsupported) {
            EXPECT_FALSE(url) << "needs IDNA, must be refused; got " << url->href();
            url ? ++failed : ++refused_unsupported;
            continue;
        }
        if (!url) {
            ADD_FAILURE() << "refused; expected " << entry.at("href").get<std::string>();
            ++failed;
            continue;
        }
        bool all_match = true;
        for (const auto& component : k_components) {
            if (!entry.contains(component.key))
                continue;
            const std::string expected = entry.at(component.key).get<std::string>();
            const std::string actual = component_value(*url, component);
            if (actual != expected) {
                ADD_FAILURE() << component.key << ": expected \"" << expected << "\", got \"" << actual
                              << "\"";
                all_match = false;
            }
        }
        // The serialisation must read back as itself.
        const auto reparsed = Url::parse(url->href());
        if (!reparsed || reparsed->href() != url->href()) {
            ADD_FAILURE() << "href does not reparse to itself: " << url->href();
            all_match = false;
        }
        all_match ? ++passed : ++failed;
    }
    ::testing::Test::RecordProperty("passed", passed);
    ::testing::Test::RecordProperty("refused_unsupported", refused_unsupported);
    ::testing::Test::RecordProperty("failed", failed);
    std::cout << "urltestdata: " << passed << " passed, " << refused_unsupported
              << " refused as unsupported (IDNA), " << failed << " failed\n";
    EXPECT_EQ(failed, 0);
    EXPECT_GT(passed, 0);
}

TEST(UrlWpt, UnsupportedClassRuleFindsHosts)
{
    struct Case {
        std::string_view input;
        std::string_view base_scheme;
        std::string_view host;
    };
    const Case cases[] = {
        {"http://user:pw@Host.example:8080/p?q#f", "", "Host.example"},
        {"HTTPS:\\\\a\\b", "", "a"},
        {"//x.example/y", "http", "x.example"},
        {"/only/path", "http", ""},
        {"http:path", "http", ""},
        {"http:h", "https", "h"},
        {"file://srv/share", "", "srv"},
        {"file:///C:/x", "", ""},
        {"foo://opaque/x", "", ""},
        {"http://[::1]:80/", "", "[::1]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host_text(c.input, c.base_scheme), c.host) << c.input;
    EXPECT_TRUE(needs_idna("\xC3\xA9.example"));
    EXPECT_TRUE(needs_idna("%C3%A9.example"));
    EXPECT_TRUE(needs_idna("a.XN--abc"));
    EXPECT_FALSE(needs_idna("axn--b.example"));
    EXPECT_FALSE(needs_idna("example.com"));
}

struct Expectation {
    std::string_view input;
    std::string_view href;
    std::string_view pathname;
    std::string_view origin;
    HostKind host_kind;
    std::optional<std::string_view> domain;
};

TEST(Url, ComponentsTheProgramReliesOn)
{
    const Expectation cases[] = {
        {"https://tidewell.example/", "https://tidewell.example/", "/", "https://tidewell.example",
            HostKind::Domain, "tidewell.example"},
        {"https://tidewell.example", "https://tidewell.example/", "/", "https://tidewell.example",
            HostKind::Domain, "tidewell.example"},
        {"HTTPS://Tidewell.EXAMPLE:443/a/../b", "https://tidewell.example/b", "/b",
            "https://tidewell.example", HostKind::Domain, "tidewell.example"},
        {"https://tidewell.example:8443/x", "https://tidewell.example:8443/x", "/x",
            "https://tidewell.example:8443", HostKind::Domain, "tidewell.example"},
        {"appcontent://localhost/x", "appcontent://localhost/x", "/x", "null", HostKind::Opaque, "localhost"},
        {"appcontent://localhost", "appcontent://localhost", "", "null", HostKind::Opaque, "localhost"},
        {"http://127.0.0.1/", "http://127.0.0.1/", "/", "http://127.0.0.1", HostKind::Ipv4, std::nullopt},
        {"http://0x7f.1/", "http://127.0.0.1/", "/", "http://127.0.0.1", HostKind::Ipv4, std::nullopt},
        {"https://[0:0::1]:1/", "https://[::1]:1/", "/", "https://[::1]:1", HostKind::Ipv6, std::nullopt},
        {"appcontent://[::1]/", "appcontent://[::1]/", "/", "null", HostKind::Ipv6, std::nullopt},
        {"file:///etc/hosts", "file:///etc/hosts", "/etc/hosts", "null", HostKind::Empty, std::nullopt},
        {"ipc://localhost/plugin%3Aevent%7Clisten", "ipc://localhost/plugin%3Aevent%7Clisten",
            "/plugin%3Aevent%7Clisten", "null", HostKind::Opaque, "localhost"},
        {"about:blank", "about:blank", "blank", "null", HostKind::None, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto url = Url::parse(c.input);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->href(), c.href);
        EXPECT_EQ(url->pathname(), c.pathname);
        EXPECT_EQ(url->origin(), c.origin);
        EXPECT_EQ(url->host_kind(), c.host_kind);
        EXPECT_EQ(url->domain(), c.domain);
        EXPECT_EQ(url->has_host(), c.host_kind != HostKind::None);
    }
}

TEST(Url, Ports)
{
    const auto https = Url::parse("https://tidewell.example:443/");
    ASSERT_TRUE(https);
    EXPECT_EQ(https->href(), "https://tidewell.example/");
    EXPECT_EQ(https->port(), "");
    EXPECT_EQ(https->port_number(), std::nullopt);
    EXPECT_EQ(https->port_or_default(), 443);

    const auto custom = Url::parse("http://h:08080");
    ASSERT_TRUE(custom);
    EXPECT_EQ(custom->port_number(), 8080);
    EXPECT_EQ(custom->host(), "h:8080");
    EXPECT_EQ(custom->port_or_default(), 8080);

    EXPECT_FALSE(Url::parse("http://h:65536/"));
    const auto non_special = Url::parse("appcontent://localhost:80/");
    ASSERT_TRUE(non_special);
    EXPECT_EQ(non_special->port_number(), 80);
    EXPECT_EQ(non_special->port_or_default(), 80);
    const auto no_port = Url::parse("appcontent://localhost/");
    ASSERT_TRUE(no_port);
    EXPECT_EQ(no_port->port_or_default(), std::nullopt);

    struct DefaultPort {
        std::string_view scheme;
        std::optional<uint16_t> port;
    };
    const DefaultPort defaults[] = {{"ftp", 21}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443},
        {"file", std::nullopt}, {"appcontent", std::nullopt}, {"HTTP", std::nullopt}};
    for (const auto& d : defaults)
        EXPECT_EQ(tw::default_port_for_scheme(d.scheme), d.port) << d.scheme;
}

TEST(Url, RelativeResolutionAndRecordAccessors)
{
    const auto base = Url::parse("https://tidewell.example/app/page?x=1#top");
    ASSERT_TRUE(base);
    EXPECT_TRUE(base->is_special());
    EXPECT_FALSE(base->has_opaque_path());
    EXPECT_EQ(base->scheme(), "https");
    EXPECT_EQ(base->search(), "?x=1");
    EXPECT_EQ(base->hash(), "#top");

    struct Case {
        std::string_view input;
        std::string_view href;
    };
    const Case cases[] = {
        {"other", "https://tidewell.example/app/other"},
        {"../up", "https://tidewell.example/up"},
        {"?y", "https://tidewell.example/app/page?y"},
        {"#f", "https://tidewell.example/app/page?x=1#f"},
        {"", "https://tidewell.example/app/page?x=1"},
        {"//other.example", "https://other.example/"},
        {"appcontent:x", "appcontent:x"},
    };
    for (const auto& c : cases) {
        const auto url = Url::parse(c.input, &*base);
        ASSERT_TRUE(url) << c.input;
        EXPECT_EQ(url->href(), c.href) << c.input;
    }

    const auto opaque = Url::parse("mailto:someone@example.com");
    ASSERT_TRUE(opaque);
    EXPECT_TRUE(opaque->has_opaque_path());
    EXPECT_FALSE(opaque->is_special());
    EXPECT_FALSE(Url::parse("relative", &*opaque));
    EXPECT_FALSE(Url::parse("relative"));
}

TEST(Url, RefusesHostsThatNeedIdnaButNotOtherUnicode)
{
    const std::string_view refused[] = {
        "http://xn--nxasmq6b.example/",
        "https://a.XN--abc/",
        "https://caf\xC3\xA9.example/",
        "https://caf%C3%A9.example/",
        "file://\xC3\xA9/x",
    };
    for (auto input : refused)
        EXPECT_FALSE(Url::parse(input)) << input;

    struct Case {
        std::string_view input;
        std::string_view href;
    };
    const Case accepted[] = {
        {"foo://caf\xC3\xA9/", "foo://caf%C3%A9/"},
        {"https://h/caf\xC3\xA9?\xC3\xA9#\xC3\xA9", "https://h/caf%C3%A9?%C3%A9#%C3%A9"},
        // Ill-formed UTF-8 is taken as U+FFFD, one per maximal subpart.
        {"https://h/\xFF", "https://h/%EF%BF%BD"},
        {"https://h/\xE2\x82", "https://h/%EF%BF%BD"},
        {"https://h/\xE2\x82x", "https://h/%EF%BF%BDx"},
        {"https://h/\xED\xA0\x80", "https://h/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
        {"https://axn--b.example/", "https://axn--b.example/"},
    };
    for (const auto& c : accepted) {
        const auto url = Url::parse(c.input);
        ASSERT_TRUE(url) << c.input;
        EXPECT_EQ(url->href(), c.href);
    }
}

} // namespace
