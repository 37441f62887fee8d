/*
 * Tests tw::Url, which parses absolute URLs, or relative ones against a base, and exposes each
 * component through a string getter. The first test replays urltestdata.json from the
 * web-platform-tests data, checks every component each entry lists, and requires href to reparse
 * to itself. It counts passes and failures instead of stopping at the first failure. Later tables
 * check what the program relies on: origin, host kind and domain, explicit and default ports,
 * relative resolution, opaque paths, IDNA hosts, and lossy UTF-8 in paths.
 */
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

using Getter = std::string (Url::*)() const;
struct Component {
    const char* key;
    Getter getter;
};
// Keys are the JSON field names of a test entry. "href" has a null getter, which component_value
// sends to href() instead.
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
    // The ->* call goes through the member pointer; a null getter falls back to href().
    return component.getter ? (url.*component.getter)() : url.href();
}

TEST(UrlWpt, EveryCaseMatches)
{
    // TIDEWELL_TESTDATA_DIR must expand to a string literal so that it joins the path by literal
    // concatenation.
    std::ifstream file(TIDEWELL_TESTDATA_DIR "/wpt/urltestdata.json");
    ASSERT_TRUE(file) << "urltestdata.json not found";
    const auto cases = nlohmann::json::parse(file);

    int passed = 0, failed = 0, index = -1;
    // Entries that are not objects carry no case and are skipped; index still advances, so the
    // traced case number matches the entry's position in the file.
    for (const auto& entry : cases) {
        ++index;
        if (!entry.is_object())
            continue;
        const std::string input = entry.at("input").get<std::string>();
        // An absent "failure" field means the input must parse.
        const bool expect_failure = entry.value("failure", false);
        SCOPED_TRACE("case " + std::to_string(index) + " input: " + entry.at("input").dump());

        std::optional<Url> base;
        // An absent or null base means the input is parsed with no base.
        if (entry.contains("base") && !entry.at("base").is_null()) {
            const std::string base_text = entry.at("base").get<std::string>();
            base = Url::parse(base_text);
            // An entry whose base fails to parse is scored as passed only if the entry itself
            // expects failure.
            if (!base) {
                // A base that does not parse makes every input fail.
                EXPECT_TRUE(expect_failure) << "base refused: " << base_text;
                expect_failure ? ++passed : ++failed;
                continue;
            }
        }
        const auto url = Url::parse(input, base ? &*base : nullptr);

        if (expect_failure) {
            EXPECT_FALSE(url) << "expected failure, got " << url->href();
            // Counting instead of asserting lets the whole file run, so the summary covers every
            // case.
            url ? ++failed : ++passed;
            continue;
        }
        if (!url) {
            ADD_FAILURE() << "refused; expected " << entry.at("href").get<std::string>();
            ++failed;
            continue;
        }
        bool all_match = true;
        for (const auto& component : k_components) {
            // Only fields present in the entry are compared, so an entry without "origin" never
            // checks origin().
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
    ::testing::Test::RecordProperty("failed", failed);
    std::cout << "urltestdata: " << passed << " passed, " << failed << " failed\n";
    EXPECT_EQ(failed, 0);
    // Requiring some passes catches a data file that loads but yields no cases.
    EXPECT_GT(passed, 0);
}

// domain is nullopt for IP, empty and absent hosts.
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
        // Only HostKind::None counts as hostless, so the empty host of a file URL still has a
        // host.
        EXPECT_EQ(url->has_host(), c.host_kind != HostKind::None);
    }
}

