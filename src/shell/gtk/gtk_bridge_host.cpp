#include "shell/gtk/gtk_bridge_host.h"

#include <memory>
#include <optional>
#include <utility>

#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/main_thread.h"

namespace tw::gtk {
namespace {

constexpr char kClosing[] = "the application is closing";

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

    void complete(Result<void> result)
    {
        if (auto finish = std::exchange(m_finish, nullptr))
            finish(std::move(result));
    }

private:
    std::function<void(Result<void>)> m_finish;
};

} // namespace

void GtkBridgeHost::detach()
{
    {
        std::lock_guard lock(m_mutex);
        m_detached = true;
        m_shell = nullptr;
    }
    m_finished.notify_all();
}

bool GtkBridgeHost::has_webview(std::string_view webview_label) const
{
    return m_shell && m_shell->find_web_view(webview_label) != nullptr;
}

void GtkBridgeHost::evaluate_script(std::string_view webview_label, std::string script)
{
    post_to_main([this, self = weak_from_this(), label = std::string(webview_label),
                     script = std::move(script)]() mutable {
        auto alive = self.lock();
        if (!alive || !m_shell)
            return;
        if (ShellWebView* view = m_shell->find_web_view(label))
            view->evaluate_script(std::move(script));
    });
}

Result<void> GtkBridgeHost::evaluate_script_checked(std::string_view webview_label, std::string script)
{
    return wait_on_main([label = std::string(webview_label), script = std::move(script)](
                            GtkShell& shell, Completion done) mutable {
        ShellWebView* view = shell.find_web_view(label);
        if (!view) {
            done(make_error("webview not found"));
            return;
        }
        view->evaluate_script(std::move(script), std::move(done));
    });
}

Result<void> GtkBridgeHost::wait_on_main(std::function<void(GtkShell&, Completion)> operation)
{
    if (on_main_thread())
        return make_error("cannot wait for the main thread on the main thread");
    struct Outcome {
        std::optional<Result<void>> result;
    };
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
    post_to_main(
        [this, self = weak_from_this(), finish = std::move(finish), operation = std::move(operation)] {
            auto slot = std::make_shared<CompletionSlot>(finish);
            auto alive = self.lock();
            if (!alive || !m_shell) {
                slot->complete(make_error(kClosing));
                return;
            }
            operation(*m_shell, [slot](Result<void> result) { slot->complete(std::move(result)); });
        });
    std::unique_lock lock(m_mutex);
    m_finished.wait(lock, [&] { return outcome->result.has_value() || m_detached; });
    if (!outcome->result)
        return make_error(kClosing);
    return *outcome->result;
}

Result<void> GtkBridgeHost::run_on_main(std::function<Result<void>(GtkShell&)> operation)
{
    return wait_on_main(
        [operation = std::move(operation)](GtkShell& shell, Completion done) { done(operation(shell)); });
}

Result<void> GtkBridgeHost::start_dragging(std::string_view window_label)
{
    return run_on_main(
        [label = std::string(window_label)](GtkShell& shell) { return shell.start_dragging(label); });
}

Result<void> GtkBridgeHost::toggle_maximize(std::string_view window_label)
{
    return run_on_main(
        [label = std::string(window_label)](GtkShell& shell) { return shell.toggle_maximize(label); });
}

Result<void> GtkBridgeHost::print(std::string_view webview_label)
{
    return run_on_main([label = std::string(webview_label)](GtkShell& shell) { return shell.print(label); });
}

Result<void> GtkBridgeHost::set_zoom(std::string_view webview_label, double factor)
{
    return run_on_main([label = std::string(webview_label), factor](
                           GtkShell& shell) { return shell.set_zoom(label, factor); });
}

} // namespace tw::gtk
