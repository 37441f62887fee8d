/*
 * Forwards one GTK window's signals to a shared event sink through shell::WindowChanges. attach
 * first reads the window's opening size, position, scale and theme. It then connects handlers on
 * the window and on its GtkSettings, all with the Impl as their data, and reports the opened
 * state; later signals become configured, focus, scale and theme reports. When the window is
 * destroyed, or this object is, every handler is disconnected by that data pointer. Because the
 * destroy path also clears the pointers, the destructor's own disconnect does nothing a second
 * time.
 */
#include "shell/gtk/gtk_window_events.h"

#include <gtk/gtk.h>

#include <utility>

#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/gtk_window.h"

namespace tw::gtk {
namespace {

namespace events = bridge::builtin_events;

} // namespace

struct WindowEvents::Impl {
    explicit Impl(std::shared_ptr<const shell::WindowEventSink> sink)
        : changes(std::move(sink))
    {
    }

    // Receives the opening state through opened and every later change; it holds the sink the
    // focus, destroy and close calls go to.
    shell::WindowChanges changes;
    GtkWindow* window = nullptr; // until it is destroyed
    // Held through retain so the settings object can still be reached when its handlers are
    // disconnected.
    GObjectPtr<GtkSettings> settings; // while connected

    // GTK reports an integer factor, for example 2 on a doubled display, which the core takes as a
    // double.
    double scale() const { return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(window))); }

    events::Theme theme() const
    {
        // Both properties are read in one call; the theme name comes back newly allocated and is
        // freed by the GCharPtr below.
        gboolean prefer_dark = FALSE;
        gchar* theme_name = nullptr;
        g_object_get(settings.get(), "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
            &theme_name, nullptr);
        GCharPtr owned_name(theme_name);
        // A missing theme name is passed on as an empty string, never as null.
        return events::theme_from_settings(prefer_dark != FALSE, owned_name ? owned_name.get() : "");
    }

    void disconnect()
    {
        if (window) {
            // Removes every window handler that attach connected, since they all carry this Impl
            // as their data.
            g_signal_handlers_disconnect_by_data(window, this);
            window = nullptr;
        }
        if (settings) {
            g_signal_handlers_disconnect_by_data(settings.get(), this);
            settings = {};
        }
    }

    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self)
    {
        static_cast<Impl*>(self)->changes.configured(event->width, event->height, event->x, event->y);
        // Returning FALSE lets the other handlers of the event run too.
        return FALSE; // GTK's own handling follows
    }

    static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self)
    {
        static_cast<Impl*>(self)->changes.sink().focused();
        return FALSE;
    }

    static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer self)
    {
        static_cast<Impl*>(self)->changes.sink().blurred();
        return FALSE;
    }

    static void on_scale_factor(GObject*, GParamSpec*, gpointer self)
    {
        auto* impl = static_cast<Impl*>(self);
        int width = 0, height = 0;
        // The size is read at the moment of the change and sent together with the new scale.
        gtk_window_get_size(impl->window, &width, &height);
        impl->changes.scale_reported(impl->scale(), width, height);
    }

    // Both theme properties notify here, and each notification reads both properties again.
    static void on_theme(GObject*, GParamSpec*, gpointer self)
    {
        auto* impl = static_cast<Impl*>(self);
        impl->changes.theme_reported(impl->theme());
    }

    static void on_destroy(GtkWidget*, gpointer self)
    {
        auto* impl = static_cast<Impl*>(self);
        // Disconnecting before telling the sink means no later signal of the dying window reaches
        // this Impl, and the destructor has nothing left to disconnect.
        impl->disconnect();
        impl->changes.sink().destroyed();
    }
};

WindowEvents::WindowEvents(std::shared_ptr<const shell::WindowEventSink> sink)
    : m_impl(std::make_unique<Impl>(std::move(sink)))
{
}

WindowEvents::~WindowEvents()
{
    // Covers a WindowEvents that goes away while its window still lives.
    m_impl->disconnect();
}

bool WindowEvents::close_requested() const
{
    return m_impl->changes.sink().close_requested();
}

void WindowEvents::attach(ShellWindow& window)
{
    Impl* impl = m_impl.get();
    impl->window = window.window();
    // Each widget's settings are read from the window itself, so theme notifications follow the
    // window's screen.
    impl->settings = retain(gtk_widget_get_settings(GTK_WIDGET(impl->window)));
    // The window as it opens; only later changes are events.
    shell::WindowChanges::State initial;
    gtk_window_get_size(impl->window, &initial.width, &initial.height);
    gtk_window_get_position(impl->window, &initial.x, &initial.y);
    initial.scale = impl->scale();
    initial.theme = impl->theme();

    // The handlers are connected only after the initial state is read, so the opening values never
    // arrive as events.
    g_signal_connect(impl->window, "configure-event", G_CALLBACK(Impl::on_configure), impl);
    g_signal_connect(impl->window, "focus-in-event", G_CALLBACK(Impl::on_focus_in), impl);
    g_signal_connect(impl->window, "focus-out-event", G_CALLBACK(Impl::on_focus_out), impl);
    g_signal_connect(impl->window, "notify::scale-factor", G_CALLBACK(Impl::on_scale_factor), impl);
    g_signal_connect(impl->window, "destroy", G_CALLBACK(Impl::on_destroy), impl);
    g_signal_connect(
        impl->settings.get(), "notify::gtk-application-prefer-dark-theme", G_CALLBACK(Impl::on_theme), impl);
    g_signal_connect(impl->settings.get(), "notify::gtk-theme-name", G_CALLBACK(Impl::on_theme), impl);

    impl->changes.opened(window.web_view().label(), initial);
}

} // namespace tw::gtk
