#include "shell/gtk/gtk_window_events.h"

#include <utility>

#include "shell/gtk/gtk_window.h"

namespace tw::gtk {
namespace {

namespace events = bridge::builtin_events;
using nlohmann::json;

} // namespace

WindowEvents::WindowEvents(std::shared_ptr<bridge::EventHub> events, std::string label)
    : m_events(std::move(events))
    , m_label(std::move(label))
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

    emit(events::kWindowCreated, events::label_payload(m_label));
    emit(events::kWebviewCreated, events::label_payload(window.web_view().label()));
}

bool WindowEvents::close_requested()
{
    bool keep_open
        = m_events->has_page_listener(events::kCloseRequested, bridge::EventAddressee::window(m_label));
    emit_window_event(events::kCloseRequested, nullptr);
    return !keep_open;
}

void WindowEvents::file_drag(const DragReport& report)
{
    static constexpr std::pair<DragReport::Kind, events::DragStage> kStages[] = {
        {DragReport::Kind::Enter, events::DragStage::Enter},
        {DragReport::Kind::Over, events::DragStage::Over},
        {DragReport::Kind::Drop, events::DragStage::Drop},
        {DragReport::Kind::Leave, events::DragStage::Leave},
    };
    for (const auto& [kind, stage] : kStages) {
        if (kind != report.kind)
            continue;
        auto event = events::drag_event(stage, report.paths, report.x, report.y, scale_factor());
        // The window and its web view are one: whatever listens by this label hears it.
        (void)m_events->emit(
            event.name, event.payload, bridge::EventTargets::to(bridge::EventAddressee::any_label(m_label)));
        return;
    }
}

gboolean WindowEvents::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self)
{
    auto* window_events = static_cast<WindowEvents*>(self);
    double scale = window_events->scale_factor();
    std::pair size {event->width, event->height};
    std::pair position {event->x, event->y};
    if (window_events->m_size != size) {
        window_events->m_size = size;
        window_events->emit_window_event(
            events::kResize, events::size_payload(size.first, size.second, scale));
    }
    if (window_events->m_position != position) {
        window_events->m_position = position;
        window_events->emit_window_event(
            events::kMove, events::position_payload(position.first, position.second, scale));
    }
    return FALSE; // GTK's own handling follows
}

gboolean WindowEvents::on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self)
{
    static_cast<WindowEvents*>(self)->emit_window_event(events::kFocus, nullptr);
    return FALSE;
}

gboolean WindowEvents::on_focus_out(GtkWidget*, GdkEventFocus*, gpointer self)
{
    static_cast<WindowEvents*>(self)->emit_window_event(events::kBlur, nullptr);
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
    window_events->emit_window_event(
        events::kScaleChange, events::scale_change_payload(scale, width, height));
}

void WindowEvents::on_theme(GObject*, GParamSpec*, gpointer self)
{
    auto* window_events = static_cast<WindowEvents*>(self);
    auto theme = window_events->current_theme();
    if (theme == window_events->m_theme)
        return;
    window_events->m_theme = theme;
    window_events->emit_window_event(events::kThemeChanged, events::theme_name(theme));
}

void WindowEvents::on_destroy(GtkWidget*, gpointer self)
{
    auto* window_events = static_cast<WindowEvents*>(self);
    window_events->disconnect();
    window_events->emit_window_event(events::kDestroyed, nullptr);
}

void WindowEvents::emit(std::string_view event, const json& payload)
{
    // Built-in names and payloads are always valid. Posted, never awaited:
    // this thread is the one that runs the scripts.
    (void)m_events->emit(event, payload, bridge::EventTargets::everything());
}

void WindowEvents::emit_window_event(std::string_view event, const json& payload)
{
    (void)m_events->emit(event, payload, bridge::EventTargets::window_events(m_label));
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
    auto theme = events::theme_from_settings(prefer_dark != FALSE, theme_name ? theme_name : "");
    g_free(theme_name);
    return theme;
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
