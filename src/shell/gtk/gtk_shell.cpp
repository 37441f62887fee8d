#include "shell/gtk/gtk_shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <utility>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/gtk_menu.h"
#include "shell/gtk/gtk_window_events.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/user_folders.h"

namespace tw::gtk {
namespace {

// The menu's editing items, performed by the window's web view.
constexpr std::pair<menu::ItemKind, const char*> kEditingCommands[] = {
    {menu::ItemKind::Undo, WEBKIT_EDITING_COMMAND_UNDO},
    {menu::ItemKind::Redo, WEBKIT_EDITING_COMMAND_REDO},
    {menu::ItemKind::Cut, WEBKIT_EDITING_COMMAND_CUT},
    {menu::ItemKind::Copy, WEBKIT_EDITING_COMMAND_COPY},
    {menu::ItemKind::Paste, WEBKIT_EDITING_COMMAND_PASTE},
    {menu::ItemKind::SelectAll, WEBKIT_EDITING_COMMAND_SELECT_ALL},
};

const char* editing_command(menu::ItemKind kind)
{
    for (const auto& [item, command] : kEditingCommands)
        if (item == kind)
            return command;
    return nullptr;
}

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
    : m_windows({[](std::function<void()> task) { post_to_main(std::move(task)); },
        [this](const std::string& label) { m_core->window_closed(label); }, [this] { quit(0); }})
{
}

GtkShell::~GtkShell()
{
    if (m_instance_watch)
        g_source_remove(m_instance_watch);
    if (m_host)
        m_host->detach();
    m_windows.clear();
}

Result<StartOutcome<GtkShell>> GtkShell::create(shell::CoreInputs inputs, const shell::CoreExtras& extras)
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
    if (std::holds_alternative<AnotherCopyRuns>(instance.value()))
        return StartOutcome<GtkShell>(AnotherCopyRuns {});
    std::unique_ptr<GtkShell> shell(new GtkShell);
    shell->m_instance = std::get<std::unique_ptr<shell::SingleInstance>>(std::move(instance.value()));
    // Later copies connect to ask for the window: answered on this thread.
    if (int fd = shell->m_instance->listen_fd(); fd >= 0)
        shell->m_instance_watch = g_unix_fd_add(
            fd, G_IO_IN,
            [](int, GIOCondition, gpointer data) -> gboolean {
                auto* self = static_cast<GtkShell*>(data);
                if (self->m_instance->take_activations())
                    self->m_windows.another_copy_started();
                return G_SOURCE_CONTINUE;
            },
            shell.get());

    // Menu events reach the loop through its queue (gtk_menu.cpp posts each
    // activation); the core builds the menu, then the command groups.
    shell->m_host = std::make_shared<shell::MainThreadHost>(
        shell.get(), shell::MainThread {post_to_main, on_main_thread});
    auto core = shell::ShellCore::create(std::move(inputs),
        shell::BackendLinks {
            shell->m_host, [](std::function<void()> task) { post_to_main(std::move(task)); }},
        extras);
    if (!core)
        return core.error();
    shell->m_core = std::move(core.value());
    return StartOutcome<GtkShell>(std::move(shell));
}

int GtkShell::run(std::function<void()> ready)
{
    post_to_main(std::move(ready)); // runs once the loop below is iterating
    m_running = true;
    gtk_main();
    m_running = false;
    // Wrong keys left out of the log since its last line are told now.
    if (auto left_out = m_core->flush_mismatch_log(); !left_out.empty())
        std::fwrite(left_out.data(), 1, left_out.size(), stderr);
    m_host->detach();
    m_windows.clear();
    return m_exit_status;
}

void GtkShell::quit(int status)
{
    m_exit_status = status;
    if (m_running)
        gtk_main_quit();
}

Result<void> GtkShell::build_windows(const shell::WindowStep& extra_step)
{
    for (const config::WindowSpec* definition : m_core->windows_to_create()) {
        if (extra_step)
            if (auto step = extra_step(*definition); !step)
                return step;
        if (auto built = build_window(*definition); !built)
            return built;
    }
    return {};
}

Result<void> GtkShell::build_window(const config::WindowSpec& definition)
{
    auto wiring = m_core->wire_window(definition);
    if (!wiring)
        return wiring.error();
    auto window_events = std::make_shared<WindowEvents>(wiring->events);
    auto web_view = std::make_unique<ShellWebView>(
        definition.label, definition, std::move(wiring->init_scripts), std::move(wiring->handlers));
    ShellWebView* view = web_view.get();

    auto accel_group = adopt(gtk_accel_group_new());
    GtkWidget* menu_bar = build_menu_bar(m_core->menu(), accel_group.get(),
        MenuActions {[this, label = definition.label](
                         const menu::MenuItem& item) { menu_item_activated(label, item); }});

    WindowCallbacks callbacks;
    callbacks.destroyed = [this, label = definition.label] { window_destroyed(label); };
    callbacks.close_requested = [window_events] { return window_events->close_requested(); };
    auto window = ShellWindow::create(definition, m_core->config().default_window_icon, menu_bar,
        std::move(web_view), std::move(callbacks));
    if (!window) {
        gtk_widget_destroy(menu_bar);
        return window.error();
    }
    gtk_window_add_accel_group(window.value()->window(), accel_group.get());
    window_events->attach(*window.value());
    m_windows.emplace(definition.label, std::move(window.value()));
    view->load(wiring->start_url);
    return {};
}

ShellWindow* GtkShell::find_window(std::string_view label) const
{
    return m_windows.find(label);
}

void GtkShell::window_destroyed(const std::string& label)
{
    m_windows.destroyed(label);
}

void GtkShell::menu_item_activated(const std::string& window_label, const menu::MenuItem& item)
{
    using menu::ItemKind;
    if (item.kind == ItemKind::Quit) {
        quit(0);
        return;
    }
    ShellWindow* window = find_window(window_label);
    if (!window)
        return;
    GtkWindow* native = window->window();
    if (const char* command = editing_command(item.kind)) {
        webkit_web_view_execute_editing_command(window->web_view().view(), command);
        return;
    }
    switch (item.kind) {
    case ItemKind::About:
        if (item.about)
            gtk_show_about_dialog(native, "program-name", item.about->application_name.c_str(), "version",
                item.about->version.c_str(), "copyright",
                item.about->copyright ? item.about->copyright->c_str() : nullptr, "logo", nullptr, nullptr);
        break;
    case ItemKind::CloseWindow:
        window->close();
        break;
    case ItemKind::Minimize:
        gtk_window_iconify(native);
        break;
    case ItemKind::Zoom:
        window->toggle_maximize();
        break;
    case ItemKind::FullScreen: {
        GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(native));
        if (gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FULLSCREEN))
            gtk_window_unfullscreen(native);
        else
            gtk_window_fullscreen(native);
        break;
    }
    default:
        break; // no meaning on this platform (see menu/linux_menu.cpp)
    }
}

} // namespace tw::gtk
