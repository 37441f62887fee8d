#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "bridge/builtin_events.h"
#include "bridge/events.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/wk_webview.h"

namespace tw::gtk {

class ShellWindow;

// The built-in events of one window and its web view, from the toolkit's
// signals. Made before the window, so that the web view's drag handler and
// the window's close callback can point at it; attached once the window
// exists. Main thread.
class WindowEvents {
public:
    WindowEvents(std::shared_ptr<bridge::EventHub> events, std::string label);
    ~WindowEvents();
    WindowEvents(const WindowEvents&) = delete;
    WindowEvents& operator=(const WindowEvents&) = delete;

    // Follows the window until it is destroyed, and announces the window and
    // its web view.
    void attach(ShellWindow& window);

    // For WindowCallbacks::close_requested: false keeps the window open,
    // which a page listener addressed to this window asks for.
    bool close_requested();
    // For WebViewHandlers::file_drag.
    void file_drag(const DragReport& report);

private:
    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self);
    static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer self);
    static void on_scale_factor(GObject*, GParamSpec*, gpointer self);
    static void on_theme(GObject*, GParamSpec*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);

    void emit(std::string_view event, const nlohmann::json& payload);
    void emit_window_event(std::string_view event, const nlohmann::json& payload);
    double scale_factor() const;
    bridge::builtin_events::Theme current_theme() const;
    void disconnect();

    std::shared_ptr<bridge::EventHub> m_events;
    std::string m_label;
    GtkWindow* m_window = nullptr; // until it is destroyed
    GObjectPtr<GtkSettings> m_settings; // while connected
    int m_scale = 1;
    std::optional<std::pair<int, int>> m_size;
    std::optional<std::pair<int, int>> m_position;
    bridge::builtin_events::Theme m_theme = bridge::builtin_events::Theme::Light;
};

} // namespace tw::gtk
