/*
 * Converts a window definition's fractional sizes and position into whole points, rounding half
 * away from zero. The menu bar height is added to the heights that cover the whole window.
 */
#include "shell/window_geometry.h"

#include <cmath>

namespace tw::shell {
namespace {

int points(double value)
{
    return static_cast<int>(std::lround(value));
}

std::optional<int> points(const std::optional<double>& value)
{
    return value ? std::optional<int>(points(*value)) : std::nullopt;
}

} // namespace

WindowGeometry window_geometry(const config::WindowSpec& definition, int menu_height)
{
    WindowGeometry geometry;
    // The minimum sizes are for the content only, so the menu height is not added to them.
    geometry.min_content_width = points(definition.minWidth);
    geometry.min_content_height = points(definition.minHeight);
    geometry.max_width = points(definition.maxWidth);
    if (definition.maxHeight)
        geometry.max_height = points(*definition.maxHeight) + menu_height;
    geometry.width = points(definition.width);
    geometry.height = points(definition.height) + menu_height;
    if (definition.x && definition.y) {
        geometry.x = points(*definition.x);
        geometry.y = points(*definition.y);
    }
    geometry.centered = definition.center || !geometry.x;
    return geometry;
}

} // namespace tw::shell
