#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <utility>

#include "bridge/builtin_events.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/window_events.h"

namespace tw::gtk {

class ShellWindow;

// The toolkit's signals of one window, told to the core's event sink. Made
// before the window, so that the window's close callback can point at it;
// attached once the window exists. Main thread.
class WindowEvents {
public:
    explicit WindowEvents(std::shared_ptr<const shell::WindowEventSink> sink);
    ~WindowEvents();
    WindowEvents(const WindowEvents&) = delete;
    WindowEvents& operator=(const WindowEvents&) = delete;

    // Follows the window until it is destroyed, and announces the window and
    // its web view.
    void attach(ShellWindow& window);

    // For WindowCallbacks::close_requested: false keeps the window open.
    bool close_requested() { return m_sink->close_requested(); }

private:
    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self);
    static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer self);
    static void on_scale_factor(GObject*, GParamSpec*, gpointer self);
    static void on_theme(GObject*, GParamSpec*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);

    double scale_factor() const;
    bridge::builtin_events::Theme current_theme() const;
    void disconnect();

    std::shared_ptr<const shell::WindowEventSink> m_sink;
    GtkWindow* m_window = nullptr; // until it is destroyed
    GObjectPtr<GtkSettings> m_settings; // while connected
    int m_scale = 1;
    std::optional<std::pair<int, int>> m_size;
    std::optional<std::pair<int, int>> m_position;
    bridge::builtin_events::Theme m_theme = bridge::builtin_events::Theme::Light;
};

} // namespace tw::gtk
