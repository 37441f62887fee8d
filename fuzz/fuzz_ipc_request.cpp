// The "ipc" scheme handler. Input, one request:
//   method LF url LF (header-name ":" value LF)* LF body
// Checked: a request is answered exactly once; its load fails (no response at
// all) only when it carries a wrong invoke key; every response is readable
// from any origin; texts go with "text/plain", answers with "Shell-Response"
// and a body that matches their content type.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bridge/ipc_scheme.h"
#include "bridge_harness.h"
#include "fuzz_support.h"

namespace {

tw::SchemeRequest decode_input(std::string_view input)
{
    tw::SchemeRequest request;
    request.method = tw::fuzz::take_line(input);
    request.url = tw::fuzz::take_line(input);
    while (!input.empty()) {
        std::string_view line = tw::fuzz::take_line(input);
        if (line.empty())
            break;
        size_t colon = line.find(':');
        std::string_view name = line.substr(0, colon);
        std::string_view value
            = colon == std::string_view::npos ? std::string_view {} : line.substr(colon + 1);
        if (value.starts_with(' '))
            value.remove_prefix(1);
        request.headers.add(std::string(name), std::string(value));
    }
    request.read_body = [body = std::string(input)] { return tw::Result<tw::Bytes>(body); };
    return request;
}

void check_response(const tw::SchemeRequest& request, const tw::SchemeResponse& response)
{
    const std::string* allow_origin = response.headers.find("access-control-allow-origin");
    TW_FUZZ_CHECK(allow_origin && *allow_origin == "*");
    const std::string* exposed = response.headers.find("access-control-expose-headers");
    TW_FUZZ_CHECK(exposed && *exposed == "Shell-Response");
    const std::string* content_type = response.headers.find("content-type");

    switch (response.status) {
    case 200:
        if (request.method == "OPTIONS") {
            TW_FUZZ_CHECK(response.body.empty());
            return;
        }
        TW_FUZZ_CHECK(request.method == "POST");
        break;
    case 404:
        TW_FUZZ_CHECK(response.body.empty());
        return;
    case 405:
    case 500:
        TW_FUZZ_CHECK(content_type && *content_type == "text/plain");
        TW_FUZZ_CHECK(!response.body.empty());
        TW_FUZZ_CHECK(response.headers.find("shell-response") == nullptr);
        return;
    default:
        tw::fuzz::fail("unexpected status", __FILE__, __LINE__);
    }

    const std::string* outcome = response.headers.find("shell-response");
    TW_FUZZ_CHECK(outcome && (*outcome == "ok" || *outcome == "error"));
    TW_FUZZ_CHECK(content_type && *content_type == "application/json");
    auto body = nlohmann::json::parse(response.body, nullptr, false);
    TW_FUZZ_CHECK(!body.is_discarded());
    // Every refusal and failure of these commands is a text.
    if (*outcome == "error")
        TW_FUZZ_CHECK(body.is_string());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tw::fuzz::BridgeHarness bridge;
    tw::SchemeRequest request = decode_input(tw::fuzz::as_text(data, size));
    const tw::SchemeRequest copy = request;

    int answers = 0;
    tw::bridge::handle_ipc_request(
        bridge.context, bridge.webview, std::move(request), [&](tw::SchemeResponse response) {
            ++answers;
            if (response.load_failed) {
                const std::string* key = copy.headers.find("Shell-Invoke-Key");
                TW_FUZZ_CHECK(key && *key != tw::fuzz::kInvokeKey);
                TW_FUZZ_CHECK(response.headers.empty() && response.body.empty());
                return;
            }
            check_response(copy, response);
        });

    // The built-in commands answer before the handler returns here.
    TW_FUZZ_CHECK(answers == 1);
    TW_FUZZ_CHECK(bridge.host->scripts.empty());
    return 0;
}
