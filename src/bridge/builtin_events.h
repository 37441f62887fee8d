#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// The events the shell emits for its windows and web views, and their
// payloads. Sizes and positions arrive in logical points and leave in
// physical pixels (points times the scale factor, rounded).
namespace tw::bridge::builtin_events {

inline constexpr std::string_view kResize = "shell://resize";
inline constexpr std::string_view kMove = "shell://move";
inline constexpr std::string_view kCloseRequested = "shell://close-requested";
inline constexpr std::string_view kDestroyed = "shell://destroyed";
inline constexpr std::string_view kFocus = "shell://focus";
inline constexpr std::string_view kBlur = "shell://blur";
inline constexpr std::string_view kScaleChange = "shell://scale-change";
inline constexpr std::string_view kThemeChanged = "shell://theme-changed";
inline constexpr std::string_view kDragEnter = "shell://drag-enter";
inline constexpr std::string_view kDragOver = "shell://drag-over";
inline constexpr std::string_view kDragDrop = "shell://drag-drop";
inline constexpr std::string_view kDragLeave = "shell://drag-leave";
inline constexpr std::string_view kWindowCreated = "shell://window-created";
inline constexpr std::string_view kWebviewCreated = "shell://webview-created";

// {width, height}, unsigned.
nlohmann::json size_payload(double width, double height, double scale_factor);
// {x, y}.
nlohmann::json position_payload(double x, double y, double scale_factor);
// {scaleFactor, size}.
nlohmann::json scale_change_payload(double scale_factor, double width, double height);

enum class Theme { Light, Dark };
std::string_view theme_name(Theme theme);
// From the toolkit's settings: a preference for dark, or a theme whose name
// marks its dark variant ("Adwaita-dark", "Adwaita:dark").
Theme theme_from_settings(bool prefer_dark, std::string_view theme_name);

enum class DragStage { Enter, Over, Drop, Leave };
struct DragEvent {
    std::string_view name;
    nlohmann::json payload;
};
// Enter and Drop carry the paths and the position, Over the position, Leave
// nothing (null).
DragEvent drag_event(
    DragStage stage, const std::vector<std::string>& paths, double x, double y, double scale_factor);

// {label}, for window-created and webview-created.
nlohmann::json label_payload(std::string_view label);

} // namespace tw::bridge::builtin_events
