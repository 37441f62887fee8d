#pragma once

#include <cstdint>
#include <string>

#include "shell/click_count.h"

namespace tw::shell {

// A press or release of a mouse button, in the web view's coordinates.
struct ExtraButtonEvent {
    unsigned button = 0; // the window system's number: 8 back, 9 forward
    uint32_t time_ms = 0;
    double x = 0;
    double y = 0;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;
};

// The mouse's back and forward buttons, which the engine does not turn into
// page events. The page gets them as buttons 3 and 4, with a browser's click
// count; an uncancelled release then goes back or forward.
class ExtraButtons {
public:
    static bool handles(unsigned button);

    // Counts a plain press (not the toolkit's extra double-press event).
    void press(const ExtraButtonEvent& event, ClickCounter::Limits limits);

    // The page script for a press ("mousedown") or a release ("mouseup");
    // `window_x`, `window_y` is the web view's origin on the screen.
    std::string mousedown_script(const ExtraButtonEvent& event, int window_x, int window_y) const;
    std::string mouseup_script(const ExtraButtonEvent& event, int window_x, int window_y) const;

private:
    ClickCounter m_clicks;
};

} // namespace tw::shell
