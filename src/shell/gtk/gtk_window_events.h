#pragma once

#include <memory>

#include "shell/window_events.h"

namespace tw::gtk {

class ShellWindow;

// The toolkit's signals of one window, told to the core. Made before the
// window, so that the window's close callback can point at it; attached once
// the window exists. Main thread.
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
    bool close_requested() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace tw::gtk
