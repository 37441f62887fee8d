#pragma once

#include <memory>
#include <string_view>

#include "shell/app_shell.h"
#include "shell/gtk/gtk_window.h"
#include "shell/single_instance.h"
#include "shell/start_outcome.h"
#include "support/result.h"

namespace tw::gtk {

// The desktop application shell on GTK: start-up of the toolkit, one running
// copy per data store, the event loop, and windows with their web views and
// menu bars. Everything else is the shell's (AppShell and the core).
class GtkShell final : public shell::AppShell {
public:
    // Opens the display (GTK on the calling, main, thread), takes the data
    // store or hands over to the copy that holds it, then builds the core:
    // the menu and the command groups. `extras` are a test program's.
    static Result<shell::StartOutcome<GtkShell>> create(
        shell::CoreInputs inputs, const shell::CoreExtras& extras = {});
    ~GtkShell() override;

    // The labelled window as the toolkit's (every window here is made by
    // make_window); null when none is open.
    ShellWindow* find_gtk_window(std::string_view label) const;

private:
    GtkShell();
    void run_loop() override;
    void stop_loop() override;
    Result<std::unique_ptr<shell::NativeWindow>> make_window(
        const config::WindowSpec& definition, shell::WindowWiring wiring, shell::WindowHooks hooks) override;

    std::unique_ptr<shell::SingleInstance> m_instance;
    unsigned m_instance_watch = 0; // the main loop's watch on its socket
};

} // namespace tw::gtk
