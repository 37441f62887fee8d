#pragma once

#include <memory>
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

} // namespace tw::shell
