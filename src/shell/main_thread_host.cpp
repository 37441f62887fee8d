/*
 * Lets task-pool threads run window commands on the main thread. Each command posts a task that
 * finds the window by label through the WindowFinder. Blocking commands then wait on m_finished
 * until a completion stores their result in a shared Outcome, while evaluate_script only posts.
 * Posted tasks hold a weak reference to the host, and detach clears the finder and wakes every
 * waiter, which then returns kClosing.
 */
#include "shell/main_thread_host.h"

#include <optional>
#include <utility>

namespace tw::shell {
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
    ~CompletionSlot()
    {
        if (m_finish)
            m_finish(make_error("the web view closed before the script ran"));
    }
    CompletionSlot(const CompletionSlot&) = delete;
    CompletionSlot& operator=(const CompletionSlot&) = delete;

    // std::exchange empties m_finish, so a second call does nothing and the destructor will not
    // report an error afterwards.
    void complete(Result<void> result)
    {
        if (auto finish = std::exchange(m_finish, nullptr))
            finish(std::move(result));
    }

private:
    std::function<void(Result<void>)> m_finish;
};

} // namespace

MainThreadHost::MainThreadHost(const WindowFinder* windows, MainThread main_thread)
    : m_windows(windows)
    , m_main_thread(std::move(main_thread))
{
}

void MainThreadHost::detach()
{
    {
        // The flag and the cleared finder are set together under the lock, so a waiter testing its
        // predicate sees both.
        std::lock_guard lock(m_mutex);
        m_detached = true;
        m_windows = nullptr;
    }
    m_finished.notify_all();
}

bool MainThreadHost::has_webview(std::string_view webview_label) const
{
    // Returns false after detach, as well as when no open window has the label.
    return m_windows && m_windows->find_window(webview_label) != nullptr;
}

void MainThreadHost::evaluate_script(std::string_view webview_label, std::string script)
{
    // No result is reported: the script is dropped if the host is gone, detached, or the window is
    // not found.
    m_main_thread.post(
        [self = weak_from_this(), label = std::string(webview_label), script = std::move(script)]() mutable {
            auto alive = self.lock();
            if (!alive || !alive->m_windows)
                return;
            if (WindowOperations* window = alive->m_windows->find_window(label))
                window->evaluate_script(std::move(script), {});
        });
}

Result<void> MainThreadHost::wait_on_main(std::string_view label, const char* not_found,
    std::function<void(WindowOperations&, Completion)> operation)
{
    // The posted task could never run while this thread blocks, so the call is refused instead.
    if (m_main_thread.is_current())
        return make_error("cannot wait for the main thread on the main thread");
    struct Outcome {
        std::optional<Result<void>> result;
    };
    // Shared so that the finish callback, which may run after this call has returned on detach,
    // still has somewhere to store the result.
    auto outcome = std::make_shared<Outcome>();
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
    m_main_thread.post([self = weak_from_this(), label = std::string(label), not_found,
                           finish = std::move(finish), operation = std::move(operation)] {
        // The slot is created inside the task. If the operation drops its completion uncalled,
        // releasing the last copy still reports an error to the waiter.
        auto slot = std::make_shared<CompletionSlot>(finish);
        auto alive = self.lock();
        if (!alive || !alive->m_windows) {
            slot->complete(make_error(kClosing));
            return;
        }
        WindowOperations* window = alive->m_windows->find_window(label);
        if (!window) {
            slot->complete(make_error(not_found));
            return;
        }
        operation(*window, [slot](Result<void> result) { slot->complete(std::move(result)); });
    });
    std::unique_lock lock(m_mutex);
    // Wakes when a result arrives or on detach; detaching without a result gives kClosing below.
    m_finished.wait(lock, [&] { return outcome->result.has_value() || m_detached; });
    if (!outcome->result)
        return make_error(kClosing);
    return *outcome->result;
}

Result<void> MainThreadHost::run_on_main(
    std::string_view label, const char* not_found, std::function<Result<void>(WindowOperations&)> operation)
{
    // Adapts a synchronous operation by calling the completion immediately with its result.
    return wait_on_main(
        label, not_found, [operation = std::move(operation)](WindowOperations& window, Completion done) {
            done(operation(window));
        });
}

Result<void> MainThreadHost::evaluate_script_checked(std::string_view webview_label, std::string script)
{
    return wait_on_main(webview_label, kNoWebview,
        [script = std::move(script)](WindowOperations& window, Completion done) mutable {
            // The completion is passed to the web view, which may drop it uncalled; the slot turns
            // that into an error for the waiting caller.
            window.evaluate_script(std::move(script), std::move(done));
        });
}

Result<void> MainThreadHost::start_dragging(std::string_view window_label)
{
    return run_on_main(
        window_label, kNoWindow, [](WindowOperations& window) { return window.start_dragging(); });
}

Result<void> MainThreadHost::toggle_maximize(std::string_view window_label)
{
    // Commands that return nothing report success once the toolkit call returns.
    return run_on_main(window_label, kNoWindow, [](WindowOperations& window) -> Result<void> {
        window.toggle_maximize();
        return {};
    });
}

Result<void> MainThreadHost::print(std::string_view webview_label)
{
    return run_on_main(webview_label, kNoWebview, [](WindowOperations& window) -> Result<void> {
        window.print();
        return {};
    });
}

Result<void> MainThreadHost::set_zoom(std::string_view webview_label, double factor)
{
    return run_on_main(webview_label, kNoWebview, [factor](WindowOperations& window) -> Result<void> {
        window.set_zoom(factor);
        return {};
    });
}

} // namespace tw::shell
