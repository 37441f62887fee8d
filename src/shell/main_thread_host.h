#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "bridge/groups.h"
#include "bridge/host.h"
#include "support/result.h"

namespace tw::shell {

// One window and its web view, as the bridge's window commands act on them
// in a backend's toolkit. Main thread.
class WindowOperations {
public:
    using Completion = std::function<void(Result<void>)>;

    // Runs `script` in the web view's top-level document; held until the
    // first page commits. `done`, when given, learns whether the engine
    // accepted it; a web view that goes away first may drop it uncalled.
    virtual void evaluate_script(std::string script, Completion done) = 0;
    // Starts moving the window from the latest primary press in its web view.
    virtual Result<void> start_dragging() = 0;
    // Maximises the window, or restores it when it is maximised.
    virtual void toggle_maximize() = 0;
    // Opens the print dialog for the web view's page.
    virtual void print() = 0;
    // Sets the web view's page zoom; 1 is the normal size.
    virtual void set_zoom(double factor) = 0;

protected:
    ~WindowOperations() = default;
};

// The open windows by label; each holds one web view of the same label.
// Main thread.
class WindowFinder {
public:
    // Null when no open window has this label.
    virtual WindowOperations* find_window(std::string_view label) const = 0;

protected:
    ~WindowFinder() = default;
};

// How a backend reaches its main thread.
struct MainThread {
    // Queues a task on the main thread; callable from any thread, never runs
    // the task before returning.
    bridge::TaskSpawner post;
    // True on the main thread.
    std::function<bool()> is_current;
};

// The bridge's view of a backend's windows. Commands call it from task-pool
// threads; every operation runs on the main thread. Once the windows are gone
// (detach), waiting callers are released with an error and scripts are
// dropped, so no task can hang the end of the program.
//
// A window command is its row in the bridge's command table, its virtual in
// bridge::BridgeHost, its one body here and its one toolkit call in the
// backend's WindowOperations.
class MainThreadHost final : public bridge::BridgeHost, public std::enable_shared_from_this<MainThreadHost> {
public:
    MainThreadHost(const WindowFinder* windows, MainThread main_thread);

    void detach(); // main thread

    bool has_webview(std::string_view webview_label) const override;
    void evaluate_script(std::string_view webview_label, std::string script) override;
    Result<void> evaluate_script_checked(std::string_view webview_label, std::string script) override;
    Result<void> start_dragging(std::string_view window_label) override;
    Result<void> toggle_maximize(std::string_view window_label) override;
    Result<void> print(std::string_view webview_label) override;
    Result<void> set_zoom(std::string_view webview_label, double factor) override;

private:
    using Completion = WindowOperations::Completion;

    // Runs `operation` with the labelled window on the main thread and waits
    // until it calls its completion, there or later; `not_found` is the
    // error when no such window is open. A completion dropped uncalled
    // counts as a failure. Not on the main thread: it would wait for itself.
    Result<void> wait_on_main(std::string_view label, const char* not_found,
        std::function<void(WindowOperations&, Completion)> operation);
    Result<void> run_on_main(std::string_view label, const char* not_found,
        std::function<Result<void>(WindowOperations&)> operation);

    const WindowFinder* m_windows; // main thread only
    MainThread m_main_thread;
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_detached = false;
};

} // namespace tw::shell
