#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/dispatch.h"
#include "bridge/protocol.h"
#include "support/result.h"
#include "support/url.h"

// The "ipc" script-message channel: the fallback transport, answered by
// evaluating script in the page.
namespace tw::bridge {

// Answers longer than this go through JSON.parse: the engine parses a JSON
// string faster than the same text as a script literal.
inline constexpr size_t kLargeAnswerThreshold = 10240;
// Longer escaped texts would exceed the engine's string length limit.
inline constexpr size_t kMaxEscapedAnswerLength = 1073741822;

// Any frame can post to the channel, so the work done before the invoke key
// is known is bounded. What the bridge itself sends is a command name, two
// ids, the key, the page's headers and the payload; the commands of this
// shell take arguments of a few hundred bytes nested three deep at most
// (the envelope adds one level), and this channel is only the fallback for
// pages whose policy blocks the custom scheme, which carries large bodies.
// A message may be 1 MiB long (UTF-8) and nest 128 deep; longer or deeper
// ones are refused as malformed ("JSON error: ..."), before the JSON reader
// sees them.
inline constexpr size_t kMaxScriptMessageBytes = 1024 * 1024;
inline constexpr size_t kMaxScriptMessageDepth = 128;
// Decoding a message this short takes well under a millisecond: it is done
// at once on the main thread. Longer ones are decoded on the task pool.
inline constexpr size_t kInlineDecodeBytes = 64 * 1024;
// Text waiting to be decoded, per web view: beyond it, a message is refused.
inline constexpr size_t kMaxWaitingScriptMessageBytes = 2 * kMaxScriptMessageBytes;
// Long messages (beyond kInlineDecodeBytes) a web view may send: this many
// bytes a second, and up to twice as much at once. Beyond it a long message
// is refused before its text is even taken from the engine, so that the main
// thread's share of the work stays small whatever a page sends.
inline constexpr size_t kLongScriptMessageBytesPerSecond = 2 * 1024 * 1024;

// Size and nesting, in one pass that allocates nothing and stops at the
// first excess; the error is the description a page is shown.
Result<void> check_script_message_bounds(std::string_view body);
// The description for a message refused by its length alone.
std::string script_message_too_long_error();

// Main thread. `body` is the message's text; `frame_url` the URL of the
// document that sent it (the top-level document: only it has the bridge).
// Decodes at once, whatever the message's size.
void handle_script_message(const BridgeContext& context, const WebviewBinding& webview, std::string_view body,
    std::string_view frame_url);

// The request in a message; the error is the description a page is shown
// ("JSON error: ..."). Any thread.
Result<BridgeRequest> decode_script_message(std::string_view body, const Url& origin);

// The "ipc" channel of one web view, keeping the main loop free: messages
// are checked against the bounds above on the main thread, then decoded in
// the order they came, short ones at once and longer ones one at a time on
// `background`, and handled back on the main thread through `main_thread`.
// A refused message keeps nothing.
class ScriptMessageChannel : public std::enable_shared_from_this<ScriptMessageChannel> {
public:
    using Executor = std::function<void(std::function<void()>)>;
    using Clock = std::chrono::steady_clock;

    static std::shared_ptr<ScriptMessageChannel> create(std::shared_ptr<const BridgeContext> context,
        std::shared_ptr<const WebviewBinding> webview, Executor background, Executor main_thread,
        std::function<Clock::time_point()> now = Clock::now);

    // Main thread, before the message's text is taken: whether a message of
    // `length` (UTF-16 code units, never more than its UTF-8 bytes) may come
    // in. A message too long, or beyond the rate for long messages, is
    // refused here as malformed.
    bool admit(size_t length, std::string_view frame_url);
    // Main thread; as handle_script_message.
    void post(std::string body, std::string_view frame_url);

    // Bytes waiting to be decoded or being decoded; main thread.
    size_t waiting_bytes() const { return m_waiting_bytes; }

private:
    ScriptMessageChannel(std::shared_ptr<const BridgeContext> context,
        std::shared_ptr<const WebviewBinding> webview, Executor background, Executor main_thread,
        std::function<Clock::time_point()> now);
    struct Waiting {
        std::string body;
        Url origin;
    };
    void decode_next();
    void handle(Result<BridgeRequest> request);
    void show_error(const std::string& description);

    std::shared_ptr<const BridgeContext> m_context;
    std::shared_ptr<const WebviewBinding> m_webview;
    Executor m_background;
    Executor m_main_thread;
    std::deque<Waiting> m_waiting;
    size_t m_waiting_bytes = 0;
    bool m_decoding = false;
    std::function<Clock::time_point()> m_now;
    double m_long_budget = 2.0 * kLongScriptMessageBytesPerSecond;
    std::optional<Clock::time_point> m_budget_time;
};

// The script expression for an answer's JSON text.
std::string format_answer_value(
    std::string_view json_text, size_t max_escaped_length = kMaxEscapedAnswerLength);

// The statement that hands an answer to the page's callback.
std::string answer_script(uint32_t callback, uint32_t error, const BridgeResponse& response);

std::string console_error_script(std::string_view description);

} // namespace tw::bridge
