#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/builtin_events.h"
#include "bridge/events.h"
#include "shell/web_view_handlers.h"

namespace tw::shell {

// The built-in events of one window and its web view, in the words of the
// application: a backend tells what its window system reported, this says
// which event that is and who hears it. Main thread; emissions are posted,
// never awaited, since this thread is the one that runs the scripts.
class WindowEventSink {
public:
    WindowEventSink(std::shared_ptr<bridge::EventHub> events, std::string label);

    const std::string& label() const { return m_label; }

    // The window and its web view exist (both announced to everyone).
    void opened(std::string_view webview_label) const;
    // The user asked to close the window. False keeps it open, which a page
    // listener addressed to this window asks for.
    bool close_requested() const;
    void resized(int width, int height, double scale) const;
    void moved(int x, int y, double scale) const;
    void focused() const;
    void blurred() const;
    void scale_changed(double scale, int width, int height) const;
    void theme_changed(bridge::builtin_events::Theme theme) const;
    void destroyed() const;
    // A file drag over the window's web view.
    void file_drag(const DragReport& report) const;

private:
    void emit_window_event(std::string_view event, const nlohmann::json& payload) const;

    std::shared_ptr<bridge::EventHub> m_events;
    std::string m_label;
};

// One window's state as its window system reports it, again and again (a
// configure notification comes for every step of a resize and for changes
// that are neither size nor position): only changes become events. Main
// thread.
class WindowChanges {
public:
    struct State {
        int width = 0;
        int height = 0;
        int x = 0;
        int y = 0;
        double scale = 1;
        bridge::builtin_events::Theme theme = bridge::builtin_events::Theme::Light;
    };

    explicit WindowChanges(std::shared_ptr<const WindowEventSink> sink);

    const WindowEventSink& sink() const { return *m_sink; }

    // The window as it opens, which is no change, and its announcement.
    void opened(std::string_view webview_label, const State& initial);
    // Size and position in logical points; the scale is the last reported.
    void configured(int width, int height, int x, int y);
    // The scale factor; the size is the window's at that moment.
    void scale_reported(double scale, int width, int height);
    void theme_reported(bridge::builtin_events::Theme theme);

private:
    std::shared_ptr<const WindowEventSink> m_sink;
    std::optional<State> m_state; // once opened
};

} // namespace tw::shell
