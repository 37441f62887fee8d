/*
 * Builds the JSON payloads for the shell's window events. A private helper converts logical points
 * to physical pixels, and a second one clamps that result to zero or more for sizes. The public
 * builders put these values together into size, position, scale-change, drag and label payloads.
 * The theme helpers map the toolkit settings to a name.
 */
#include "bridge/builtin_events.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "support/ascii.h"
#include "support/percent.h"

namespace tw::bridge::builtin_events {
namespace {

using nlohmann::json;

int64_t physical(double points, double scale_factor)
{
    // For example, 10.4 points at scale 1.5 is 15.6, which rounds to 16 pixels.
    double pixels = std::round(points * scale_factor);
    // Also maps NaN to 0.
    if (!(pixels > 0) && !(pixels < 0))
        return 0;
    // Clamping to the int32 range before the cast keeps huge or infinite values from overflowing
    // the conversion. For example, 1e12 becomes 2147483647.
    return static_cast<int64_t>(std::clamp(pixels, static_cast<double>(std::numeric_limits<int32_t>::min()),
        static_cast<double>(std::numeric_limits<int32_t>::max())));
}

uint64_t physical_size(double points, double scale_factor)
{
    // A negative pixel count becomes 0. For example, -3 points gives a width of 0.
    return static_cast<uint64_t>(std::max<int64_t>(physical(points, scale_factor), 0));
}

} // namespace

json size_payload(double width, double height, double scale_factor)
{
    return json {
        {"width", physical_size(width, scale_factor)}, {"height", physical_size(height, scale_factor)}};
}

json position_payload(double x, double y, double scale_factor)
{
    return json {{"x", physical(x, scale_factor)}, {"y", physical(y, scale_factor)}};
}

json scale_change_payload(double scale_factor, double width, double height)
{
    return json {{"scaleFactor", scale_factor}, {"size", size_payload(width, height, scale_factor)}};
}

std::string_view theme_name(Theme theme)
{
    return theme == Theme::Dark ? "dark" : "light";
}

Theme theme_from_settings(bool prefer_dark, std::string_view theme_name)
{
    // The suffix test ignores case, so "Adwaita-DARK" also counts as dark even when prefer_dark is
    // false.
    if (prefer_dark || ascii_ends_with_ignoring_case(theme_name, "-dark")
        || ascii_ends_with_ignoring_case(theme_name, ":dark"))
        return Theme::Dark;
    return Theme::Light;
}

DragEvent drag_event(
    DragStage stage, const std::vector<std::string>& paths, double x, double y, double scale_factor)
{
    // The position is computed once and moved into whichever payload the stage picks.
    json position = position_payload(x, y, scale_factor);
    // File names are bytes; the page gets text.
    json texts = json::array();
    for (const auto& path : paths)
        texts.push_back(utf8_lossy(path));
    switch (stage) {
    case DragStage::Enter:
        return {kDragEnter, json {{"paths", texts}, {"position", std::move(position)}}};
    case DragStage::Over:
        return {kDragOver, json {{"position", std::move(position)}}};
    case DragStage::Drop:
        return {kDragDrop, json {{"paths", texts}, {"position", std::move(position)}}};
    case DragStage::Leave:
        break;
    }
    // Leave exits the switch and ends here, as does any value outside the four listed stages.
    return {kDragLeave, nullptr};
}

json label_payload(std::string_view label)
{
    return json {{"label", label}};
}

} // namespace tw::bridge::builtin_events
