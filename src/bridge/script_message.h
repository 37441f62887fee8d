#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/dispatch.h"
#include "bridge/ingress.h"
#include "bridge/json_bounds.h"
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
// is known is bounded: a message may be kMaxScriptMessageBytes long (UTF-8)
// and nest kMaxJsonDepth deep with at most kMaxJsonValues values; beyond that
// it is refused as malformed ("JSON error: ..."), before the JSON reader sees
// it.
inline constexpr size_t kMaxScriptMessageBytes = kMaxRequestBytes;
inline constexpr size_t kMaxScriptMessageDepth = kMaxJsonDepth;

// Size, nesting and values, in one pass that allocates nothing and stops at
// the first excess; the error is the description a page is shown.
Result<void> check_script_message_bounds(std::string_view body);
// The description for a message refused by its length alone.
std::string script_message_too_long_error();

// Decodes and handles a message at once, whatever its size, on the calling
// thread (for tools that decode one message at a time). `frame_url` is the
// URL of the document that sent it. Main thread.
void handle_script_message(const BridgeContext& context, const WebviewBinding& webview, std::string_view body,
    std::string_view frame_url);

// The request in a message; the error is the description a page is shown
// ("JSON error: ..."). Any thread.
Result<BridgeRequest> decode_script_message(std::string_view body, const Url& origin);

// The address of a committed document, parsed once, off the main thread, by
// the first message that needs it. Any thread.
class DocumentAddress {
public:
    explicit DocumentAddress(std::string text);
    const std::optional<Url>& url() const;
    size_t size() const { return m_text.size(); }

private:
    std::string m_text;
    mutable std::once_flag m_parsed;
    mutable std::optional<Url> m_url;
};

// The "ipc" channel of one web view. On the main thread a message costs a
// constant plus taking its text out of the engine, and only once the web
// view's budget has admitted it; it is decoded and checked on the ingress's
// queue, in arrival order, and an admitted command runs back on the main
// thread. Each message belongs to the document shown when it arrived: what
// answers it after another document has been committed is dropped. A refused
// message keeps nothing.
class ScriptMessageChannel : public std::enable_shared_from_this<ScriptMessageChannel> {
public:
    static std::shared_ptr<ScriptMessageChannel> create(std::shared_ptr<const BridgeContext> context,
        std::shared_ptr<const WebviewBinding> webview, std::shared_ptr<WebviewIngress> ingress);

    // Main thread: the web view has committed a document at `address`.
    void document_committed(std::string address);
    // Main thread: a message of `length` UTF-16 code units. Its text is taken
    // with `take_text` (at once, at most once) only when the budget admits
    // the message, charged three bytes a code unit (UTF-8's most).
    void receive(size_t length, const std::function<std::string()>& take_text);

    // Main thread.
    uint64_t generation() const { return m_generation; }

private:
    ScriptMessageChannel(std::shared_ptr<const BridgeContext> context,
        std::shared_ptr<const WebviewBinding> webview, std::shared_ptr<WebviewIngress> ingress);
    void decode(uint64_t generation, const DocumentAddress& address, std::string_view body, size_t charged);
    // Main thread: runs `script` in the page if it still shows that document.
    void show(uint64_t generation, std::string script);
    void show_later(uint64_t generation, std::string script);

    std::shared_ptr<const BridgeContext> m_context;
    std::shared_ptr<const WebviewBinding> m_webview;
    std::shared_ptr<WebviewIngress> m_ingress;
    uint64_t m_generation = 0;
    std::shared_ptr<const DocumentAddress> m_address;
};

// The script expression for an answer's JSON text.
std::string format_answer_value(
    std::string_view json_text, size_t max_escaped_length = kMaxEscapedAnswerLength);

// The statement that hands an answer to the page's callback.
std::string answer_script(uint32_t callback, uint32_t error, const BridgeResponse& response);

std::string console_error_script(std::string_view description);

} // namespace tw::bridge
