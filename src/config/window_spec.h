/*
 * Declares a window definition as plain data: where its web view starts, its geometry in logical
 * points, its window chrome and its web view options. Choices with alternatives are variants, such
 * as AppPage or ExternalUrl, or a bool or a margin for overflow. Options that may be unset are
 * optionals, and every other field has a default. A default-built WindowSpec is therefore a
 * visible, resizable 800 by 600 window labelled "main" that shows index.html. main_window_spec
 * starts from these defaults and replaces the address, title and sizes.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "support/url.h"

namespace tw::config {

// Where a window's web view starts.
struct AppPage {
    std::string path; // a page of the application's own content, e.g. "index.html"
};
struct ExternalUrl {
    Url url; // an external (or custom-scheme) address
};
using WindowUrl = std::variant<AppPage, ExternalUrl>;

struct LogicalPosition {
    double x = 0;
    double y = 0;
};

struct Color {
    // Each channel is one byte, 0 to 255, and every channel defaults to 0, alpha included.
    uint8_t red = 0, green = 0, blue = 0, alpha = 0;
};

enum class Theme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };
enum class ScrollBarStyle { Default, FluentOverlay };

// This is the non-bool alternative of PreventOverflow: a width and a height that both default to
// 0.
struct PreventOverflowMargin {
    uint32_t width = 0;
    uint32_t height = 0;
};
using PreventOverflow = std::variant<bool, PreventOverflowMargin>;

// This is only used as the optional state of WindowEffects.
enum class EffectState { FollowsWindowActiveState, Active, Inactive };
struct WindowEffects {
    std::vector<std::string> effects;
    std::optional<EffectState> state;
    std::optional<double> radius;
    std::optional<Color> color;
};

// One window definition, plain immutable data. Sizes and positions are
// logical points. Field order follows the record's declaration order.
struct WindowSpec {
    // The label defaults to "main", and main_window_spec keeps that value.
    std::string label = "main";
    bool create = true;
    // The default is the application's own index.html; main_window_spec replaces it with an
    // ExternalUrl.
    WindowUrl url = AppPage {"index.html"};
    std::optional<std::string> userAgent;
    bool dragDropEnabled = true;
    bool center = false;
    std::optional<double> x;
    std::optional<double> y;
    // The size defaults to 800 by 600; main_window_spec sets 1200 by 820.
    double width = 800;
    double height = 600;
    // Size bounds are optional, so an unset bound is kept apart from any number; main_window_spec
    // sets only the minimums, 380 by 560.
    std::optional<double> minWidth;
    std::optional<double> minHeight;
    std::optional<double> maxWidth;
    std::optional<double> maxHeight;
    std::optional<PreventOverflow> preventOverflow;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    // The default title is plain ASCII; main_window_spec replaces it with kMainWindowTitle.
    std::string title = "Tidewell";
    bool fullscreen = false;
    bool focus = true;
    bool focusable = true;
    bool transparent = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool alwaysOnBottom = false;
    bool alwaysOnTop = false;
    bool visibleOnAllWorkspaces = false;
    bool contentProtected = false;
    bool skipTaskbar = false;
    std::optional<std::string> windowClassname;
    std::optional<Theme> theme;
    // The title bar is Visible unless set; this is a plain enum, not an optional.
    TitleBarStyle titleBarStyle = TitleBarStyle::Visible;
    std::optional<LogicalPosition> trafficLightPosition;
    bool hiddenTitle = false;
    bool acceptFirstMouse = false;
    std::optional<std::string> tabbingIdentifier;
    std::optional<std::string> additionalBrowserArgs;
    bool shadow = true;
    std::optional<WindowEffects> windowEffects;
    bool incognito = false;
    std::optional<std::string> parent;
    std::optional<Url> proxyUrl;
    bool zoomHotkeysEnabled = false;
    bool browserExtensionsEnabled = false;
    bool useHttpsScheme = false;
    // As an optional bool, an unset value can be told apart from an explicit true or false.
    std::optional<bool> devtools;
    std::optional<Color> backgroundColor;
    std::optional<BackgroundThrottling> backgroundThrottling;
    bool javascriptDisabled = false;
    bool allowLinkPreview = true;
    bool disableInputAccessoryView = false;
    std::optional<std::string> dataDirectory;
    // When set, this is exactly 16 bytes, as fixed by the array type.
    std::optional<std::array<uint8_t, 16>> dataStoreIdentifier;
    ScrollBarStyle scrollBarStyle = ScrollBarStyle::Default;
    std::optional<std::string> activityName;
    std::optional<std::string> createdByActivityName;
    std::optional<std::string> requestedBySceneIdentifier;
    bool generalAutofillEnabled = true;
};

// The main window of this program, loading `start_address`.
WindowSpec main_window_spec(Url start_address);

// The window title, byte for byte (34 bytes of UTF-8).
inline constexpr char kMainWindowTitle[] = "Tidewell \u2014 Qu\u1ea3n l\u00fd ao t\u00f4m AI";

} // namespace tw::config
