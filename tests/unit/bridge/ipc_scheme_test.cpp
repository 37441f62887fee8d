#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/ipc_scheme.h"
#include "bridge/json_bounds.h"
#include "bridge_test_support.h"

namespace tw::bridge {
namespace {

using testing::Harness;
using testing::kKey;

// Shared by a request's body reader and its response callback. body_reads counts reads, so a test
// can show the body was never touched, and responses collects the answers in the order they were
// sent.
struct Sent {
    int body_reads = 0;
    std::vector<SchemeResponse> responses;
};

// A header to set (value) or remove (nullopt) on top of a valid request.
using HeaderChange = std::pair<std::string, std::optional<std::string>>;

// Builds a request that passes every decoding step: JSON content type, callback 11, error 22, the
// harness invoke key and a remote origin. Each change first removes every header of that name and
// then adds the new value if there is one, so a change can replace, drop or add a header. The body
// reader holds `sent` by reference, so `sent` must outlive the request.
SchemeRequest post(Sent& sent, std::string command_path, std::vector<HeaderChange> changes,
    std::string body = "{}", std::string method = "POST")
{
    std::vector<std::pair<std::string, std::string>> headers {
        {"Content-Type", "application/json"},
        {"Shell-Callback", "11"},
        {"Shell-Error", "22"},
        {"Shell-Invoke-Key", kKey},
        {"Origin", testing::kRemote},
    };
    for (auto& [name, value] : changes) {
        std::erase_if(headers, [&](const auto& header) { return header.first == name; });
        if (value)
            headers.emplace_back(name, *value);
    }
    SchemeRequest request;
    request.method = std::move(method);
    // The command path goes after the host unchanged. Callers pass it percent-encoded, for example
    // %3A for ':' and %7C for '|', so the handler's decoding is exercised.
    request.url = "ipc://localhost/" + command_path;
    for (auto& [name, value] : headers)
        request.headers.add(name, value);
    // The body is moved into the reader, and each call counts itself before returning a copy.
    request.read_body = [&sent, body = std::move(body)]() -> Result<Bytes> {
        ++sent.body_reads;
        return body;
    };
    return request;
}

void send(Harness& harness, Sent& sent, SchemeRequest request)
{
    // The synchronous form of the handler. The callback appends to sent.responses, and every test
    // expects exactly one entry.
    handle_ipc_request(harness.context, harness.webview, std::move(request),
        [&sent](SchemeResponse response) { sent.responses.push_back(std::move(response)); });
}

std::string header(const SchemeResponse& response, std::string_view name)
{
    const std::string* value = response.headers.find(name);
    return value ? *value : "<none>";
}

void expect_cors(const SchemeResponse& response)
{
    // Every answer, refusals and preflights included, must carry these. By the CORS rules, the
    // expose header is what lets page script read Shell-Response from a cross-origin response.
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(header(response, "Access-Control-Expose-Headers"), "Shell-Response");
}

TEST(IpcScheme, OptionsIsAllowedFromAnywhere)
{
    Harness harness;
    Sent sent;
    // A preflight is answered with 200, an empty body and any header allowed. It comes before any
    // decoding, which is why an empty body with the OPTIONS method passes.
    send(harness, sent, post(sent, "x", {}, "", "OPTIONS"));
    ASSERT_EQ(sent.responses.size(), 1u);
    EXPECT_EQ(sent.responses[0].status, 200);
    EXPECT_EQ(header(sent.responses[0], "access-control-allow-headers"), "*");
    EXPECT_EQ(sent.responses[0].body, "");
    expect_cors(sent.responses[0]);
}

TEST(IpcScheme, OtherMethodsAreRefused)
{
    // Methods are matched case-sensitively: lowercase "post" gets 405 just like GET and PUT. The
    // body is never read for a refused method.
    for (const char* method : {"GET", "PUT", "post"}) {
        Harness harness;
        Sent sent;
        send(harness, sent, post(sent, "x", {}, "{}", method));
        ASSERT_EQ(sent.responses.size(), 1u) << method;
        EXPECT_EQ(sent.responses[0].status, 405) << method;
        EXPECT_EQ(header(sent.responses[0], "content-type"), "text/plain");
        EXPECT_EQ(sent.responses[0].body, "only POST and OPTIONS are allowed");
        expect_cors(sent.responses[0]);
        EXPECT_EQ(sent.body_reads, 0);
    }
}

TEST(IpcScheme, WebviewThatIsGoneGetsServerError)
{
    Harness harness;
    // With the host's web view list emptied, the handler cannot resolve the harness web view and
    // answers 500 before decoding anything.
    harness.host->webviews.clear();
    Sent sent;
    send(harness, sent, post(sent, "x", {}));
    ASSERT_EQ(sent.responses.size(), 1u);
    EXPECT_EQ(sent.responses[0].status, 500);
    EXPECT_EQ(sent.responses[0].body, "failed to acquire webview reference");
    expect_cors(sent.responses[0]);
}

// One broken header set on top of the valid base, the body to send, and the exact text of the
// expected 500 answer; name only labels failure output.
struct DecodingCase {
    const char* name;
    std::vector<HeaderChange> changes;
    std::string body;
    std::string expected;
};

TEST(IpcScheme, EachDecodingStepAnswersWithItsText)
{
    // Header values must be visible ASCII, so a control byte, DEL or the UTF-8 bytes of 'é' count
    // as "not a string". Callback and error ids must be plain decimal digits that fit 32 bits:
    // 4294967296 is one past the largest, and "", "-1", "+1", "x" and "1.5" all fail. A content
    // type is reported by its lowercased media type without parameters, so "Text/Plain;
    // charset=utf-8" becomes text/plain.
    const std::vector<DecodingCase> cases {
        {"unparsable content type", {{"Content-Type", "json"}}, "{}", "unknown content type"},
        {"missing key", {{"Shell-Invoke-Key", std::nullopt}}, "{}", "missing Shell-Invoke-Key header"},
        {"key not visible", {{"Shell-Invoke-Key", "k\x01y"}}, "{}",
            "Shell invoke key header value must be a string"},
        {"missing origin", {{"Origin", std::nullopt}}, "{}", "missing Origin header"},
        {"origin not visible", {{"Origin", "https://\x7f"}}, "{}", "Origin header value must be a string"},
        {"origin not a URL", {{"Origin", "no scheme"}}, "{}", "Origin header is not a valid URL"},
        {"missing callback", {{"Shell-Callback", std::nullopt}}, "{}", "missing Shell-Callback header"},
        {"callback not visible", {{"Shell-Callback", "1\xc3\xa9"}}, "{}",
            "Shell callback header value must be a string"},
        {"callback too large", {{"Shell-Callback", "4294967296"}}, "{}",
            "Shell callback header value must be a numeric string"},
        {"callback negative", {{"Shell-Callback", "-1"}}, "{}",
            "Shell callback header value must be a numeric string"},
        {"callback empty", {{"Shell-Callback", ""}}, "{}",
            "Shell callback header value must be a numeric string"},
        {"callback with sign", {{"Shell-Callback", "+1"}}, "{}",
            "Shell callback header value must be a numeric string"},
        {"missing error", {{"Shell-Error", std::nullopt}}, "{}", "missing Shell-Error header"},
        {"error not visible", {{"Shell-Error", "\x1b"}}, "{}", "Shell error header value must be a string"},
        {"error not a number", {{"Shell-Error", "1.5"}}, "{}",
            "Shell error header value must be a numeric string"},
        {"type not implemented", {{"Content-Type", "text/plain"}}, "hello",
            "content type text/plain is not implemented"},
        {"type with parameters", {{"Content-Type", "Text/Plain; charset=utf-8"}}, "hello",
            "content type text/plain is not implemented"},
        // The first failing step decides; the key comes first of all.
        {"key before content type", {{"Shell-Invoke-Key", std::nullopt}, {"Content-Type", "json"}}, "{}",
            "missing Shell-Invoke-Key header"},
        {"key before origin", {{"Shell-Invoke-Key", std::nullopt}, {"Origin", std::nullopt}}, "{}",
            "missing Shell-Invoke-Key header"},
        {"callback before error", {{"Shell-Callback", "x"}, {"Shell-Error", std::nullopt}}, "{}",
            "Shell callback header value must be a numeric string"},
    };
    for (const auto& test : cases) {
        Harness harness;
        Sent sent;
        // The command path is percent-encoded, as the page would send it, and decodes to
        // plugin:window|start_dragging.
        send(harness, sent, post(sent, "plugin%3Awindow%7Cstart_dragging", test.changes, test.body));
        ASSERT_EQ(sent.responses.size(), 1u) << test.name;
        const auto& response = sent.responses[0];
        // Decoding failures are 500 answers in plain text, unlike policy refusals, which come back
        // as 200 with an error outcome.
        EXPECT_EQ(response.status, 500) << test.name;
        EXPECT_EQ(header(response, "content-type"), "text/plain") << test.name;
        EXPECT_EQ(response.body, test.expected) << test.name;
        expect_cors(response);
    }
}

TEST(IpcScheme, InvalidJsonBodyGetsTheReadersDescription)
{
    Harness harness;
    Sent sent;
    // A truncated JSON body is answered with 500 and the JSON reader's own message; only its
    // "parse error" part is fixed here.
    send(harness, sent, post(sent, "x", {}, "{\"a\":"));
    ASSERT_EQ(sent.responses.size(), 1u);
    EXPECT_EQ(sent.responses[0].status, 500);
    EXPECT_NE(sent.responses[0].body.find("parse error"), std::string::npos) << sent.responses[0].body;
}

TEST(IpcScheme, RemotePageIsRefusedByThePolicy)
{
    Harness harness;
    Sent sent;
    // Every header decodes, so the request reaches the access policy. The harness's default policy
    // refuses the remote origin with a normal 200 answer: Shell-Response error and a JSON string
    // body.
    send(harness, sent, post(sent, "plugin%3Awindow%7Cstart_dragging", {}));
    ASSERT_EQ(sent.responses.size(), 1u);
    const auto& response = sent.responses[0];
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(header(response, "Shell-Response"), "error");
    EXPECT_EQ(header(response, "Content-Type"), "application/json");
    EXPECT_EQ(response.body, "\"Command plugin:window|start_dragging not allowed by ACL\"");
    expect_cors(response);
}

TEST(IpcScheme, PagesOnInternationalisedHostsGetTheSameAnswers)
{
    // The engine sends the host in its ASCII form.
    for (const char* origin : {"https://xn--caf-dma.example", "https://xn--tm-8ja.xn--v-jga.example:8443"}) {
        Harness harness;
        Sent sent;
        send(harness, sent, post(sent, "plugin%3Awindow%7Cstart_dragging", {{"Origin", origin}}));
        ASSERT_EQ(sent.responses.size(), 1u) << origin;
        EXPECT_EQ(sent.responses[0].status, 200) << origin;
        EXPECT_EQ(sent.responses[0].body, "\"Command plugin:window|start_dragging not allowed by ACL\"")
            << origin;
    }
}

TEST(IpcScheme, BareCommandFromLocalPageIsNotFound)
{
    Harness harness;
    Sent sent;
    // From the local origin, a command without the plugin: prefix is answered with "not found"
    // rather than the ACL refusal that a remote page gets.
    send(harness, sent, post(sent, "set_title", {{"Origin", testing::kLocal}}));
    ASSERT_EQ(sent.responses.size(), 1u);
    EXPECT_EQ(header(sent.responses[0], "Shell-Response"), "error");
    EXPECT_EQ(sent.responses[0].body, "\"Command set_title not found\"");
}

TEST(IpcScheme, LargestCallbackIdIsAccepted)
{
    Harness harness;
    Sent sent;
    // 4294967295 is the largest 32-bit value and is accepted, as is an error id of 0. The request
    // then reaches the policy like any valid one.
    send(harness, sent, post(sent, "x", {{"Shell-Callback", "4294967295"}, {"Shell-Error", "0"}}));
    ASSERT_EQ(sent.responses.size(), 1u);
    EXPECT_EQ(sent.responses[0].status, 200);
    EXPECT_EQ(sent.responses[0].body, "\"Command x not allowed by ACL\"");
}

TEST(IpcScheme, AdmittedRequestReachesItsCommand)
{
    // The policy allows only plugin:a|b, so from the local origin the request reaches group_a.
    // group_a sees the part after '|' as its command, plus the labels, both ids, the origin, the
    // key and every header; the extra header is found by its lowercased name.
    Harness harness(testing::policy_allowing({"plugin:a|b"}));
    Sent sent;
    send(harness, sent,
        post(sent, "plugin%3Aa%7Cb",
            {{"Origin", testing::kLocal}, {"X-Extra", "1"}, {"Shell-Callback", "4294967295"}}, ""));
    ASSERT_EQ(harness.group_a->calls.size(), 1u);
    const auto& call = harness.group_a->calls[0];
    EXPECT_EQ(call.command, "b");
    EXPECT_EQ(call.webview_label, "main");
    EXPECT_EQ(call.window_label, "main-window");
    EXPECT_EQ(call.request.command, "plugin:a|b");
    EXPECT_EQ(call.request.callback, 4294967295u);
    EXPECT_EQ(call.request.error, 22u);
    EXPECT_EQ(call.request.origin.href(), "appcontent://localhost");
    EXPECT_EQ(call.request.invoke_key, kKey);
    // An empty JSON body is an empty object of arguments.
    EXPECT_EQ(std::get<Json>(call.request.body), Json::object());
    ASSERT_NE(call.request.headers.find("x-extra"), nullptr);
    ASSERT_EQ(sent.responses.size(), 1u);
    EXPECT_EQ(sent.responses[0].status, 200);
    EXPECT_EQ(header(sent.responses[0], "Shell-Response"), "ok");
    EXPECT_EQ(header(sent.responses[0], "Content-Type"), "application/json");
    EXPECT_EQ(sent.responses[0].body, "\"done\"");
}

TEST(IpcScheme, BodyIsDecodedByItsContentType)
{
    struct Case {
        std::optional<std::string> content_type;
        std::string body;
        RequestBody expected;
    };
    // The media type decides the decoding. JSON types, with or without parameters, give a Json
    // value. Octet-stream and a missing type pass the bytes through unchanged, including a zero
    // byte and 0xff.
    const std::vector<Case> cases {
        {"application/json", "{\"value\":[1,2]}", Json {{"value", {1, 2}}}},
        {"application/json; charset=utf-8", "[true]", Json::array({true})},
        {"application/octet-stream", std::string("\x00\xff", 2), Bytes("\x00\xff", 2)},
        {std::nullopt, "raw", Bytes("raw")},
        // A value that is not visible ASCII counts as absent.
        {"application/json\x01", "{}", Bytes("{}")},
    };
    for (const auto& test : cases) {
        Harness harness(testing::policy_allowing({"plugin:a|b"}));
        Sent sent;
        send(harness, sent,
            post(sent, "plugin%3Aa%7Cb", {{"Origin", testing::kLocal}, {"Content-Type", test.content_type}},
                test.body));
        ASSERT_EQ(harness.group_a->calls.size(), 1u) << test.body;
        EXPECT_EQ(harness.group_a->calls[0].request.body, test.expected) << test.body;
    }
}

TEST(IpcScheme, CommandNameIsPercentDecodedLossily)
{
    Harness harness(testing::policy_allowing({"plugin:a|b|c"}));
    Sent sent;
    // A literal ':' and an encoded '|' both end up exactly as in the policy entry.
    send(harness, sent, post(sent, "plugin:a%7Cb%7Cc", {{"Origin", testing::kLocal}}));
    ASSERT_EQ(harness.group_a->calls.size(), 1u);
    EXPECT_EQ(harness.group_a->calls[0].request.command, "plugin:a|b|c");

    Sent refused;
    // %FF decodes to a byte that is not valid UTF-8. It becomes U+FFFD, written here as its three
    // UTF-8 bytes, and the request is not rejected. The remote origin then gets the ACL refusal.
    send(harness, refused, post(refused, "plugin%3Aa%7C%FF", {}));
    ASSERT_EQ(refused.responses.size(), 1u);
    EXPECT_EQ(refused.responses[0].body, "\"Command plugin:a|\xef\xbf\xbd not allowed by ACL\"");
}

TEST(IpcScheme, WrongInvokeKeyFailsTheLoadWithoutReadingTheBody)
{
    // An undecodable body too: the key is checked before the body is touched.
    for (const char* body : {"{}", "{not json"}) {
        Harness harness;
        Sent sent;
        ::testing::internal::CaptureStderr();
        // A key that does not match fails the load with no status, headers or body. Exactly one
        // line goes to stderr, naming __SHELL_INVOKE_KEY__ and the guessed key but never the real
        // one.
        send(harness, sent,
            post(sent, "plugin%3Awindow%7Cstart_dragging", {{"Shell-Invoke-Key", "guessed-key"}}, body));
        std::string written = ::testing::internal::GetCapturedStderr();
        // Finished, so the engine lets the request and its body go, but with
        // no response: nothing reaches a callback.
        ASSERT_EQ(sent.responses.size(), 1u) << body;
        EXPECT_TRUE(sent.responses[0].load_failed);
        EXPECT_TRUE(sent.responses[0].body.empty());
        EXPECT_TRUE(sent.responses[0].headers.empty());
        EXPECT_EQ(sent.body_reads, 0) << body;
        EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
        EXPECT_NE(written.find("__SHELL_INVOKE_KEY__"), std::string::npos) << written;
        EXPECT_NE(written.find("guessed-key"), std::string::npos) << written;
        EXPECT_EQ(written.find(kKey), std::string::npos) << written;
    }
}

TEST(IpcScheme, BodyReaderFailureIsAnswered)
{
    Harness harness;
    Sent sent;
    auto request = post(sent, "x", {});
    // A body stream that fails is answered with its own message as a 500 text.
    request.read_body = []() -> Result<Bytes> { return make_error("body stream failed"); };
    send(harness, sent, std::move(request));
    ASSERT_EQ(sent.responses.size(), 1u);
    EXPECT_EQ(sent.responses[0].status, 500);
    EXPECT_EQ(sent.responses[0].body, "body stream failed");
}

TEST(IpcScheme, AKeyTooLongToMatchFailsTheLoadAndIsLoggedByItsStart)
{
    Harness harness;
    Sent sent;
    ::testing::internal::CaptureStderr();
    // A 60000-byte key, far past the 8192-byte header bound, still fails the load as a key
    // mismatch and not as a size refusal. The bad content type and broken body show the key is
    // judged first. The log quotes only the key's first 64 bytes and notes its excess length, so
    // the line stays short.
    send(harness, sent,
        post(sent, "x", {{"Shell-Invoke-Key", std::string(60000, 'k')}, {"Content-Type", "json"}}, "{"));
    std::string written = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(sent.responses.size(), 1u);
    EXPECT_TRUE(sent.responses[0].load_failed);
    EXPECT_EQ(sent.body_reads, 0);
    EXPECT_NE(written.find("\"" + std::string(64, 'k') + "\"... (more than 8192 bytes) does not match"),
        std::string::npos)
        << written;
}

// A valid request but for one part, at the edge of its bound and one past it.
TEST(IpcScheme, EachBoundAtItsEdge)
{
    struct Case {
        const char* name;
        std::vector<HeaderChange> changes;
        std::string path;
        std::string body;
        std::string refusal; // empty: reaches the policy
    };
    // Headers X-0, X-1 and so on, each with value "v", added on top of the base headers.
    auto extra_headers = [](size_t count) {
        std::vector<HeaderChange> changes;
        for (size_t i = 0; i < count; ++i)
            changes.emplace_back("X-" + std::to_string(i), "v");
        return changes;
    };
    // depth opening brackets followed by depth closing ones; nested(2) is "[[]]", two levels.
    auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // An outer array holding values - 1 empty arrays, so the outer array counts too. The loop
    // starts at 2 because the first inner array is already written: empty_arrays(3) is "[[],[]]",
    // three values.
    auto empty_arrays = [](size_t values) {
        std::string text = "[[]";
        for (size_t i = 2; i < values; ++i)
            text += ",[]";
        return text + "]";
    };
    // post always sends five headers, so the extra headers bring the total exactly to the bound or
    // one past it.
    const size_t kBasicHeaders = 5;
    const std::vector<Case> cases {
        {"128 headers", extra_headers(kMaxRequestHeaders - kBasicHeaders), "x", "{}", ""},
        {"129 headers", extra_headers(kMaxRequestHeaders - kBasicHeaders + 1), "x", "{}",
            "more than 128 headers"},
        {"a value of 8192 bytes", {{"X-Long", std::string(kMaxHeaderValueBytes, 'v')}}, "x", "{}", ""},
        {"a value of 8193 bytes", {{"X-Long", std::string(kMaxHeaderValueBytes + 1, 'v')}}, "x", "{}",
            "header longer than 8192 bytes"},
        {"a name of 8193 bytes", {{std::string(kMaxHeaderValueBytes + 1, 'n'), "v"}}, "x", "{}",
            "header longer than 8192 bytes"},
        {"an address of 8192 bytes", {}, std::string(kMaxHeaderValueBytes - 16, 'x'), "{}", ""},
        {"an address of 8193 bytes", {}, std::string(kMaxHeaderValueBytes - 15, 'x'), "{}",
            "address longer than 8192 bytes"},
        {"a body of 1 MiB", {}, "x", "[\"" + std::string(kMaxRequestBytes - 4, 'b') + "\"]", ""},
        {"a body one byte longer", {}, "x", "[\"" + std::string(kMaxRequestBytes - 3, 'b') + "\"]",
            "body longer than 1048576 bytes"},
        {"raw bytes are bounded too", {{"Content-Type", std::nullopt}}, "x",
            std::string(kMaxRequestBytes + 1, 'b'), "body longer than 1048576 bytes"},
        {"128 levels", {}, "x", nested(128), ""},
        {"129 levels", {}, "x", nested(129), "body nested deeper than 128 levels"},
        {"65536 values", {}, "x", empty_arrays(kMaxJsonValues), ""},
        {"65537 values", {}, "x", empty_arrays(kMaxJsonValues + 1), "body holds more than 65536 values"},
        {"a content type of 8192 bytes, a thousand parameters",
            {{"Content-Type",
                [] {
                    // A JSON media type followed by thousands of parameters, cut to the 8192-byte
                    // bound. Parsing it must still let the request reach the policy.
                    std::string type = "application/json";
                    for (int i = 0; i < 5000; ++i)
                        type += ";p" + std::to_string(i) + "=v";
                    return type.substr(0, kMaxHeaderValueBytes);
                }()}},
            "x", "{}", ""},
    };
    for (const auto& c : cases) {
        Harness harness;
        Sent sent;
        send(harness, sent, post(sent, c.path, c.changes, c.body));
        ASSERT_EQ(sent.responses.size(), 1u) << c.name;
        const auto& response = sent.responses[0];
        // A case within its bound must get past all decoding to the ACL refusal. Its text contains
        // c.path unchanged because these paths hold no escapes.
        if (c.refusal.empty()) {
            EXPECT_EQ(header(response, "Shell-Response"), "error")
                << c.name << ": " << response.body.substr(0, 200);
            EXPECT_EQ(response.body, "\"Command " + c.path + " not allowed by ACL\"") << c.name;
        } else {
            EXPECT_EQ(response.status, 500) << c.name;
            EXPECT_EQ(response.body, c.refusal) << c.name;
        }
    }
}

// The handler of a web view: a test plays the main thread and the pool.
struct AsyncHarness {
    // The ingress gets the pool and main executors, the limits, a clock that reads `now`, and a
    // callback that counts releases. `now` starts one hour past the clock's epoch.
    explicit AsyncHarness(
        IngressLimits limits = {}, std::optional<policy::AccessPolicy> access_policy = std::nullopt)
        : harness(std::move(access_policy))
    {
        ingress = WebviewIngress::create(
            executors.background_executor(), executors.main_executor(), limits, [this] { return now; },
            [this] { ++released; });
    }
    // `request`, taken in steps; each step records where it ran.
    void send(SchemeRequest request)
    {
        // defer turns the request into one whose URL, headers and body are taken on demand. Each
        // of them is wrapped here to log its step and the executor it ran on, for example
        // "url@pool".
        auto deferred = defer(std::move(request));
        auto record
            = [this](const char* step) { steps.push_back(std::string(step) + "@" + executors.where); };
        deferred.take_url = [record, take = deferred.take_url] {
            record("url");
            return take();
        };
        deferred.take_headers = [record, take = deferred.take_headers] {
            record("headers");
            return take();
        };
        deferred.read_body = [record, read = deferred.read_body](size_t limit) {
            record("body");
            return read(limit);
        };
        // Each answer also records the executor it was sent from, so answered_on stays parallel to
        // responses.
        handle_ipc_request(std::make_shared<BridgeContext>(harness.context),
            std::make_shared<WebviewBinding>(harness.webview), ingress, std::move(deferred),
            [this](SchemeResponse response) {
                responses.push_back(std::move(response));
                answered_on.push_back(executors.where);
            });
    }

