/*
 * Runs bridge commands against GTK windows on the main thread. Callers on other threads post a
 * closure with post_to_main; checked operations then block on a condition variable until a
 * completion stores a result or detach() releases them. CompletionSlot makes each posted operation
 * report exactly once, turning a dropped completion into an error. A weak self-reference lets late
 * closures and completions find the host gone and do nothing, and m_mutex guards the outcome and
 * m_detached shared between the waiting thread and the main thread.
 */
#include "shell/gtk/gtk_bridge_host.h"

#include <memory>
#include <optional>
#include <utility>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/gtk_window.h"
#include "shell/gtk/main_thread.h"

namespace tw::gtk {
namespace {

constexpr char kClosing[] = "the application is closing";
constexpr char kNoWindow[] = "window not found";
constexpr char kNoWebview[] = "webview not found";

// Calls `finish` exactly once: with the result it is given, or with an error
// when the last copy of the completion goes away uncalled (a web view closed
// while still holding the script).
class CompletionSlot {
public:
    explicit CompletionSlot(std::function<void(Result<void>)> finish)
        : m_finish(std::move(finish))
    {
    }
    // A completion still unspent here was dropped uncalled, so the waiter gets a failure instead
    // of hanging.
    ~CompletionSlot()
    {
        if (m_finish)
            m_finish(make_error("the web view closed before the script ran"));
    }
    CompletionSlot(const CompletionSlot&) = delete;
    CompletionSlot& operator=(const CompletionSlot&) = delete;

    void complete(Result<void> result)
    {
        // The exchange empties m_finish before the call, so a second complete() or the destructor
        // finds nothing to call.
        if (auto finish = std::exchange(m_finish, nullptr))
            finish(std::move(result));
    }

private:
    std::function<void(Result<void>)> m_finish;
};

} // namespace

// Setting m_detached under the lock and then notifying wakes every thread in wait_on_main; those
// without a result return the closing error, and later posted closures see no windows.
void GtkBridgeHost::detach()
{
    {
        std::lock_guard lock(m_mutex);
        m_detached = true;
        m_windows = nullptr;
    }
    m_finished.notify_all();
}

bool GtkBridgeHost::has_webview(std::string_view webview_label) const
{
    return m_windows && m_windows->find_window(webview_label) != nullptr;
}

void GtkBridgeHost::evaluate_script(std::string_view webview_label, std::string script)
{
    // Fire-and-forget: the script is dropped silently if the host is gone or detached when the
    // main thread runs this, or if no open window has the label.
    post_to_main([this, self = weak_from_this(), label = std::string(webview_label),
                     script = std::move(script)]() mutable {
        auto alive = self.lock();
        if (!alive || !m_windows)
            return;
        if (ShellWindow* window = m_windows->find_window(label))
            window->web_view().evaluate_script(std::move(script));
    });
}

Result<void> GtkBridgeHost::wait_on_main(
    std::string_view label, const char* not_found, std::function<void(ShellWindow&, Completion)> operation)
{
    // Blocking the main thread here would stop it from ever running the posted closure.
    if (on_main_thread())
        return make_error("cannot wait for the main thread on the main thread");
    struct Outcome {
        std::optional<Result<void>> result;
    };
    // Shared so a completion can still write it after this call has returned because of detach.
    auto outcome = std::make_shared<Outcome>();
    // The result is stored under the lock before notifying, so the waiter's predicate sees it once
    // woken.
    auto finish = [self = weak_from_this(), outcome](Result<void> result) {
        auto alive = self.lock();
        if (!alive)
            return; // nobody can be waiting any more
        {
            std::lock_guard lock(alive->m_mutex);
            outcome->result = std::move(result);
        }
        alive->m_finished.notify_all();
    };
    post_to_main([this, self = weak_from_this(), label = std::string(label), not_found,
                     finish = std::move(finish), operation = std::move(operation)] {
        // The slot is made before any early return, so every path, including an operation that
        // drops its completion, ends in exactly one call of finish.
        auto slot = std::make_shared<CompletionSlot>(finish);
        auto alive = self.lock();
        if (!alive || !m_windows) {
            slot->complete(make_error(kClosing));
            return;
        }
        ShellWindow* window = m_windows->find_window(label);
        if (!window) {
            slot->complete(make_error(not_found));
            return;
        }
        // Each copy of the completion holds a share of the slot, so the operation may call it
        // later; the last copy going away uncalled triggers the destructor's error.
        operation(*window, [slot](Result<void> result) { slot->complete(std::move(result)); });
    });
    std::unique_lock lock(m_mutex);
    // Wakes on a stored result or on detach; the predicate is checked again after every wake-up.
    m_finished.wait(lock, [&] { return outcome->result.has_value() || m_detached; });
    if (!outcome->result)
        return make_error(kClosing);
    return *outcome->result;
}

Result<void> GtkBridgeHost::run_on_main(
    std::string_view label, const char* not_found, std::function<Result<void>(ShellWindow&)> operation)
{
    // Adapts a synchronous operation by passing its result to the completion at once on the main
    // thread.
    return wait_on_main(
        label, not_found, [operation = std::move(operation)](ShellWindow& window, Completion done) {
            done(operation(window));
        });
}

Result<void> GtkBridgeHost::evaluate_script_checked(std::string_view webview_label, std::string script)
{
    return wait_on_main(webview_label, kNoWebview,
        [script = std::move(script)](ShellWindow& window, Completion done) mutable {
            // The completion travels with the script, so the caller gets the outcome the web view
            // reports, or the slot's error if the view drops it.
            window.web_view().evaluate_script(std::move(script), std::move(done));
        });
}

Result<void> GtkBridgeHost::start_dragging(std::string_view window_label)
{
    return run_on_main(window_label, kNoWindow, [](ShellWindow& window) -> Result<void> {
        const PointerPress& press = window.web_view().last_press();
        // A button of 0 means no press has been recorded, so there is no press to begin the move
        // from.
        if (press.button == 0)
            return make_error("no mouse press to drag from");
        // Root coordinates are truncated to int, so 120.8 becomes 120; the press's button and time
        // go to GTK with them.
        gtk_window_begin_move_drag(window.window(), press.button, static_cast<int>(press.x_root),
            static_cast<int>(press.y_root), press.time);
        return {};
    });
}

Result<void> GtkBridgeHost::toggle_maximize(std::string_view window_label)
{
    return run_on_main(window_label, kNoWindow, [](ShellWindow& window) -> Result<void> {
        window.toggle_maximize();
        return {};
    });
}

Result<void> GtkBridgeHost::print(std::string_view webview_label)
{
    return run_on_main(webview_label, kNoWebview, [](ShellWindow& window) -> Result<void> {
        // adopt takes over the new operation's reference, which is released when the lambda
        // returns.
        auto operation = adopt(webkit_print_operation_new(window.web_view().view()));
        webkit_print_operation_run_dialog(operation.get(), window.window());
        return {};
    });
}

Result<void> GtkBridgeHost::set_zoom(std::string_view webview_label, double factor)
{
    return run_on_main(webview_label, kNoWebview, [factor](ShellWindow& window) -> Result<void> {
        // The factor goes to WebKit unchanged; no range is checked here.
        webkit_web_view_set_zoom_level(window.web_view().view(), factor);
        return {};
    });
}

} // namespace tw::gtk
