#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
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

// The standard-error lines for requests with a wrong invoke key, bounded in
// rate: a burst of kBurst lines, then one line every kRefill; what is left
// out in between is counted and told in one summary line, written before the
// next line or by flush(). Any thread.
class InvokeKeyMismatchLog {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kBurst = 10;
    static constexpr Clock::duration kRefill = std::chrono::seconds(6);

    // What to write for one more wrong key at `now`: the summary of what was
    // left out (if any) and the line, or nothing while the burst is spent.
    // `cut`: `received` is only the start of a longer key.
    std::string report(std::string_view received, Clock::time_point now, bool cut = false);
    // The summary of what was left out since the last line, if any.
    std::string flush();

private:
    std::mutex m_mutex;
    double m_tokens = kBurst;
    std::optional<Clock::time_point> m_last;
    size_t m_left_out = 0;
};

// What request handling shares across web views; built once, then only read.
struct BridgeContext {
    std::string invoke_key;
    // Origins sharing scheme, host and port with it are the application's own.
    Url base_url;
    std::shared_ptr<const policy::GuardedPolicy> policy;
    std::shared_ptr<const CommandRegistry> commands;
    std::shared_ptr<BridgeHost> host;
    std::shared_ptr<InvokeKeyMismatchLog> mismatch_log = std::make_shared<InvokeKeyMismatchLog>();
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

// The standard-error line for a request carrying `received` as its key: at
// most its first kShownKeyBytes bytes, then its full length (or, when `cut`,
// that it was longer than the received part's length less one). Control
// characters and non-ASCII bytes are escaped, so a page cannot start new
// lines or send terminal controls.
inline constexpr size_t kShownKeyBytes = 64;
std::string invoke_key_mismatch_line(std::string_view received, bool cut = false);
// The line that tells how many were left out.
std::string invoke_key_left_out_line(size_t count);
// Writes what the context's log says for one more wrong key.
void report_invoke_key_mismatch(const BridgeContext& context, std::string_view received, bool cut = false);

// A request that passed every check and goes to its command's group.
struct AdmittedCall {
    CommandGroup* group = nullptr;
    CommandCall call;
};

// The checks common to both transports: origin, invoke key, access check and
// the command's group. A wrong key is reported and gets nothing; a refusal is
// answered; in both cases the request is left as it was, for the caller to
// free where it likes. Otherwise the request moves into the call. Any thread.
std::optional<AdmittedCall> admit_request(const BridgeContext& context, const WebviewBinding& webview,
    BridgeRequest& request, const Answer& answer);

// Hands an admitted call to its group. Main thread.
void run_admitted(AdmittedCall& admitted);

// Both of the above at once. `answer` is called at most once, possibly later
// and from another thread; never for a wrong invoke key. Main thread.
void process_request(
    const BridgeContext& context, const WebviewBinding& webview, BridgeRequest request, Answer answer);

} // namespace tw::bridge
