#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "bridge/host.h"

namespace tw::gtk {

class GtkShell;

// The bridge's view of the GTK shell. Commands call it from task-pool
// threads; every operation runs on the main thread. Once the shell is gone
// (detach), waiting callers are released with an error and scripts are
// dropped, so no task can hang the end of the program.
class GtkBridgeHost final : public bridge::BridgeHost, public std::enable_shared_from_this<GtkBridgeHost> {
public:
    explicit GtkBridgeHost(GtkShell* shell)
        : m_shell(shell)
    {
    }

    void detach(); // main thread

    bool has_webview(std::string_view webview_label) const override;
    void evaluate_script(std::string_view webview_label, std::string script) override;
    Result<void> evaluate_script_checked(std::string_view webview_label, std::string script) override;
    Result<void> start_dragging(std::string_view window_label) override;
    Result<void> toggle_maximize(std::string_view window_label) override;
    Result<void> print(std::string_view webview_label) override;
    Result<void> set_zoom(std::string_view webview_label, double factor) override;

private:
    using Completion = std::function<void(Result<void>)>;

    // Runs `operation` with the shell on the main thread and waits until it
    // calls its completion, there or later. A completion dropped uncalled
    // counts as a failure. Not on the main thread: it would wait for itself.
    Result<void> wait_on_main(std::function<void(GtkShell&, Completion)> operation);
    Result<void> run_on_main(std::function<Result<void>(GtkShell&)> operation);

    GtkShell* m_shell; // main thread only
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_detached = false;
};

} // namespace tw::gtk
