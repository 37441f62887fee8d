#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "bridge/host.h"

namespace tw::gtk {

class ShellWindow;
class WindowDirectory;

// The bridge's view of the GTK windows. Commands call it from task-pool
// threads; every operation runs on the main thread. Once the windows are gone
// (detach), waiting callers are released with an error and scripts are
// dropped, so no task can hang the end of the program.
//
// A window command is its row in the bridge's command table, its virtual in
// bridge::BridgeHost and its one body here.
class GtkBridgeHost final : public bridge::BridgeHost, public std::enable_shared_from_this<GtkBridgeHost> {
public:
    explicit GtkBridgeHost(const WindowDirectory* windows)
        : m_windows(windows)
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

    // Runs `operation` with the labelled window on the main thread and waits
    // until it calls its completion, there or later; `not_found` is the
    // error when no such window is open. A completion dropped uncalled
    // counts as a failure. Not on the main thread: it would wait for itself.
    Result<void> wait_on_main(std::string_view label, const char* not_found,
        std::function<void(ShellWindow&, Completion)> operation);
    Result<void> run_on_main(
        std::string_view label, const char* not_found, std::function<Result<void>(ShellWindow&)> operation);

    const WindowDirectory* m_windows; // main thread only
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_detached = false;
};

} // namespace tw::gtk
