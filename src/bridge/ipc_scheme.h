#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "bridge/dispatch.h"
#include "bridge/ingress.h"
#include "bridge/protocol.h"
#include "support/http.h"
#include "support/schemes.h"

// The "ipc" URL scheme: page script POSTs its command requests to it.
namespace tw::bridge {

// Main thread, at a cost independent of what the page sent: the method, the
// webview, the budget and the raw `Shell-Invoke-Key` value are looked at
// there; the rest is taken, decoded and checked on the ingress's queue, and
// an admitted command runs back on the main thread. `respond` is called at
// most once, possibly from a task-pool thread, so the platform layer must hand
// the response over to the main thread. A request with a wrong invoke key
// gets no answer: its body is not read and the load fails (a response with
// `load_failed`).
void handle_ipc_request(std::shared_ptr<const BridgeContext> context,
    std::shared_ptr<const WebviewBinding> webview, std::shared_ptr<WebviewIngress> ingress,
    DeferredSchemeRequest request, SchemeResponder respond);

// The same steps, all at once on the calling thread and with no budget (for
// tools that decode one request at a time). Main thread.
void handle_ipc_request(const BridgeContext& context, const WebviewBinding& webview, SchemeRequest request,
    SchemeResponder respond);

// Refusal texts of the request's head.
std::string too_many_headers_error();
std::string header_too_long_error();

// The response that carries a command's answer.
SchemeResponse ipc_answer_response(const BridgeResponse& response);

} // namespace tw::bridge
