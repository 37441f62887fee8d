/*
 * Tests tw::UrlPattern, which compiles a pattern string and matches parsed tw::Url values
 * component by component. pattern_matches compiles the pattern and parses the URL, records either
 * failure as a test error, and returns false. The table covers protocol, hostname, port, pathname,
 * search, hash and userinfo matching. Two further tests check that internationalised hostnames
 * compare in ASCII form and that unsupported or invalid syntax is refused with a message naming
 * the reason.
 */
#include "support/url_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

bool pattern_matches(std::string_view pattern_text, std::string_view url_text)
{
    const tw::Result<tw::UrlPattern> pattern = tw::UrlPattern::compile(pattern_text);
    EXPECT_TRUE(pattern.ok()) << pattern_text << ": " << (pattern.ok() ? "" : pattern.error().message);
    const std::optional<tw::Url> url = tw::Url::parse(url_text);
    EXPECT_TRUE(url.has_value()) << url_text;
    // Short-circuit order ensures matches is only reached with a compiled pattern and a parsed
    // URL.
    return pattern.ok() && url && pattern->matches(*url);
}

TEST(UrlPattern, MatchesByComponent)
{
    struct Case {
        std::string_view pattern;
        std::string_view url;
        bool expected;
    };
    const Case cases[] = {
        // components left out match anything; a hostname fixes the port to none
        {"https://example.com/*", "https://example.com/", true},
        {"https://example.com/*", "https://example.com/a/b?x=1#y", true},
        {"https://example.com/*", "https://user:pw@example.com/x", true},
        {"https://example.com/*", "http://example.com/", false},
        {"https://example.com/*", "https://example.com:8443/", false},
        {"https://example.com/*", "https://sub.example.com/", false},
        {"https://example.com", "https://example.com/any/thing?q", true},
        // default ports are dropped from the pattern and from the URL alike
        {"https://example.com:443/*", "https://example.com/", true},
        {"https://example.com:443/*", "https://example.com:443/x", true},
        {"http://example.com:443/*", "http://example.com/", false},
        {"http://example.com:443/*", "http://example.com:443/", true},
        {"http://example.com:0080/*", "http://example.com:80/", false}, // "0080" is not the default's text
        // hostname wildcards
        {"https://*.example.com/*", "https://a.example.com/x", true},
        {"https://*.example.com/*", "https://a.b.example.com/", true},
        {"https://*.example.com/*", "https://example.com/", false},
        {"https://:sub.example.com/*", "https://a.example.com/", true},
        {"https://:sub.example.com/*", "https://a.b.example.com/", false},
        {"https://EXAMPLE.com/*", "https://example.com/", true},
        {"https://{www.}example.com/*", "https://www.example.com/", true},
        {"https://{www.}example.com/*", "https://example.com/", false},
        // ports
        {"http://localhost:*/*", "http://localhost:8080/x", true},
        {"http://localhost:*/*", "http://localhost/x", true},
        {"http://localhost:*/*", "http://127.0.0.1:8080/", false},
        {"http://localhost:8080/*", "http://localhost:8081/", false},
        {"http://127.0.0.1:*/*", "http://127.0.0.1:5173/", true},
        {"http://[\\:\\:1]:8080/*", "http://[::1]:8080/x", true},
        {"http://[\\:\\:1]:8080/*", "http://[::2]:8080/x", false},
        // pathnames: segments, wildcards, canonical form
        {"https://example.com/app/:id", "https://example.com/app/42", true},
        {"https://example.com/app/:id", "https://example.com/app/42/x", false},
        {"https://example.com/app/:id", "https://example.com/app/", false},
        {"https://example.com/app/*", "https://example.com/app/", true},
        {"https://example.com/app/*", "https://example.com/app", false},
        {"https://example.com/app/*", "https://example.com/app/x/y", true},
        {"https://example.com/:a/:b", "https://example.com/x/y", true},
        {"https://example.com/:a/:b", "https://example.com/x", false},
        {"https://example.com/{:id.}json", "https://example.com/7.json", true},
        {"https://example.com/a b", "https://example.com/a%20b", true},
        {"https://example.com/foo/../bar", "https://example.com/bar", true},
        {"https://example.com/caf\xC3\xA9", "https://example.com/caf\xC3\xA9", true},
        {"https://example.com/\\*", "https://example.com/*", true},
        {"https://example.com/\\*", "https://example.com/x", false},
        {"https://example.com/Path", "https://example.com/path", false},
        // search and hash
        {"https://example.com/path?q=1", "https://example.com/path?q=1", true},
        {"https://example.com/path?q=1", "https://example.com/path?q=1#frag", true},
        {"https://example.com/path?q=1", "https://example.com/path?q=2", false},
        {"https://example.com/path#top", "https://example.com/path#top", true},
        {"https://example.com/path#top", "https://example.com/path?x#top", false},
        // userinfo
        {"https://user@example.com/*", "https://user@example.com/", true},
        {"https://user@example.com/*", "https://other@example.com/", false},
        // protocol wildcard
        {"*://example.com/*", "http://example.com/", true},
        {"*://example.com/*", "wss://example.com/x", true},
        {"http{s}://example.com/*", "https://example.com/", true},
        // non-special schemes keep the host as written
        {"appcontent://localhost/*", "appcontent://localhost/index.html", true},
        {"appcontent://localhost/*", "appcontent://LOCALHOST/index.html", false},
        {"appcontent://localhost/*", "appcontent://other/index.html", false},
    };
    // Each case reports the pattern and URL it compared.
    for (const Case& c : cases)
        EXPECT_EQ(pattern_matches(c.pattern, c.url), c.expected) << c.pattern << " vs " << c.url;
}