TEST(Url, Ports)
{
    // An explicit default port is dropped: port() is empty and port_number() is nullopt, yet
    // port_or_default() still gives 443.
    const auto https = Url::parse("https://tidewell.example:443/");
    ASSERT_TRUE(https);
    EXPECT_EQ(https->href(), "https://tidewell.example/");
    EXPECT_EQ(https->port(), "");
    EXPECT_EQ(https->port_number(), std::nullopt);
    EXPECT_EQ(https->port_or_default(), 443);

    // The leading zero of "08080" is accepted and dropped, giving 8080 in both the number and
    // host().
    const auto custom = Url::parse("http://h:08080");
    ASSERT_TRUE(custom);
    EXPECT_EQ(custom->port_number(), 8080);
    EXPECT_EQ(custom->host(), "h:8080");
    EXPECT_EQ(custom->port_or_default(), 8080);

    // 65536 does not fit in 16 bits, so the whole parse fails.
    EXPECT_FALSE(Url::parse("http://h:65536/"));
    // A non-special scheme has no default, so an explicit 80 is kept; with no port,
    // port_or_default() is nullopt.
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
    // Scheme lookup is case-sensitive: "HTTP" finds no default, and "file" has none either.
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
    // An empty input keeps the base's query but drops its fragment. "//other.example" takes only
    // the scheme from the base. "appcontent:x" names its own scheme, so the base is ignored.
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
    // A base with an opaque path cannot resolve a relative input, and no base at all refuses it as
    // well.
    EXPECT_FALSE(Url::parse("relative", &*opaque));
    EXPECT_FALSE(Url::parse("relative"));
}

TEST(Url, InternationalisedHosts)
{
    struct Case {
        std::string_view input;
        std::optional<std::string_view> href; // nullopt: refused
    };
    // Each case with href nullopt must be refused. A percent-encoded host is decoded before IDNA,
    // so "caf%C3%A9" gives the same result as the raw bytes. "axn--b" keeps its label because
    // "xn--" is not at the start.
    const Case cases[] = {
        {"http://xn--nxasmq6b.example/", "http://xn--nxasmq6b.example/"},
        {"https://a.XN--fsq/", "https://a.xn--fsq/"},
        {"https://caf\xC3\xA9.example/", "https://xn--caf-dma.example/"},
        {"https://CAF\xC3\x89.example/", "https://xn--caf-dma.example/"},
        {"https://caf%C3%A9.example/", "https://xn--caf-dma.example/"},
        {"file://\xC3\xA9/x", "file://xn--9ca/x"},
        // Mapped: full-width letters and the ideographic full stop.
        {"https://\xEF\xBD\x81\xE3\x80\x82"
         "example/",
            "https://a.example/"},
        // Hyphen and length rules are the DNS's business, not the URL's.
        {"https://xn--caf-dma-.example/", std::nullopt},
        {"https://-caf\xC3\xA9-.example/", "https://xn---caf--esa.example/"},
        // Refused: invalid Punycode, a disallowed character, a joiner out of
        // context, ill-formed UTF-8, and what maps to a forbidden code point.
        {"https://xn--a.example/", std::nullopt},
        {"https://a\xE2\x80\x8D"
         "b.example/",
            std::nullopt},
        {"https://\xFF.example/", std::nullopt},
        {"https://%FF.example/", std::nullopt},
        {"https://a\xEF\xBC\x8F.example/", std::nullopt},
        // Unicode outside the host needs no IDNA.
        {"foo://caf\xC3\xA9/", "foo://caf%C3%A9/"},
        {"https://h/caf\xC3\xA9?\xC3\xA9#\xC3\xA9", "https://h/caf%C3%A9?%C3%A9#%C3%A9"},
        // Ill-formed UTF-8 is taken as U+FFFD, one per maximal subpart.
        {"https://h/\xFF", "https://h/%EF%BF%BD"},
        {"https://h/\xE2\x82", "https://h/%EF%BF%BD"},
        {"https://h/\xE2\x82x", "https://h/%EF%BF%BDx"},
        {"https://h/\xED\xA0\x80", "https://h/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
        {"https://axn--b.example/", "https://axn--b.example/"},
    };
    for (const auto& c : cases) {
        const auto url = Url::parse(c.input);
        if (!c.href) {
            // url->href() is only evaluated on failure, which means url holds a value.
            EXPECT_FALSE(url) << c.input << " gave " << url->href();
            continue;
        }
        ASSERT_TRUE(url) << c.input;
        EXPECT_EQ(url->href(), *c.href) << c.input;
    }
}

} // namespace
