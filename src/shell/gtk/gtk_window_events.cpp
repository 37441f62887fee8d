#include "shell/gtk/gtk_window_events.h"

#include <utility>

#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/gtk_window.h"

namespace tw::gtk {
namespace {

namespace events = bridge::builtin_events;

} // namespace

WindowEvents::WindowEvents(std::shared_ptr<const shell::WindowEventSink> sink)
    : m_sink(std::move(sink))
{
}

WindowEvents::~WindowEvents()
{
    disconnect();
}

void WindowEvents::attach(ShellWindow& window)
{
    m_window = window.window();
    m_scale = gtk_widget_get_scale_factor(GTK_WIDGET(m_window));
    // The window as it opens; only later changes are events.
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(m_window, &width, &height);
    gtk_window_get_position(m_window, &x, &y);
    m_size = std::pair {width, height};
    m_position = std::pair {x, y};

    g_signal_connect(m_window, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(m_window, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(m_window, "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(m_window, "notify::scale-factor", G_CALLBACK(on_scale_factor), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);

    m_settings = retain(gtk_widget_get_settings(GTK_WIDGET(m_window)));
    m_theme = current_theme();
    g_signal_connect(
        m_settings.get(), "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_theme), this);
    g_signal_connect(m_settings.get(), "notify::gtk-theme-name", G_CALLBACK(on_theme), this);

    m_sink->opened(window.web_view().label());
}

gboolean WindowEvents::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self)
{
    auto* window_events = static_cast<WindowEvents*>(self);
    double scale = window_events->scale_factor();
    std::pair size {event->width, event->height};
    std::pair position {event->x, event->y};
    if (window_events->m_size != size) {
        window_events->m_size = size;
        window_events->m_sink->resized(size.first, size.second, scale);
    }
    if (window_events->m_position != position) {
        window_events->m_position = position;
        window_events->m_sink->moved(position.first, position.second, scale);
    }
    return FALSE; // GTK's own handling follows
}

gboolean WindowEvents::on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self)
{
    static_cast<WindowEvents*>(self)->m_sink->focused();
    return FALSE;
}

gboolean WindowEvents::on_focus_out(GtkWidget*, GdkEventFocus*, gpointer self)
{
    static_cast<WindowEvents*>(self)->m_sink->blurred();
    return FALSE;
}

void WindowEvents::on_scale_factor(GObject*, GParamSpec*, gpointer self)
{
    auto* window_events = static_cast<WindowEvents*>(self);
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_events->m_window));
    if (scale == window_events->m_scale)
        return;
    window_events->m_scale = scale;
    int width = 0, height = 0;
    gtk_window_get_size(window_events->m_window, &width, &height);
    window_events->m_sink->scale_changed(scale, width, height);
}

void WindowEvents::on_theme(GObject*, GParamSpec*, gpointer self)
{
    auto* window_events = static_cast<WindowEvents*>(self);
    auto theme = window_events->current_theme();
    if (theme == window_events->m_theme)
        return;
    window_events->m_theme = theme;
    window_events->m_sink->theme_changed(theme);
}

void WindowEvents::on_destroy(GtkWidget*, gpointer self)
{
    auto* window_events = static_cast<WindowEvents*>(self);
    window_events->disconnect();
    window_events->m_sink->destroyed();
}

double WindowEvents::scale_factor() const
{
    return static_cast<double>(m_scale);
}

events::Theme WindowEvents::current_theme() const
{
    gboolean prefer_dark = FALSE;
    gchar* theme_name = nullptr;
    g_object_get(m_settings.get(), "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
        &theme_name, nullptr);
    GCharPtr owned_name(theme_name);
    return events::theme_from_settings(prefer_dark != FALSE, owned_name ? owned_name.get() : "");
}

void WindowEvents::disconnect()
{
    if (m_window) {
        g_signal_handlers_disconnect_by_data(m_window, this);
        m_window = nullptr;
    }
    if (m_settings) {
        g_signal_handlers_disconnect_by_data(m_settings.get(), this);
        m_settings = {};
    }
}

} // namespace tw::gtk