// A pattern host with non-ASCII bytes matches the URL's xn-- form and the reverse, and case in the
// top-level label is ignored; a different top-level label does not match.
TEST(UrlPattern, InternationalisedHostnamesMatchTheirAsciiForm)
{
    EXPECT_TRUE(pattern_matches("https://\xE4\xBE\x8B.jp/*", "https://xn--fsq.jp/a"));
    EXPECT_TRUE(pattern_matches("https://\xE4\xBE\x8B.jp/*", "https://\xE4\xBE\x8B.JP/a"));
    EXPECT_TRUE(pattern_matches("https://xn--fsq.jp/*", "https://\xE4\xBE\x8B.jp/a"));
    EXPECT_FALSE(pattern_matches("https://\xE4\xBE\x8B.jp/*", "https://xn--fsq.example/a"));
}

TEST(UrlPattern, RefusesUnsupportedAndInvalidPatterns)
{
    struct Case {
        std::string_view pattern;
        std::string_view reason; // part of the error text
    };
    const Case cases[] = {
        {"https://example.com/(\\d+)", "regular-expression groups"},
        {"https://example.com/:id(\\d+)", "regular-expression groups"},
        {"https://example.com/:id?", "modifiers"}, {"https://example.com/:id+", "modifiers"},
        {"https://example.com/:id*", "modifiers"}, {"https://example.com/*?", "modifiers"},
        {"https://example.com/**", "modifiers"}, {"https://example.com/{a}?", "modifiers"},
        {"https://example.com/{a", "unterminated"}, {"https://example.com/a+", "unexpected \"+\""},
        {"https://example.com/foo\\", "trailing escape"}, {"https://example.com/:", "missing group name"},
        {"https://example.com/:a/:a", "duplicate group name"}, {"/app/*", "names no protocol"},
        {"example.com", "names no protocol"}, {"ht tp://x/", "invalid protocol"},
        {"https://example.com:99999/", "port out of range"}, {"https://example.com:8a/", "invalid port"},
        {"https://exa mple.com/", "invalid hostname"},
        {"https://xn--a.jp/", "invalid hostname"}, // not valid Punycode
    };
    for (const Case& c : cases) {
        const tw::Result<tw::UrlPattern> compiled = tw::UrlPattern::compile(c.pattern);
        ASSERT_FALSE(compiled.ok()) << c.pattern;
        // Every error message starts with the same prefix; the reason only has to appear somewhere
        // in it.
        EXPECT_TRUE(compiled.error().message.starts_with("invalid URL pattern: "))
            << compiled.error().message;
        EXPECT_NE(compiled.error().message.find(c.reason), std::string::npos)
            << c.pattern << ": " << compiled.error().message;
    }
}

} // namespace
