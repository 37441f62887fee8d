/*
 * Creates the GTK shell and turns its outcome into the generic start outcome.
 */
#include "shell/backend.h"
#include "shell/gtk/gtk_shell.h"

namespace tw::shell {

Result<StartOutcome<Backend>> create_backend(CoreInputs inputs, const CoreExtras& extras)
{
    auto shell = gtk::GtkShell::create(std::move(inputs), extras);
    if (!shell)
        return shell.error();
    if (auto* started = std::get_if<std::unique_ptr<gtk::GtkShell>>(&shell.value()))
        return StartOutcome<Backend>(std::move(*started));
    // Any other successful result means another copy is running.
    return StartOutcome<Backend>(AnotherCopyRuns {});
}

} // namespace tw::shell
