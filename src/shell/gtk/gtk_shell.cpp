#include "shell/gtk/gtk_shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <utility>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/gtk_menu.h"
#include "shell/gtk/gtk_window_events.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/user_folders.h"

namespace tw::gtk {
namespace {

// GTK names the accessible application, what a screen reader announces, after
// the program name, which is the application id here; users know the product
// name.
void name_accessible_application()
{
    AtkObject* root = atk_get_root();
    if (!root)
        return;
    ATK_OBJECT_GET_CLASS(root)->get_name
        = [](AtkObject*) -> const gchar* { return g_get_application_name(); };
}

} // namespace

GtkShell::GtkShell()
    : AppShell(shell::MainThread {post_to_main, on_main_thread})
{
}

GtkShell::~GtkShell()
{
    if (m_instance_watch)
        g_source_remove(m_instance_watch);
}

Result<shell::StartOutcome<GtkShell>> GtkShell::create(
    shell::CoreInputs inputs, const shell::CoreExtras& extras)
{
    // The event loop: GTK on this, the process's first, thread. Arguments
    // are not passed on, so none is interpreted.
    const auto& identity = inputs.config->identity;
    // The desktop entry is <identifier>.desktop: the Wayland application id
    // (the program name) and both parts of the X window class name it, so the
    // desktop finds the entry, with its name and icon, for the window.
    g_set_prgname(identity.identifier.c_str());
    g_set_application_name(identity.productName.c_str());
    if (!gtk_init_check(nullptr, nullptr))
        return make_error("cannot open the display");
    gdk_set_program_class(identity.identifier.c_str());
    name_accessible_application();
    auto instance = shell::SingleInstance::acquire_or_activate(
        shell::InstancePlaces::from_environment(data_store_dir()));
    if (!instance)
        return instance.error();
    if (std::holds_alternative<shell::AnotherCopyRuns>(instance.value()))
        return shell::StartOutcome<GtkShell>(shell::AnotherCopyRuns {});
    std::unique_ptr<GtkShell> made(new GtkShell);
    made->m_instance = std::get<std::unique_ptr<shell::SingleInstance>>(std::move(instance.value()));
    // Later copies connect to ask for the window: answered on this thread.
    if (int fd = made->m_instance->listen_fd(); fd >= 0)
        made->m_instance_watch = g_unix_fd_add(
            fd, G_IO_IN,
            [](int, GIOCondition, gpointer data) -> gboolean {
                auto* self = static_cast<GtkShell*>(data);
                if (self->m_instance->take_activations())
                    self->another_copy_started();
                return G_SOURCE_CONTINUE;
            },
            made.get());
    // Menu events reach the loop through its queue (gtk_menu.cpp posts each
    // activation); the core builds the menu, then the command groups.
    if (auto started = made->start_core(std::move(inputs), extras); !started)
        return started.error();
    return shell::StartOutcome<GtkShell>(std::move(made));
}

ShellWindow* GtkShell::find_gtk_window(std::string_view label) const
{
    return static_cast<ShellWindow*>(find_window(label));
}

void GtkShell::run_loop()
{
    gtk_main();
}

void GtkShell::stop_loop()
{
    gtk_main_quit();
}

Result<std::unique_ptr<shell::NativeWindow>> GtkShell::make_window(
    const config::WindowSpec& definition, shell::WindowWiring wiring, shell::WindowHooks hooks)
{
    auto window_events = std::make_shared<WindowEvents>(wiring.events);
    auto web_view = std::make_unique<ShellWebView>(
        definition.label, definition, std::move(wiring.init_scripts), std::move(wiring.handlers));

    auto accel_group = adopt(gtk_accel_group_new());
    GtkWidget* menu_bar = build_menu_bar(core().menu(), accel_group.get(), MenuActions {hooks.menu_item});

    WindowCallbacks callbacks;
    callbacks.destroyed = std::move(hooks.destroyed);
    callbacks.close_requested = [window_events] { return window_events->close_requested(); };
    auto window = ShellWindow::create(
        definition, core().config().default_window_icon, menu_bar, std::move(web_view), std::move(callbacks));
    if (!window) {
        gtk_widget_destroy(menu_bar);
        return window.error();
    }
    gtk_window_add_accel_group(window.value()->window(), accel_group.get());
    window_events->attach(*window.value());
    return std::unique_ptr<shell::NativeWindow>(std::move(window.value()));
}

} // namespace tw::gtk
