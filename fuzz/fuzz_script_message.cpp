// The "ipc" script-message channel. Input: frame-url LF message-text.
// Checked: texts beyond the size or nesting bounds are refused before the
// JSON reader sees them; the decoder takes exactly what the message says,
// nested no deeper than the bound; the handler runs
// at most one script, either a console error showing a "JSON error: " text or
// the callback of the message's own ids with a value the page can read; and it
// stays silent only for an unparsable frame URL or a wrong invoke key.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "bridge/script_message.h"
#include "bridge_harness.h"
#include "fuzz_support.h"

namespace {

using nlohmann::json;

// The message as a plain JSON reader sees it, when it is one the decoder must take.
std::optional<json> acceptable_message(std::string_view text)
{
    auto message = json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object())
        return std::nullopt;
    return message;
}

// Nesting depth of a parsed value (a scalar is 0).
size_t depth_of(const json& value)
{
    size_t deepest = 0;
    if (value.is_structured())
        for (const auto& element : value)
            deepest = std::max(deepest, depth_of(element));
    return value.is_structured() ? deepest + 1 : 0;
}

void check_decoding(std::string_view text, const tw::Url& origin)
{
    auto request = tw::bridge::decode_script_message(text, origin);
    if (text.size() > tw::bridge::kMaxScriptMessageBytes) {
        TW_FUZZ_CHECK(!request && request.error().message == tw::bridge::script_message_too_long_error());
        return;
    }
    if (!request) {
        TW_FUZZ_CHECK(request.error().message.starts_with("JSON error: "));
        return;
    }
    // Only what passed the bounds is read by a plain JSON reader here: the
    // oracle must not be the slow part for deep or huge inputs.
    auto message = acceptable_message(text);
    TW_FUZZ_CHECK(message.has_value());
    TW_FUZZ_CHECK(depth_of(*message) <= tw::bridge::kMaxScriptMessageDepth);
    TW_FUZZ_CHECK(request->command == (*message)["cmd"].get<std::string>());
    TW_FUZZ_CHECK(request->callback == (*message)["callback"].get<uint64_t>());
    TW_FUZZ_CHECK(request->error == (*message)["error"].get<uint64_t>());
    TW_FUZZ_CHECK(request->invoke_key == (*message)["__SHELL_INVOKE_KEY__"].get<std::string>());
    const auto* payload = std::get_if<json>(&request->body);
    TW_FUZZ_CHECK(payload && *payload == (*message)["payload"]);
    TW_FUZZ_CHECK(request->origin == origin);
}

// The text between a prefix and a closing ")".
std::optional<std::string_view> inside(std::string_view script, std::string_view prefix)
{
    if (!script.starts_with(prefix) || !script.ends_with(")"))
        return std::nullopt;
    return script.substr(prefix.size(), script.size() - prefix.size() - 1);
}

void check_script(std::string_view script, std::string_view text)
{
    if (auto literal = inside(script, "console.error(")) {
        auto shown = json::parse(*literal, nullptr, false);
        TW_FUZZ_CHECK(shown.is_string());
        TW_FUZZ_CHECK(shown.get<std::string>().starts_with("JSON error: "));
        return;
    }
    auto call = inside(script, "window.__SHELL_INTERNALS__.runCallback(");
    TW_FUZZ_CHECK(call.has_value());
    auto message = acceptable_message(text);
    TW_FUZZ_CHECK(message.has_value());

    size_t comma = call->find(", ");
    TW_FUZZ_CHECK(comma != std::string_view::npos);
    std::string id(call->substr(0, comma));
    TW_FUZZ_CHECK(id == (*message)["callback"].dump() || id == (*message)["error"].dump());
    std::string_view value = call->substr(comma + 2);
    // Small answers are plain JSON literals.
    if (!value.starts_with("JSON.parse('"))
        TW_FUZZ_CHECK(!json::parse(value, nullptr, false).is_discarded());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input = tw::fuzz::as_text(data, size);
    std::string_view frame_url = tw::fuzz::take_line(input);
    std::string_view text = input;

    auto origin = tw::Url::parse(frame_url);
    if (origin)
        check_decoding(text, *origin);

    tw::fuzz::BridgeHarness bridge;
    tw::bridge::handle_script_message(bridge.context, bridge.webview, text, frame_url);
    const auto& scripts = bridge.host->scripts;
    TW_FUZZ_CHECK(scripts.size() <= 1);
    if (!origin) {
        TW_FUZZ_CHECK(scripts.empty());
        return 0;
    }
    if (scripts.empty()) {
        auto request = tw::bridge::decode_script_message(text, *origin);
        TW_FUZZ_CHECK(request.ok() && request->invoke_key != tw::fuzz::kInvokeKey);
        return 0;
    }
    TW_FUZZ_CHECK(scripts[0].first == tw::fuzz::kWebview);
    check_script(scripts[0].second, text);
    return 0;
}
