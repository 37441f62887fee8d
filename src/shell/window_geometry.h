#pragma once

#include <optional>

#include "config/window_spec.h"

namespace tw::shell {

// A window definition's sizes and place in whole logical points, for a
// window whose menu bar, `menu_height` points tall, sits above the web view
// inside the window (0 where the menu bar is the system's).
struct WindowGeometry {
    // The web view's minimum, so the content area never falls below it
    // whatever the menu bar needs.
    std::optional<int> min_content_width;
    std::optional<int> min_content_height;
    // The whole window's maximum, menu bar included.
    std::optional<int> max_width;
    std::optional<int> max_height;
    // The whole window's first size, menu bar included.
    int width = 0;
    int height = 0;
    // Where the window opens; centred when the definition asks for it or
    // gives no complete position.
    std::optional<int> x;
    std::optional<int> y;
    bool centered = false;
};

WindowGeometry window_geometry(const config::WindowSpec& definition, int menu_height);

} // namespace tw::shell
