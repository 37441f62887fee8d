/*
 * Tests exact-key lookups in an AssetTable and how resolve_asset turns a request path into a body
 * and a MIME type. TestTable builds each table from plain text and compresses every file unless it
 * is marked raw. Raw files let the tests store byte streams that fail to decode. The resolve_asset
 * cases check path cleaning, the fixed order of fallback keys, the debug record written before
 * each fallback, lossy text repair, and the error raised when even index.html cannot be read. The
 * last test loads the built-in table and compares its only page with the source file after the
 * configured origin is put in.
 */
#include "content/asset_table.h"
#include "content/resolve_asset.h"
#include "support/percent.h"
#include "test_tables.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace tw::content {
namespace {

using namespace std::string_literals;
using testing::LogCapture;
using testing::LogRecord;
using testing::TestTable;

// Body stored under /index.html, so every fallback chain that runs to its end returns this page.
const std::string k_home = "<!DOCTYPE html><title>home</title>";
// Bytes that text repair writes in place of an invalid byte, as the /bad.html case shows. They are
// also used inside a key, so a percent-decoded invalid byte in a path can be checked to be
// repaired the same way.
const std::string k_fffd = "\xEF\xBF\xBD";

// Keys match byte for byte: no slash is added, no case is folded, no trailing slash is trimmed and
// no extension is guessed. An empty stored file decodes to an empty string, not to nullopt.
TEST(AssetTableGet, DecodesExactKeysOnly)
{
    const std::string big(300000, 'x'); // decodes to far more than its stored size
    // The s suffix keeps the embedded NUL. A plain literal would end the string at the first byte.
    const std::string binary = "\0\1\2\xff"s;
    const TestTable files({
        {"/index.html", k_home},
        {"/big.txt", big},
        {"/empty.txt", ""},
        {"/binary.bin", binary},
    });
    const AssetTable& table = files.table();

    struct Case {
        std::string key;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"/index.html", k_home},
        {"/big.txt", big},
        {"/empty.txt", ""},
        {"/binary.bin", binary},
        {"index.html", std::nullopt},
        {"/Index.html", std::nullopt},
        {"/index.html/", std::nullopt},
        {"/index", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table.get(c.key), c.expected) << c.key;
    EXPECT_EQ(table.get("/index.html"), table.get("/index.html")); // decoded afresh, same result
}

TEST(AssetTableGet, StreamsThatDoNotDecodeAreMissing)
{
    // One valid stream; the truncated and trailing-byte cases below are cut from it or built on
    // it.
    const std::string good = testing::brotli_encode("some text that is long enough to compress");
    // Each file is marked raw, so the given bytes are stored as they are instead of being
    // compressed a second time.
    const TestTable files({
        {"/garbage", "this is not brotli", true},
        {"/empty", "", true},
        {"/truncated", good.substr(0, good.size() / 2), true},
        {"/trailing", good + "x", true},
        {"/good", good, true},
    });
    // An empty stream, half a stream and a stream with one extra byte after its end all give
    // nullopt, never partial text.
    for (const char* key : {"/garbage", "/empty", "/truncated", "/trailing"})
        EXPECT_EQ(files.table().get(key), std::nullopt) << key;
    EXPECT_EQ(files.table().get("/good"), "some text that is long enough to compress");
}

// The keys tried show in the debug records written before each fallback.
TEST(ResolveAsset, CleansThePathAndFallsBackInOrder)
{
    const TestTable files({
        {"/index.html", k_home},
        {"/docs/index.html", "<!DOCTYPE html>docs"},
        {"/x", "plain x"},
        {"/a b", "space"},
        {"/" + k_fffd + ".txt", "replacement"},
        {"/app.js", "console.log('<html>')"},
        {"/bad.html", "ok\xFFok"},
        {"/bad.bin", "ok\xFFok"},
    });

    // Builds the expected debug records: the first `count` of the fallbacks cleaned.html,
    // cleaned/index.html and index.html, in that order. For example, fallback_records("docs", 2)
    // expects records for docs.html and docs/index.html, which means the second fallback matched.
    auto fallback_records = [](const std::string& cleaned, int count) {
        const std::string targets[] = {cleaned + ".html", cleaned + "/index.html", "index.html"};
        std::vector<LogRecord> records;
        for (int i = 0; i < count; ++i)
            records.push_back(
                {log::Level::Debug, "Asset `" + cleaned + "` not found; fallback to " + targets[i]});
        return records;
    };

    struct Case {
        std::string path;
        std::vector<LogRecord> records;
        std::string body;
        std::string mime;
    };
    // Traces: "/docs//" loses one leading and one trailing slash and becomes "docs/", whose first
    // two fallbacks miss before index.html. "/a%20b" percent-decodes to "a b", but "+" is not read
    // as a space. "/../x" and "/a\\x" are looked up unchanged and miss. "/missing.js" ends at the
    // home page and is typed text/html, because the sniffed page outranks the .js extension.
    // "/bad.bin" keeps its raw byte and gets application/octet-stream.
    const Case cases[] = {
        {"", {}, k_home, "text/html"},
        {"/", {}, k_home, "text/html"},
        {"/index.html", {}, k_home, "text/html"},
        // Found by the second key, and still a page.
        {"/index", {{log::Level::Debug, "Asset `index` not found; fallback to index.html"}}, k_home,
            "text/html"},
        {"/dir/", fallback_records("dir", 3), k_home, "text/html"},
        {"/docs", fallback_records("docs", 2), "<!DOCTYPE html>docs", "text/html"},
        {"/docs/", fallback_records("docs", 2), "<!DOCTYPE html>docs", "text/html"},
        // One trailing slash is removed, not two.
        {"/docs//", fallback_records("docs/", 3), k_home, "text/html"},
        {"/missing.js", fallback_records("missing.js", 3), k_home, "text/html"},
        {"/a/b/c", fallback_records("a/b/c", 3), k_home, "text/html"},
        {"/../x", fallback_records("../x", 3), k_home, "text/html"},
        {"/a\\x", fallback_records("a\\x", 3), k_home, "text/html"},
        // One leading slash is removed: "//x" looks up "/x".
        {"//x", {}, "plain x", "text/html"},
        {"/a%20b", {}, "space", "text/html"},
        {"/a+b", fallback_records("a+b", 3), k_home, "text/html"},
        {"/%FF.txt", {}, "replacement", "text/plain"},
        {"/%ff%2Etxt", {}, "replacement", "text/plain"},
        {"/app.js", {}, "console.log('<html>')", "text/javascript"},
        {"/app.js/", {}, "console.log('<html>')", "text/javascript"},
        // Text repair goes by the key that won, the MIME type by the cleaned path.
        {"/bad.html", {}, "ok" + k_fffd + "ok", "text/html"},
        {"/bad", {{log::Level::Debug, "Asset `bad` not found; fallback to bad.html"}}, "ok" + k_fffd + "ok",
            "text/html"},
        {"/bad.bin", {}, "ok\xFFok", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        // A fresh capture per case keeps each case's records apart. Its destructor clears the sink
        // at the end of each pass.
        LogCapture log;
        const auto asset = resolve_asset(files.table(), c.path);
        // ASSERT stops the loop here, because the asset-> reads below are only valid on success.
        ASSERT_TRUE(asset.ok()) << c.path << ": " << asset.error().message;
        EXPECT_EQ(asset->body, c.body) << c.path;
        EXPECT_EQ(asset->mime_type, c.mime) << c.path;
        // The whole sequence is compared, so an extra, missing or reordered record fails.
        EXPECT_EQ(log.take(), c.records) << c.path;
    }
}

TEST(ResolveAsset, FailsWhenEvenTheOpeningPageIsMissing)
{
    // index.html is stored raw as bytes that do not decode, so the last fallback fails just like a
    // missing key.
    const TestTable files({
        {"/app.js", "console.log(1)"},
        {"/index.html", "not brotli", true},
    });
    struct Case {
        std::string path;
        std::string cleaned;
    };
    // For "/" the cleaned path is index.html itself. Its own lookup fails, then index.html.html
    // and index.html/index.html are tried before index.html again.
    const Case cases[] = {
        {"/missing.js", "missing.js"},
        {"/", "index.html"},
        {"/dir/", "dir"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        const auto asset = resolve_asset(files.table(), c.path);
        ASSERT_FALSE(asset.ok()) << c.path;
        EXPECT_EQ(asset.error().message, "asset not found: " + c.cleaned);
        const auto records = log.take();
        // Three debug fallbacks, then one error record carrying the same text as the returned
        // error.
        ASSERT_EQ(records.size(), 4u) << c.path;
        EXPECT_EQ(records[2],
            (LogRecord {log::Level::Debug, "Asset `" + c.cleaned + "` not found; fallback to index.html"}));
        EXPECT_EQ(records[3], (LogRecord {log::Level::Error, "asset not found: " + c.cleaned}));
    }
    // The failure is per path: a key that matches directly still resolves without the opening
    // page.
    EXPECT_TRUE(resolve_asset(files.table(), "/app.js").ok());
}

// Reads a file under the source tree in binary mode, so CR bytes survive and the later comparison
// is byte-exact. A failed open is recorded as a test failure.
std::string read_source_file(const char* relative)
{
    std::ifstream in(std::string(TIDEWELL_SOURCE_DIR "/") + relative, std::ios::binary);
    EXPECT_TRUE(in) << relative;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(BuiltInAssets, HoldExactlyTheOpeningPage)
{
    const AssetTable& table = built_in_asset_table();
    ASSERT_EQ(table.entries().size(), 1u);
    EXPECT_EQ(table.entries()[0].key, "/index.html");

    const auto page = table.get("/index.html");
    ASSERT_TRUE(page.has_value());
    // utf8_lossy leaves valid UTF-8 unchanged, so equality shows the page holds no invalid bytes.
    EXPECT_EQ(utf8_lossy(*page), *page);
    // Line endings must be LF only.
    EXPECT_EQ(page->find('\r'), std::string::npos);
    EXPECT_TRUE(page->starts_with("<!DOCTYPE html>\n<html lang=\"vi\">\n")) << *page;
    for (const char* text : {
             "<meta charset=\"utf-8\">",
             "<title>Tidewell</title>",
             "<body style=\"font-family:sans-serif;text-align:center;padding-top:40vh;color:#0c4a6e\">",
             "<div style=\"font-size:2rem\">\xF0\x9F\xA6\x90 Tidewell</div>",
             "<p>\xC4\x90\x61ng m\xE1\xBB\x9F \xE1\xBB\xA9ng d\xE1\xBB\xA5ng\xE2\x80\xA6</p>",
         })
        EXPECT_NE(page->find(text), std::string::npos) << text;

    // The script is the body's last element and forwards to the build's origin.
    const std::string script = "<script>location.href=\"" TIDEWELL_TEST_APP_ORIGIN "\";</script>\n";
    EXPECT_TRUE(page->ends_with(script + "</body>\n</html>\n")) << *page;
    // The origin must be https with a host of lowercase letters, digits, dots or hyphens and an
    // optional port, with no path.
    EXPECT_TRUE(std::regex_match(TIDEWELL_TEST_APP_ORIGIN, std::regex("https://[a-z0-9.-]+(:[0-9]+)?")));

    // Nothing but the origin differs from the page's source.
    std::string expected = read_source_file("dist/index.html");
    // Only the first placeholder is replaced, so a second one left in the source makes the
    // equality below fail.
    const std::string placeholder = "@TIDEWELL_APP_ORIGIN@";
    const auto slot = expected.find(placeholder);
    ASSERT_NE(slot, std::string::npos);
    expected.replace(slot, placeholder.size(), TIDEWELL_TEST_APP_ORIGIN);
    EXPECT_EQ(*page, expected);

    // Every path ends at this page, served as HTML.
    for (const char* path : {"", "/", "/index.html", "/missing.js", "/a/b/c"}) {
        // The built-in table has only /index.html, so these paths reach it directly or through
        // fallbacks.
        const auto asset = resolve_asset(table, path);
        ASSERT_TRUE(asset.ok()) << path;
        EXPECT_EQ(asset->body, *page) << path;
        EXPECT_EQ(asset->mime_type, "text/html") << path;
    }
}

} // namespace
} // namespace tw::content
