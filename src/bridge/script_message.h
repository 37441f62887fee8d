#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/dispatch.h"
#include "bridge/protocol.h"
#include "support/result.h"
#include "support/url.h"

// The "ipc" script-message channel: the fallback transport, answered by
// evaluating script in the page.
namespace tw::bridge {

inline constexpr std::string_view kIpcChannel = "ipc";

// Answers longer than this go through JSON.parse: the engine parses a JSON
// string faster than the same text as a script literal.
inline constexpr size_t kLargeAnswerThreshold = 10240;
// Longer escaped texts would exceed the engine's string length limit.
inline constexpr size_t kMaxEscapedAnswerLength = 1073741822;

// Main thread. `body` is the message's text; `frame_url` the URL of the
// document that sent it (the top-level document: only it has the bridge).
void handle_script_message(const BridgeContext& context, const WebviewBinding& webview, std::string_view body,
    std::string_view frame_url);

// The request in a message; the error is the description a page is shown
// ("JSON error: ...").
Result<BridgeRequest> decode_script_message(std::string_view body, const Url& origin);

// The script expression for an answer's JSON text.
std::string format_answer_value(
    std::string_view json_text, size_t max_escaped_length = kMaxEscapedAnswerLength);

// The statement that hands an answer to the page's callback.
std::string answer_script(uint32_t callback, uint32_t error, const BridgeResponse& response);

std::string console_error_script(std::string_view description);

} // namespace tw::bridge
