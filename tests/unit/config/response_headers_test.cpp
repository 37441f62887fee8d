/*
 * Checks which response headers content_response_headers builds from the security settings. The
 * configured extra headers come first, in their given order, followed by one
 * Content-Security-Policy header when a policy is set. A policy given as text is copied as it is,
 * while one given as directives is assembled from them. Built-in settings set neither option, so
 * the list is empty.
 */
#include "config/response_headers.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tw::config {
namespace {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Converts the headers to name and value pairs so that whole lists compare with EXPECT_EQ and
// print on failure.
HeaderList header_list(const Headers& headers)
{
    HeaderList list;
    for (const auto& header : headers)
        list.emplace_back(header.name, header.value);
    return list;
}

// The program's own settings configure no policy and no extra headers, so
// its content goes out with none: the handler's own two headers only.
TEST(ContentResponseHeaders, BuiltInSettingsGiveNone)
{
    // Settings built from an empty input leave both the policy and the extra headers unset.
    const ShellSettings settings = make_shell_settings({});
    EXPECT_FALSE(settings.security.contentSecurityPolicy);
    EXPECT_FALSE(settings.security.responseHeaders);
    EXPECT_EQ(header_list(content_response_headers(settings.security)), HeaderList {});
}

TEST(ContentResponseHeaders, ConfiguredHeadersThenPolicy)
{
    struct Case {
        const char* name;
        std::optional<ContentSecurityPolicy> policy;
        std::optional<HeaderList> extra;
        HeaderList expected;
    };
    // Directives are written in name order whatever their listed order. Each is its name followed
    // by its sources, space-separated and in their own order, with "; " between directives. A
    // directive without sources is its name alone.
    const Case cases[] = {
        {"extra headers in their order", std::nullopt,
            HeaderList {{"X-Frame-Options", "DENY"}, {"Cross-Origin-Opener-Policy", "same-origin"}},
            {{"X-Frame-Options", "DENY"}, {"Cross-Origin-Opener-Policy", "same-origin"}}},
        {"an empty set of extra headers", std::nullopt, HeaderList {}, {}},
        {"a policy text as it is", ContentSecurityPolicy {"default-src 'self'; img-src *"}, std::nullopt,
            {{"Content-Security-Policy", "default-src 'self'; img-src *"}}},
        {"directives in name order, sources in theirs",
            ContentSecurityPolicy {CspDirectives {
                {"script-src", {"'self'", "https://cdn.example"}}, {"default-src", {"'none'"}}}},
            std::nullopt,
            {{"Content-Security-Policy", "default-src 'none'; script-src 'self' https://cdn.example"}}},
        {"a directive without sources",
            ContentSecurityPolicy {
                CspDirectives {{"upgrade-insecure-requests", {}}, {"base-uri", {"'self'"}}}},
            std::nullopt, {{"Content-Security-Policy", "base-uri 'self'; upgrade-insecure-requests"}}},
        {"extra headers first, then the policy", ContentSecurityPolicy {"default-src 'self'"},
            HeaderList {{"X-A", "1"}}, {{"X-A", "1"}, {"Content-Security-Policy", "default-src 'self'"}}},
    };
    for (const auto& c : cases) {
        // Each case starts from default security settings and sets only the two options it varies.
        SecuritySettings security;
        security.contentSecurityPolicy = c.policy;
        security.responseHeaders = c.extra;
        EXPECT_EQ(header_list(content_response_headers(security)), c.expected) << c.name;
    }
}

} // namespace
} // namespace tw::config
