#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/command_group.h"
#include "bridge/host.h"
#include "bridge/protocol.h"
#include "config/settings.h"
#include "policy/access_check.h"
#include "support/url.h"

namespace tw::bridge {

// What request handling shares across web views; built once, then only read.
struct BridgeContext {
    std::string invoke_key;
    // Origins sharing scheme, host and port with it are the application's own.
    Url base_url;
    std::shared_ptr<const policy::GuardedPolicy> policy;
    std::shared_ptr<const CommandRegistry> commands;
    std::shared_ptr<BridgeHost> host;
};

// The web view a handler is bound to.
struct WebviewBinding {
    std::string webview_label;
    std::shared_ptr<const policy::WindowRef> window;
    // The URL schemes this web view serves.
    std::shared_ptr<const policy::SchemeRegistry> schemes;
};

// "appcontent://localhost", or `frontendSource` when that is a URL.
Url app_base_url(const std::optional<config::FrontendSource>& frontend_source);

// Takes time independent of where the texts differ.
bool invoke_key_matches(std::string_view expected, std::string_view received);

// The standard-error line for a request carrying `received` as its key.
// Control characters and non-ASCII bytes are escaped, so a page cannot start
// new lines or send terminal controls.
std::string invoke_key_mismatch_line(std::string_view received);
void report_invoke_key_mismatch(std::string_view received);

// The processing common to both transports: origin, invoke key, access check,
// then the command's group. `answer` is called at most once, possibly later
// and from another thread; never for a wrong invoke key. Main thread.
void process_request(
    const BridgeContext& context, const WebviewBinding& webview, BridgeRequest request, Answer answer);

} // namespace tw::bridge