    Harness harness;
    testing::ManualExecutors executors;
    // Only the clock callback reads this; tests may move it to shift the budget's time.
    IngressBudget::Clock::time_point now = IngressBudget::Clock::time_point {} + std::chrono::hours(1);
    std::shared_ptr<WebviewIngress> ingress;
    std::vector<std::string> steps;
    std::vector<SchemeResponse> responses;
    std::vector<std::string> answered_on;
    // Number of times the ingress has called its release callback.
    int released = 0;
};

TEST(IpcSchemeHandler, TheMainThreadLooksAtTheKeyOnlyAndTheRestIsDecodedOnThePool)
{
    AsyncHarness test(IngressLimits {}, testing::policy_allowing({"plugin:a|b"}));
    Sent sent;
    // Queuing does nothing at once: no step runs, no answer is sent, and both requests share a
    // single pool task.
    test.send(post(sent, "plugin%3Aa%7Cb", {{"Origin", testing::kLocal}}, "{\"a\":[1,2]}"));
    test.send(post(sent, "x", {{"Content-Type", "json"}}));
    EXPECT_TRUE(test.steps.empty());
    EXPECT_TRUE(test.responses.empty());
    EXPECT_EQ(test.executors.background.size(), 1u);

    // The pool takes URL, headers and body of the first request, but only URL and headers of the
    // second, whose bad content type stops it before its body. By then no request is left waiting
    // in the budget.
    test.executors.run_background();
    EXPECT_EQ(test.steps,
        (std::vector<std::string> {"url@pool", "headers@pool", "body@pool", "url@pool", "headers@pool"}));
    // The refusal is answered from the pool; the admitted command waits for
    // the main thread.
    ASSERT_EQ(test.responses.size(), 1u);
    EXPECT_EQ(test.responses[0].body, "unknown content type");
    EXPECT_EQ(test.answered_on[0], "pool");
    EXPECT_TRUE(test.harness.group_a->calls.empty());
    EXPECT_EQ(test.ingress->budget->waiting_requests(), 0u);

    // Running the main thread calls the command with the decoded body and sends "done". One new
    // pool task is then queued.
    test.executors.run_main();
    ASSERT_EQ(test.harness.group_a->calls.size(), 1u);
    EXPECT_EQ(std::get<Json>(test.harness.group_a->calls[0].request.body), (Json {{"a", {1, 2}}}));
    ASSERT_EQ(test.responses.size(), 2u);
    EXPECT_EQ(test.responses[1].body, "\"done\"");
    // What is left of the command is freed on the pool.
    EXPECT_EQ(test.executors.background.size(), 1u);
}

TEST(IpcSchemeHandler, AWrongKeyIsRefusedOnTheMainThreadWithNothingTaken)
{
    AsyncHarness test;
    Sent sent;
    ::testing::internal::CaptureStderr();
    // On the main thread the handler looks only at the invoke key. A wrong key fails the load and
    // logs one line. A missing or non-ASCII key is answered with its decoding text. None of the
    // three takes URL, headers or body, queues pool work or enters the budget.
    test.send(post(sent, "x", {{"Shell-Invoke-Key", "guessed"}, {"Content-Type", "json"}}, "{"));
    test.send(post(sent, "x", {{"Shell-Invoke-Key", std::nullopt}}));
    test.send(post(sent, "x", {{"Shell-Invoke-Key", "k\x01"}}));
    std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
    ASSERT_EQ(test.responses.size(), 3u);
    EXPECT_TRUE(test.responses[0].load_failed);
    EXPECT_EQ(test.responses[1].body, "missing Shell-Invoke-Key header");
    EXPECT_EQ(test.responses[2].body, "Shell invoke key header value must be a string");
    EXPECT_EQ(test.answered_on, (std::vector<std::string>(3, "main")));
    EXPECT_TRUE(test.steps.empty());
    EXPECT_TRUE(test.executors.background.empty());
    EXPECT_EQ(test.ingress->budget->waiting_requests(), 0u);
}

TEST(IpcSchemeHandler, TheBudgetRefusesWithAText)
{
    struct Case {
        const char* name;
        IngressLimits limits;
        std::string body;
        std::string refusal;
    };
    // Each case tightens one limit so that one of three identical requests is refused with that
    // limit's text, while the others reach the policy. Answers are sorted, so the check does not
    // depend on which request was refused. In the waiting case only two requests may wait for
    // decoding at once.
    const std::vector<Case> cases {
        {"requests", IngressLimits {10, 2, 1e9, 1e9, 100, 1 << 30}, "{}",
            "too many requests (at most 10 a second)"},
        {"bytes", IngressLimits {100, 100, 3000, 3000, 100, 1 << 30}, std::string(1400, ' ') + "{}",
            "too many bytes in requests (at most 3000 a second)"},
        {"waiting", IngressLimits {100, 100, 1e9, 1e9, 2, 1 << 30}, "{}",
            "too many requests waiting to be decoded"},
    };
    for (const auto& c : cases) {
        AsyncHarness test(c.limits);
        Sent sent;
        for (int i = 0; i < 3; ++i)
            test.send(post(sent, "x", {}, c.body));
        test.executors.run_all();
        ASSERT_EQ(test.responses.size(), 3u) << c.name;
        std::vector<std::string> bodies;
        for (const auto& response : test.responses)
            bodies.push_back(std::to_string(response.status) + " " + response.body);
        std::sort(bodies.begin(), bodies.end());
        EXPECT_EQ(bodies,
            (std::vector<std::string> {"200 \"Command x not allowed by ACL\"",
                "200 \"Command x not allowed by ACL\"", "500 " + c.refusal}))
            << c.name;
        // Once everything has run, the budget holds no waiting requests or bytes, whether a
        // request was answered or refused.
        EXPECT_EQ(test.ingress->budget->waiting_requests(), 0u) << c.name;
        EXPECT_EQ(test.ingress->budget->waiting_bytes(), 0u) << c.name;
    }
}

TEST(IpcSchemeHandler, MemoryIsGivenBackAfterALargeBody)
{
    AsyncHarness test;
    Sent sent;
    test.send(post(sent, "x", {}, "{}"));
    // One body of kLargeWorkBytes plus its four framing bytes; together the two requests cause
    // exactly one release.
    test.send(post(sent, "x", {}, "[\"" + std::string(kLargeWorkBytes, 'b') + "\"]"));
    test.executors.run_all();
    ASSERT_EQ(test.responses.size(), 2u);
    EXPECT_EQ(test.released, 1);
}

TEST(IpcAnswerResponse, CarriesOutcomeAndKind)
{
    struct Case {
        BridgeResponse answer;
        std::string outcome;
        std::string content_type;
        std::string body;
    };
    // Successes answer ok and failures answer error, all with status 200 and the CORS headers.
    // JSON success passes its text through, raw success is sent as octet-stream bytes, a failure
    // message becomes a JSON string, and a Json failure is sent as its dump.
    const std::vector<Case> cases {
        {JsonSuccess {"{\"a\":1}"}, "ok", "application/json", "{\"a\":1}"},
        {RawSuccess {Bytes("\x01\x02", 2)}, "ok", "application/octet-stream", Bytes("\x01\x02", 2)},
        {failure("nope"), "error", "application/json", "\"nope\""},
        {Failure {Json {{"code", 3}}}, "error", "application/json", "{\"code\":3}"},
    };
    for (const auto& test : cases) {
        auto response = ipc_answer_response(test.answer);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(header(response, "Shell-Response"), test.outcome);
        EXPECT_EQ(header(response, "Content-Type"), test.content_type);
        EXPECT_EQ(response.body, test.body);
        expect_cors(response);
    }
}

} // namespace
} // namespace tw::bridge
