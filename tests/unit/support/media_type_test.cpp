/*
 * Checks parse_media_type and MediaType::serialize against the web-platform-tests mime-types.json
 * file and against hand-written cases. The shared cases are first converted to header bytes; cases
 * that have no byte form are skipped and counted. Each parse must fail where null is expected, or
 * serialize to the expected bytes, and every serialisation must parse back to itself. Further
 * tests cover the lowercased essence and parameters, rejected inputs, quoting on output, and
 * keeping the first of each parameter name across tens of thousands of parameters.
 */
#include "support/media_type.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>

namespace {

using tw::MediaType;
using tw::parse_media_type;

// The suite's strings are code points; header values are bytes, one code point
// each. Strings with code points above U+00FF have no such byte form.
std::optional<std::string> to_header_bytes(const std::string& utf8)
{
    // A lead byte of 0xC2 or 0xC3 with a trail byte folds into one byte: "é" (C3 A9) gives ((0x03
    // << 6) | 0x29) = 0xE9. Any other non-ASCII lead, or a lead at the end of the string, returns
    // nullopt.
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
        } else if ((lead == 0xC2 || lead == 0xC3) && i + 1 < utf8.size()) {
            const auto trail = static_cast<unsigned char>(utf8[++i]);
            out.push_back(static_cast<char>(((lead & 0x1F) << 6) | (trail & 0x3F)));
        } else {
            return std::nullopt;
        }
    }
    return out;
}

TEST(MediaTypeWpt, EveryRepresentableCaseMatches)
{
    std::ifstream file(TIDEWELL_TESTDATA_DIR "/wpt/mime-types.json");
    ASSERT_TRUE(file) << "mime-types.json not found";
    const auto cases = nlohmann::json::parse(file);

    int passed = 0, not_bytes = 0, failed = 0;
    for (const auto& entry : cases) {
        // Only object entries are cases; other entries are skipped without being counted.
        if (!entry.is_object())
            continue;
        const auto input = to_header_bytes(entry.at("input").get<std::string>());
        if (!input) {
            ++not_bytes;
            continue;
        }
        SCOPED_TRACE("input: " + entry.at("input").dump());
        const auto parsed = parse_media_type(*input);
        const auto& expected = entry.at("output");
        bool ok = false;
        // A null output means the parser must reject the input.
        if (expected.is_null()) {
            ok = !parsed;
            EXPECT_FALSE(parsed) << "expected failure, got " << parsed->serialize();
        } else {
            const auto expected_bytes = to_header_bytes(expected.get<std::string>());
            // Every expected output is required to have a byte form.
            ASSERT_TRUE(expected_bytes);
            ok = parsed && parsed->serialize() == *expected_bytes;
            EXPECT_TRUE(ok) << "expected " << expected.dump() << ", got "
                            << (parsed ? parsed->serialize() : std::string("failure"));
            // A serialisation parses back to itself.
            if (parsed) {
                const auto again = parse_media_type(parsed->serialize());
                EXPECT_TRUE(again && again->serialize() == parsed->serialize());
            }
        }
        // passed must be above zero, so a file that yields no usable case still fails.
        ok ? ++passed : ++failed;
    }
    ::testing::Test::RecordProperty("passed", passed);
    ::testing::Test::RecordProperty("not_representable_as_bytes", not_bytes);
    std::cout << "mime-types: " << passed << " passed, " << failed << " failed, " << not_bytes
              << " skipped (code points above U+00FF have no header-byte form)\n";
    EXPECT_EQ(failed, 0);
    EXPECT_GT(passed, 0);
}

TEST(MediaType, ComponentsAndEssence)
{
    struct Case {
        std::string_view input;
        std::string_view essence;
        std::vector<std::pair<std::string, std::string>> parameters;
    };
    // Type, subtype and parameter names are lowercased, but values keep their case. A repeated
    // name keeps its first value (A=2 is dropped). Escapes inside quotes are removed. Parameters
    // without a name or without "=" are dropped. An unterminated quote keeps its trailing
    // backslash, and an empty quoted value is kept.
    const Case cases[] = {
        {"application/json", "application/json", {}},
        {" Application/JSON ; Charset=UTF-8", "application/json", {{"charset", "UTF-8"}}},
        {"text/plain;a=1;A=2;b=\"x\\\"y\"", "text/plain", {{"a", "1"}, {"b", "x\"y"}}},
        {"text/plain;;=x;c", "text/plain", {}},
        {"text/plain;q=\"unterminated\\", "text/plain", {{"q", "unterminated\\"}}},
        {"text/plain;e=\"\"", "text/plain", {{"e", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto parsed = parse_media_type(c.input);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->essence(), c.essence);
        EXPECT_EQ(parsed->parameters, c.parameters);
    }
}

TEST(MediaType, Rejects)
{
    // Rejected inputs: empty or blank text, a missing type or subtype, bytes that are not allowed
    // in a token, a trailing control byte and a quoted type.
    const std::string_view inputs[] = {"", "   ", "text", "text/", "/plain", "te xt/plain", "text/pl@in",
        "text/plain\x0b", "\"text\"/plain"};
    for (auto input : inputs)
        EXPECT_FALSE(parse_media_type(input)) << input;
}

TEST(MediaType, SerializeQuotesWhatIsNotAToken)
{
    struct Case {
        std::string_view value;
        std::string_view serialized;
    };
    // Values that are not a token are quoted, with '"' and '\' escaped; an empty value becomes "".
    const Case cases[] = {
        {"utf-8", "a/b;p=utf-8"},
        {"", "a/b;p=\"\""},
        {"two words", "a/b;p=\"two words\""},
        {"q\"b\\s", "a/b;p=\"q\\\"b\\\\s\""},
    };
    for (const auto& c : cases) {
        const MediaType media_type {"a", "b", {{"p", std::string(c.value)}}};
        EXPECT_EQ(media_type.serialize(), c.serialized);
    }
}

TEST(MediaType, TensOfThousandsOfParametersKeepTheFirstOfEachName)
{
    // Distinct names, each repeated later with another value: the repeats
    // are dropped, whatever their number.
    std::string input = "text/plain";
    // The first round writes P0 to P24999 with their own values; the second repeats every name
    // with "late".
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 25000; ++i)
            input += ";P" + std::to_string(i) + "=" + (round ? "late" : "v" + std::to_string(i));
    auto parsed = parse_media_type(input);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->parameters.size(), 25000u);
    // Names come back lowercased and keep their first value and their order of first appearance.
    EXPECT_EQ(parsed->parameters.front(), (std::pair<std::string, std::string> {"p0", "v0"}));
    EXPECT_EQ(parsed->parameters.back(), (std::pair<std::string, std::string> {"p24999", "v24999"}));
}

} // namespace
