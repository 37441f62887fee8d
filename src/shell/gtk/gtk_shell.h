#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/backend.h"
#include "shell/gtk/gtk_window.h"
#include "shell/main_thread_host.h"
#include "shell/open_windows.h"
#include "shell/shell_core.h"
#include "shell/single_instance.h"
#include "shell/start_outcome.h"
#include "support/result.h"

namespace tw::gtk {

using shell::AnotherCopyRuns;
using shell::StartOutcome;

// The desktop application shell on GTK: start-up of the toolkit, one running
// copy per data store, the event loop, windows with their web views and menu
// bars. Everything the application decides comes from the shell core.
class GtkShell final : public shell::Backend, public shell::WindowFinder {
public:
    // Opens the display (GTK on the calling, main, thread), takes the data
    // store or hands over to the copy that holds it, then builds the core:
    // the menu and the command groups. `extras` are a test program's.
    static Result<StartOutcome<GtkShell>> create(
        shell::CoreInputs inputs, const shell::CoreExtras& extras = {});
    ~GtkShell();
    GtkShell(const GtkShell&) = delete;
    GtkShell& operator=(const GtkShell&) = delete;

    // Runs the loop; `ready` is called once the loop is running. Returns the
    // exit status: 0 once the last window is gone or on quit.
    int run(std::function<void()> ready) override;
    void quit(int status) override;

    // Builds every window whose definition asks for it; `extra_step` runs
    // before each (tests make it fail).
    Result<void> build_windows(const shell::WindowStep& extra_step = {}) override;

    ShellWindow* find_window(std::string_view label) const override;

private:
    GtkShell();
    Result<void> build_window(const config::WindowSpec& definition);
    void window_destroyed(const std::string& label);
    void menu_item_activated(const std::string& window_label, const menu::MenuItem& item);

    std::unique_ptr<shell::SingleInstance> m_instance;
    unsigned m_instance_watch = 0; // the main loop's watch on its socket
    std::shared_ptr<shell::MainThreadHost> m_host;
    std::unique_ptr<const shell::ShellCore> m_core;
    shell::OpenWindows<ShellWindow> m_windows;
    int m_exit_status = 0;
    bool m_running = false;
};

} // namespace tw::gtk
