#pragma once

#include <string_view>

#include "bridge/dispatch.h"
#include "bridge/protocol.h"
#include "support/http.h"
#include "support/schemes.h"

// The "ipc" URL scheme: page script POSTs its command requests to it.
namespace tw::bridge {

// Main thread. `respond` is called at most once, possibly later and from a
// task-pool thread, so the platform layer must hand the response over to the
// main thread. A request with a wrong invoke key gets no answer: its body is
// not read and the load fails (a response with `load_failed`).
void handle_ipc_request(const BridgeContext& context, const WebviewBinding& webview, SchemeRequest request,
    SchemeResponder respond);

// The response that carries a command's answer.
SchemeResponse ipc_answer_response(const BridgeResponse& response);

} // namespace tw::bridge
