/*
 * Hands out the built-in window icon as a view of program data, and checks that an icon's RGBA
 * byte count matches its size before a window gets it.
 */
#include "content/icon.h"

#include <string>

#include "embed/content_data.h"

namespace tw::content {

IconImage default_window_icon()
{
    const auto& icon = content_data::window_icon;
    return IconImage {icon.rgba, icon.width, icon.height};
}

Result<void> validate_icon(const IconImage& icon)
{
    const size_t bytes = icon.rgba.size();
    // Compared by division: width * height * 4 may not fit in size_t.
    const size_t pixels = bytes / 4;
    // For 32x32, 4096 bytes give 1024 pixels, and 1024 / 32 = 32 rows; a zero width or height
    // accepts only zero bytes.
    const bool fits = bytes % 4 == 0
        && (icon.width == 0 || icon.height == 0
                ? pixels == 0
                : pixels % icon.width == 0 && pixels / icon.width == icon.height);
    if (fits)
        return {};
    return make_error("invalid icon: " + std::to_string(bytes) + " bytes of RGBA data for a "
        + std::to_string(icon.width) + "x" + std::to_string(icon.height) + " image");
}

} // namespace tw::content
