/*
 * Tests tw::parse_semver against the Semantic Versioning grammar. Well-formed strings must split
 * into major, minor and patch numbers plus dot-separated pre-release and build identifier lists,
 * and to_string must render them back byte for byte. Malformed strings must be refused: leading
 * zeros, empty identifiers, characters outside letters, digits and hyphens, surrounding spaces, a
 * missing or extra part, and numbers beyond 64 bits.
 */
#include "support/semver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Expected fields for one input; identifier lists are compared as ordered strings.
struct Parsed {
    const char* text;
    uint64_t major, minor, patch;
    std::vector<std::string> pre_release;
    std::vector<std::string> build;
};

TEST(SemVer, ParsesIntoFieldsAndRendersBack)
{
    // 18446744073709551615 is the largest uint64_t and must parse; one more, in the invalid list,
    // must be refused.
    const Parsed cases[] = {
        {"0.1.4", 0, 1, 4, {}, {}},
        {"10.20.30", 10, 20, 30, {}, {}},
        {"1.0.0-alpha.1", 1, 0, 0, {"alpha", "1"}, {}},
        {"1.0.0-0A.is.legal", 1, 0, 0, {"0A", "is", "legal"}, {}},
        {"1.1.2+meta-valid", 1, 1, 2, {}, {"meta-valid"}},
        {"1.0.0+0.build.1-rc.10000aaa-kk-0.1", 1, 0, 0, {}, {"0", "build", "1-rc", "10000aaa-kk-0", "1"}},
        {"2.0.0-rc.1+build.123", 2, 0, 0, {"rc", "1"}, {"build", "123"}},
        {"1.2.3----RC-SNAPSHOT.12.9.1--.12+788", 1, 2, 3, {"---RC-SNAPSHOT", "12", "9", "1--", "12"},
            {"788"}},
        {"18446744073709551615.18446744073709551615.0", 18446744073709551615u, 18446744073709551615u, 0, {},
            {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto v = tw::parse_semver(c.text);
        ASSERT_TRUE(v.ok()) << v.error().message;
        EXPECT_EQ(v->major, c.major);
        EXPECT_EQ(v->minor, c.minor);
        EXPECT_EQ(v->patch, c.patch);
        EXPECT_EQ(v->pre_release, c.pre_release);
        EXPECT_EQ(v->build, c.build);
        // Exact round-trip means identifiers are kept as text; for example "---RC-SNAPSHOT" keeps
        // all its leading hyphens.
        EXPECT_EQ(v->to_string(), c.text);
    }
}

TEST(SemVer, AcceptsEveryFormTheRulesAllow)
{
    const char* valid[] = {
        "0.0.4",
        "1.2.3",
        "1.1.2-prerelease+meta",
        "1.1.2+meta",
        "1.0.0-alpha",
        "1.0.0-alpha.beta.1",
        "1.0.0-alpha0.valid",
        "1.0.0-alpha.0valid",
        "1.0.0-alpha-a.b-c-somethinglong+build.1-aef.1-its-okay",
        "1.0.0-rc.1+build.1",
        "10.2.3-DEV-SNAPSHOT",
        "1.2.3-SNAPSHOT-123",
        "2.0.0+build.1848",
        "2.0.1-alpha.1227",
        "1.0.0-alpha+beta",
        "1.2.3----R-S.12.9.1--.12+meta",
        "1.0.0-0",
        "1.0.0+001",
        "1.0.0--",
    };
    for (const char* text : valid) {
        SCOPED_TRACE(text);
        auto v = tw::parse_semver(text);
        ASSERT_TRUE(v.ok()) << v.error().message;
        EXPECT_EQ(v->to_string(), text);
    }
}

TEST(SemVer, RefusesWhatTheRulesForbid)
{
    // A numeric pre-release identifier with a leading zero ("0123", "01") is refused, while an
    // alphanumeric "0A" or a build identifier "001" is accepted.
    const char* invalid[] = {
        "",
        "1",
        "1.2",
        "1.2.3.4",
        "v1.0.0",
        " 1.0.0",
        "1.0.0 ",
        "01.1.1",
        "1.01.1",
        "1.1.01",
        "00.0.0",
        "1.2.3-0123",
        "1.2.3-0123.0123",
        "1.0.0-alpha.01",
        "1.1.2+.123",
        "1.0.0-",
        "1.0.0+",
        "1.0.0-+meta",
        "1.0.0-alpha.",
        "1.0.0-alpha..1",
        "1.0.0+meta..1",
        "1.0.0-alpha_beta",
        "1.0.0+meta_data",
        "1.0.0-\xc3\xa9",
        "9.8.7+meta+meta",
        "9.8.7-whatever+meta+meta",
        "+justmeta",
        "-1.0.3-gamma+b7718",
        "1.2-SNAPSHOT",
        "1.2.3.DEV",
        "alpha.beta.1",
        "1..3",
        "1.2.",
        ".2.3",
        "1.+2.3",
        "1.-2.3",
        "18446744073709551616.0.0",
        "0.0.99999999999999999999",
    };
    for (const char* text : invalid) {
        SCOPED_TRACE(text);
        auto v = tw::parse_semver(text);
        // The streamed v->to_string() is evaluated only when the expectation fails, which is when
        // v.ok() is true.
        EXPECT_FALSE(v.ok()) << "parsed as " << v->to_string();
    }
}

TEST(SemVer, EmbeddedNulIsRefused)
{
    // An explicit length keeps the NUL inside the view; a plain C string would stop before it, and
    // "1.0.0" would parse.
    EXPECT_FALSE(tw::parse_semver(std::string_view("1.0.0\0", 6)).ok());
    EXPECT_FALSE(tw::parse_semver(std::string_view("1.0.0-a\0b", 9)).ok());
}

} // namespace
