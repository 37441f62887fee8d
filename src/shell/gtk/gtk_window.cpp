/*
 * Wraps a GTK toplevel window that holds an optional menu bar above a web view, built by create
 * from a WindowSpec, an icon and callbacks. Its state lives in Impl, whose address is the user
 * data of the delete and destroy handlers. The destructor and on_destroy disconnect those handlers
 * by that address, so neither runs against an Impl being torn down. on_delete asks close_requested
 * whether to close. on_destroy clears the window pointer before calling destroyed, so a later
 * destructor does not destroy the window a second time. The other methods forward to GTK or to the
 * web view's engine view.
 */
#include "shell/gtk/gtk_window.h"

#include <utility>

#include "shell/gtk/glib_ptr.h"
#include "shell/window_geometry.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace tw::gtk {
namespace {

// The engine's names of the menu's editing commands.
constexpr std::pair<shell::EditCommand, const char*> kEditingCommands[] = {
    {shell::EditCommand::Undo, WEBKIT_EDITING_COMMAND_UNDO},
    {shell::EditCommand::Redo, WEBKIT_EDITING_COMMAND_REDO},
    {shell::EditCommand::Cut, WEBKIT_EDITING_COMMAND_CUT},
    {shell::EditCommand::Copy, WEBKIT_EDITING_COMMAND_COPY},
    {shell::EditCommand::Paste, WEBKIT_EDITING_COMMAND_PASTE},
    {shell::EditCommand::SelectAll, WEBKIT_EDITING_COMMAND_SELECT_ALL},
};

} // namespace

struct ShellWindow::Impl {
    std::string label;
    GtkWindow* window = nullptr; // owned by GTK's toplevel list until destroyed
    std::unique_ptr<ShellWebView> web_view;
    WindowCallbacks callbacks;

    // Connected without user data, since it needs nothing from Impl.
    static gboolean on_key_press(GtkWidget*, GdkEventKey*, gpointer);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
};

ShellWindow::ShellWindow()
    : m_impl(std::make_unique<Impl>())
{
}

GtkWindow* ShellWindow::window() const
{
    return m_impl->window;
}

ShellWebView& ShellWindow::web_view() const
{
    return *m_impl->web_view;
}

const std::string& ShellWindow::label() const
{
    return m_impl->label;
}

// Validates the icon, then wraps its pixels as 8-bit RGBA with alpha, with rows of width * 4
// bytes: a 32-pixel-wide icon has 128-byte rows. Fails when validation fails or GDK returns no
// pixbuf.
Result<GObjectPtr<GdkPixbuf>> icon_to_pixbuf(const content::IconImage& icon)
{
    if (auto valid = content::validate_icon(icon); !valid)
        return valid.error();
    // The pixbuf takes its own copy; the built-in pixels stay read-only.
    GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
    auto pixbuf = adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
        static_cast<int>(icon.width), static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
    if (!pixbuf)
        return make_error("invalid icon: the window layer refused the image");
    return pixbuf;
}

