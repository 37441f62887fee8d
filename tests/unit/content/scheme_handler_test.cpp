/*
 * Tests the custom-scheme handler that serves an asset table. handle_content_request takes the
 * table, the window origin and extra headers, and builds a response from the request URL alone.
 * serve_content_request does the same work on a pool thread and hands the result to a responder
 * once. window_origin_of turns a parsed URL into the origin string. Responses are compared by
 * status, body and the ordered header list.
 */
#include "content/scheme_handler.h"
#include "support/url.h"
#include "test_tables.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace tw::content {
namespace {

using testing::TestTable;

const std::string k_page = "<!DOCTYPE html><p>opening</p>";
const std::string k_origin = "https://app.example.com";

// Flattens Headers into ordered pairs, so comparisons also catch reordering and duplicates.
std::vector<std::pair<std::string, std::string>> header_list(const Headers& headers)
{
    std::vector<std::pair<std::string, std::string>> list;
    for (const auto& header : headers)
        list.emplace_back(header.name, header.value);
    return list;
}

// A GET with no headers and no body reader.
SchemeRequest get(std::string url)
{
    return SchemeRequest {"GET", std::move(url), {}, {}};
}

TEST(HandleContentRequest, AnswersFromTheTableByAddressOnly)
{
    const TestTable files({
        {"/index.html", k_page},
        {"/app.js", "console.log(1)"},
        {"/x", "file x"},
    });
    struct Case {
        std::string url;
        std::string body;
        std::string mime;
    };
    // Query and fragment are dropped before lookup, so "localhost#/app.js" resolves the empty path
    // to the opening page. A host other than localhost always gets the opening page. /x has no
    // extension and no signature, so it is served as text/html.
    const Case cases[] = {
        {"appcontent://localhost", k_page, "text/html"},
        {"appcontent://localhost/", k_page, "text/html"},
        {"appcontent://localhost/index.html", k_page, "text/html"},
        {"appcontent://localhost/anything/at/all?x=1#top", k_page, "text/html"},
        {"appcontent://localhost/missing.js", k_page, "text/html"},
        {"appcontent://localhost/app.js", "console.log(1)", "text/javascript"},
        {"appcontent://localhost/app.js?v=2", "console.log(1)", "text/javascript"},
        {"appcontent://localhost/app.js#main", "console.log(1)", "text/javascript"},
        {"appcontent://localhost#/app.js", k_page, "text/html"},
        {"appcontent://localhost?/app.js", k_page, "text/html"},
        // Another host on the scheme gets the opening page, whatever the path.
        {"appcontent://other/x", k_page, "text/html"},
        {"appcontent://other/app.js", k_page, "text/html"},
        {"appcontent://localhost/x", "file x", "text/html"},
    };
    for (const auto& c : cases) {
        // No extra headers; only the handler's own two are expected.
        const SchemeResponse response = handle_content_request(files.table(), k_origin, {}, get(c.url));
        EXPECT_EQ(response.status, 200) << c.url;
        EXPECT_EQ(response.body, c.body) << c.url;
        const std::vector<std::pair<std::string, std::string>> expected_headers {
            {"Access-Control-Allow-Origin", k_origin},
            {"Content-Type", c.mime},
        };
        EXPECT_EQ(header_list(response.headers), expected_headers) << c.url;
    }
}

TEST(HandleContentRequest, IgnoresMethodHeadersAndBody)
{
    const TestTable files({{"/index.html", k_page}});
    // The body callback sets this, so the test can show the handler never reads the body.
    bool body_read = false;
    SchemeRequest post {"POST", "appcontent://localhost/form", {{"Content-Type", "text/plain"}},
        [&body_read]() -> Result<Bytes> {
            body_read = true;
            return Bytes("payload");
        }};
    const auto from_get
        = handle_content_request(files.table(), k_origin, {}, get("appcontent://localhost/form"));
    const auto from_post = handle_content_request(files.table(), k_origin, {}, post);
    EXPECT_FALSE(body_read);
    EXPECT_EQ(from_post.status, from_get.status);
    EXPECT_EQ(from_post.body, from_get.body);
    EXPECT_EQ(header_list(from_post.headers), header_list(from_get.headers));
}

TEST(HandleContentRequest, PutsExtraHeadersFirst)
{
    const TestTable files({{"/index.html", k_page}});
    const Headers extra {{"X-Frame-Options", "DENY"}, {"Cross-Origin-Opener-Policy", "same-origin"}};
    const auto response
        = handle_content_request(files.table(), k_origin, extra, get("appcontent://localhost/"));
    EXPECT_EQ(response.status, 200);
    const std::vector<std::pair<std::string, std::string>> expected {
        {"X-Frame-Options", "DENY"},
        {"Cross-Origin-Opener-Policy", "same-origin"},
        {"Access-Control-Allow-Origin", k_origin},
        {"Content-Type", "text/html"},
    };
    EXPECT_EQ(header_list(response.headers), expected);
    // The handler adds no security policy header of its own.
    EXPECT_FALSE(response.headers.contains("Content-Security-Policy"));

    // The handler's own headers are never sent twice.
    const Headers clashing {
        {"content-type", "text/plain"}, {"ACCESS-CONTROL-ALLOW-ORIGIN", "*"}, {"X-A", "1"}};
    // Extra headers whose names match the handler's own, ignoring case, are dropped. The rest keep
    // their order ahead of the handler's two.
    const auto replaced
        = handle_content_request(files.table(), k_origin, clashing, get("appcontent://localhost/"));
    const std::vector<std::pair<std::string, std::string>> expected_replaced {
        {"X-A", "1"},
        {"Access-Control-Allow-Origin", k_origin},
        {"Content-Type", "text/html"},
    };
    EXPECT_EQ(header_list(replaced.headers), expected_replaced);
}

TEST(HandleContentRequest, FailsWithPlainText)
{
    const TestTable without_page({{"/app.js", "console.log(1)"}});
    const TestTable with_page({{"/index.html", k_page}});
    const Headers extra {{"X-Frame-Options", "DENY"}};
    struct Case {
        const AssetTable& table;
        std::string origin;
        Headers extra;
        std::string url;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
    };
    // Failures return status 500 with the error message as body. Content-Type text/plain comes
    // first and extra headers are left out. A CR LF in a value or a space in a name fails the
    // whole response. A bad origin also drops Access-Control-Allow-Origin.
    const Case cases[] = {
        {without_page.table(), k_origin, extra, "appcontent://localhost/missing.js",
            {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", k_origin}},
            "asset not found: missing.js"},
        {without_page.table(), "null", {}, "appcontent://localhost/",
            {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "null"}},
            "asset not found: index.html"},
        // Headers that cannot be sent: the response cannot be assembled.
        {with_page.table(), k_origin, {{"X-Bad", "a\r\nSet-Cookie: x=1"}}, "appcontent://localhost/",
            {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", k_origin}},
            "invalid response header: X-Bad"},
        {with_page.table(), k_origin, {{"Bad Name", "1"}}, "appcontent://localhost/",
            {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", k_origin}},
            "invalid response header: Bad Name"},
        {with_page.table(), "https://evil\r\nSet-Cookie: x=1", {}, "appcontent://localhost/",
            {{"Content-Type", "text/plain"}}, "invalid response header: Access-Control-Allow-Origin"},
    };
    for (const auto& c : cases) {
        const auto response = handle_content_request(c.table, c.origin, c.extra, get(c.url));
        EXPECT_EQ(response.status, 500) << c.url;
        EXPECT_EQ(response.body, c.body) << c.url;
        EXPECT_EQ(header_list(response.headers), c.headers) << c.url;
    }
}

TEST(ServeContentRequest, AnswersOnceFromATask)
{
    // Shared, so the task can keep the context alive after this call returns.
    auto context = std::make_shared<ContentContext>();
    const TestTable files({{"/index.html", k_page}});
    context->assets = files.table();
    context->window_origin = k_origin;
    context->extra_headers = {{"X-A", "1"}};

    // Shared with the responder, which outlives this test's frame on the pool's thread.
    struct Probe {
        std::atomic<int> calls {0};
        std::promise<std::pair<SchemeResponse, std::thread::id>> answered;
        std::promise<void> released;
    };
    auto probe = std::make_shared<Probe>();
    // Fires when the pool lets go of the responder: after that no further call can come.
    std::shared_ptr<void> release_guard(nullptr, [probe](void*) { probe->released.set_value(); });
    auto answer = probe->answered.get_future();
    auto released = probe->released.get_future();

    serve_content_request(context, get("appcontent://localhost/index.html"),
        [probe, guard = std::move(release_guard)](SchemeResponse response) {
            // Counting instead of calling set_value each time avoids the exception a second
            // set_value would throw, and lets the check below report the real count.
            if (probe->calls.fetch_add(1) == 0)
                probe->answered.set_value({std::move(response), std::this_thread::get_id()});
        });
    auto [response, thread] = answer.get();
    // Once the responder is destroyed no later call can come, so the count read next is final.
    released.wait();
    EXPECT_EQ(probe->calls.load(), 1);
    EXPECT_NE(thread, std::this_thread::get_id());

    // A direct call with the same inputs gives the expected response.
    const auto direct = handle_content_request(
        context->assets, k_origin, context->extra_headers, get("appcontent://localhost/index.html"));
    EXPECT_EQ(response.status, direct.status);
    EXPECT_EQ(response.body, k_page);
    EXPECT_EQ(header_list(response.headers), header_list(direct.headers));
}

TEST(WindowOriginOf, NamesSchemeHostAndOtherThanDefaultPort)
{
    struct Case {
        const char* address;
        const char* origin;
    };
    // A port is dropped only when it is the default for its own scheme: 443 for https, 80 for
    // http. Scheme and host are lowercased. about, data and file addresses give "null".
    const Case cases[] = {
        {"https://app.example.com/", "https://app.example.com"},
        {"https://app.example.com:443/", "https://app.example.com"},
        {"HTTPS://App.Example.COM/path?q#f", "https://app.example.com"},
        {"https://localhost:47443/", "https://localhost:47443"},
        {"http://host:80/", "http://host"},
        {"http://host:443/", "http://host:443"},
        {"https://[::1]:8443/", "https://[::1]:8443"},
        {"https://127.0.0.1/", "https://127.0.0.1"},
        {"appcontent://localhost/index.html", "appcontent://localhost"},
        {"custom://host:99/", "custom://host:99"},
        {"about:blank", "null"},
        {"data:text/html,x", "null"},
        {"file:///tmp/x", "null"},
    };
    for (const auto& c : cases) {
        const auto url = Url::parse(c.address);
        ASSERT_TRUE(url.has_value()) << c.address;
        EXPECT_EQ(window_origin_of(*url), c.origin) << c.address;
    }
}

} // namespace
} // namespace tw::content
