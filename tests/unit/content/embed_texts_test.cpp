#include "embed_test/fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

std::string read_fixture(const char* name)
{
    std::ifstream in(
        std::string(TIDEWELL_SOURCE_DIR "/tests/unit/content/embed_fixtures/") + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each embedded view must hold the file's bytes exactly, whatever they are: quotes, backslashes,
// "??" sequences, CR, NUL, bytes above 0x7f, and an escape followed by a digit.
TEST(EmbedTexts, ViewsHoldTheFilesBytesExactly)
{
    struct Case {
        const char* file;
        std::string_view embedded;
    };
    const Case cases[] = {
        {"core.js", tw::embed_test::core_js},
        {"odd-name.v2.txt", tw::embed_test::odd_name_v2_txt},
        {"bytes.bin", tw::embed_test::bytes_bin},
        {"empty.txt", tw::embed_test::empty_txt},
    };
    for (const auto& c : cases) {
        const std::string expected = read_fixture(c.file);
        EXPECT_EQ(c.embedded, expected) << c.file;
    }
    EXPECT_EQ(tw::embed_test::bytes_bin.size(), 13u);
    EXPECT_TRUE(tw::embed_test::empty_txt.empty());
}

} // namespace