Result<std::unique_ptr<ShellWindow>> ShellWindow::create(const config::WindowSpec& definition,
    const content::IconImage& icon, GtkWidget* menu_bar, std::unique_ptr<ShellWebView> web_view,
    WindowCallbacks callbacks)
{
    auto pixbuf = icon_to_pixbuf(icon);
    if (!pixbuf)
        return pixbuf.error();

    std::unique_ptr<ShellWindow> self(new ShellWindow);
    self->m_impl->label = definition.label;
    self->m_impl->web_view = std::move(web_view);
    self->m_impl->callbacks = std::move(callbacks);

    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    self->m_impl->window = window;
    gtk_window_set_title(window, definition.title.c_str());
    gtk_window_set_icon(window, pixbuf.value().get());

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    // Stays 0 without a menu bar; otherwise it is the bar's natural height, the second output,
    // which window_geometry receives.
    int menu_height = 0;
    if (menu_bar) {
        gtk_box_pack_start(GTK_BOX(box), menu_bar, FALSE, FALSE, 0);
        gtk_widget_show_all(menu_bar);
        int minimum = 0;
        gtk_widget_get_preferred_height(menu_bar, &minimum, &menu_height);
    }
    GtkWidget* view = self->m_impl->web_view->widget();
    gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);

    // Sizes are logical points; GTK's window sizes are in the same unit.
    auto geometry = shell::window_geometry(definition, menu_height);
    // -1 leaves a dimension unconstrained; the minimum applies to the view, so the menu bar's
    // height is not counted in it.
    gtk_widget_set_size_request(
        view, geometry.min_content_width.value_or(-1), geometry.min_content_height.value_or(-1));
    // Maximum hints are set only when at least one limit exists; a missing limit becomes
    // G_MAXSHORT. With max_width 800 and no max_height, the hints are 800 by 32767.
    if (geometry.max_width || geometry.max_height) {
        GdkGeometry hints {};
        hints.max_width = geometry.max_width.value_or(G_MAXSHORT);
        hints.max_height = geometry.max_height.value_or(G_MAXSHORT);
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MAX_SIZE);
    }
    gtk_window_set_default_size(window, geometry.width, geometry.height);

    gtk_window_set_resizable(window, definition.resizable);
    gtk_window_set_deletable(window, definition.closable);
    gtk_window_set_decorated(window, definition.decorations);
    gtk_window_set_keep_above(window, definition.alwaysOnTop);
    gtk_window_set_keep_below(window, definition.alwaysOnBottom);
    gtk_window_set_skip_taskbar_hint(window, definition.skipTaskbar);
    gtk_window_set_accept_focus(window, definition.focusable);
    // The window moves only when both coordinates are given.
    if (geometry.x && geometry.y)
        gtk_window_move(window, *geometry.x, *geometry.y);
    if (geometry.centered)
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (definition.maximized)
        gtk_window_maximize(window);
    if (definition.fullscreen)
        gtk_window_fullscreen(window);

    g_signal_connect(window, "key-press-event", G_CALLBACK(Impl::on_key_press), nullptr);
    // Impl's address as data lets the destructor and on_destroy disconnect exactly these two
    // handlers.
    g_signal_connect(window, "delete-event", G_CALLBACK(Impl::on_delete), self->m_impl.get());
    g_signal_connect(window, "destroy", G_CALLBACK(Impl::on_destroy), self->m_impl.get());

    // Hidden windows get neither shown nor focused; presenting also needs focus to be requested.
    if (definition.visible) {
        gtk_widget_show_all(GTK_WIDGET(window));
        gtk_widget_grab_focus(view);
        if (definition.focus)
            gtk_window_present(window);
    }
    return self;
}

ShellWindow::~ShellWindow()
{
    // Null once on_destroy has run, so the widget is not destroyed twice.
    if (GtkWindow* window = m_impl->window) {
        // Disconnecting first keeps this destroy from reaching on_destroy, which would call the
        // destroyed callback while the window is being deleted.
        g_signal_handlers_disconnect_by_data(window, m_impl.get());
        gtk_widget_destroy(GTK_WIDGET(window));
    }
}

void ShellWindow::present()
{
    // Brought forward on the user's behalf (a second launch): with the
    // server's current time, so the window system does not discard the focus
    // change as older than the user's last action.
    guint32 now = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
    // Only an X11 window has a server time; otherwise GDK_CURRENT_TIME is used.
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(m_impl->window));
    if (window && GDK_IS_X11_WINDOW(window))
        now = gdk_x11_get_server_time(window);
#endif
    gtk_window_present_with_time(m_impl->window, now);
}

void ShellWindow::load(const std::string& url)
{
    m_impl->web_view->load(url);
}

void ShellWindow::close()
{
    gtk_window_close(m_impl->window);
}

void ShellWindow::edit(shell::EditCommand command)
{
    // A command missing from the table does nothing.
    for (const auto& [kind, name] : kEditingCommands)
        if (kind == command)
            webkit_web_view_execute_editing_command(m_impl->web_view->view(), name);
}

