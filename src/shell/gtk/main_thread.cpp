#include "shell/gtk/main_thread.h"

#include <glib.h>

#include <memory>

namespace tw::gtk {

void post_to_main(std::function<void()> task)
{
    auto* boxed = new std::function<void()>(std::move(task));
    // An idle source, not g_main_context_invoke: that may run the task on
    // the calling thread when the main loop is momentarily not iterating.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool on_main_thread()
{
    return g_main_context_is_owner(g_main_context_default());
}

} // namespace tw::gtk