void ShellWindow::show_about(const menu::AboutData& about)
{
    gtk_show_about_dialog(m_impl->window, "program-name", about.application_name.c_str(), "version",
        about.version.c_str(), "copyright", about.copyright ? about.copyright->c_str() : nullptr, "logo",
        nullptr, nullptr);
}

void ShellWindow::minimize()
{
    gtk_window_iconify(m_impl->window);
}

void ShellWindow::toggle_fullscreen()
{
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(m_impl->window));
    // The state is read from the GdkWindow; a window that has none yet is made fullscreen.
    if (window && (gdk_window_get_state(window) & GDK_WINDOW_STATE_FULLSCREEN))
        gtk_window_unfullscreen(m_impl->window);
    else
        gtk_window_fullscreen(m_impl->window);
}

void ShellWindow::evaluate_script(std::string script, Completion done)
{
    m_impl->web_view->evaluate_script(std::move(script), std::move(done));
}

Result<void> ShellWindow::start_dragging()
{
    const PointerPress& press = m_impl->web_view->last_press();
    // Button 0 means the web view has recorded no press.
    if (press.button == 0)
        return make_error("no mouse press to drag from");
    // The window manager moves the window from the recorded press, with its root coordinates
    // truncated to whole pixels.
    gtk_window_begin_move_drag(m_impl->window, press.button, static_cast<int>(press.x_root),
        static_cast<int>(press.y_root), press.time);
    return {};
}

void ShellWindow::toggle_maximize()
{
    if (gtk_window_is_maximized(m_impl->window))
        gtk_window_unmaximize(m_impl->window);
    else
        gtk_window_maximize(m_impl->window);
}

void ShellWindow::print()
{
    auto operation = adopt(webkit_print_operation_new(m_impl->web_view->view()));
    webkit_print_operation_run_dialog(operation.get(), m_impl->window);
}

void ShellWindow::set_zoom(double factor)
{
    // The factor is passed unchanged as the zoom level.
    webkit_web_view_set_zoom_level(m_impl->web_view->view(), factor);
}

gboolean ShellWindow::Impl::on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer)
{
    // Keys go to the focused web view first. The engine takes every press and
    // answers later: a key the page did not use comes back through here as
    // the same event, which the web view then declines. Only then may the
    // menu's accelerators and the window's own bindings (focus movement) have
    // it. This handler always ends the emission: GtkWindow's default handler
    // would hand the event to the web view a second time, which the engine
    // takes for a new press.
    GtkWindow* window = GTK_WINDOW(widget);
    // TRUE when the focused widget, the web view, consumed the key.
    if (gtk_window_propagate_key_event(window, event))
        return TRUE;
    // Mnemonics and the menu's bound accelerators.
    if (gtk_window_activate_key(window, event))
        return TRUE;
    // Its result is not needed, since the handler returns TRUE either way.
    gtk_bindings_activate_event(G_OBJECT(window), event);
    return TRUE;
}

gboolean ShellWindow::Impl::on_delete(GtkWidget*, GdkEvent*, gpointer self)
{
    auto* impl = static_cast<Impl*>(self);
    // Without a close_requested callback the close always goes ahead.
    bool allow = !impl->callbacks.close_requested || impl->callbacks.close_requested();
    return allow ? FALSE : TRUE; // TRUE stops the close
}

void ShellWindow::Impl::on_destroy(GtkWidget*, gpointer self)
{
    auto* impl = static_cast<Impl*>(self);
    // Disconnecting first stops delete and destroy from reaching this impl again.
    g_signal_handlers_disconnect_by_data(impl->window, impl);
    impl->window = nullptr;
    // Called last because it may free impl; nothing touches impl afterwards.
    if (impl->callbacks.destroyed)
        impl->callbacks.destroyed(); // may delete the window, and `impl` with it
}

} // namespace tw::gtk
