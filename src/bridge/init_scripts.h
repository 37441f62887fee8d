#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/command_group.h"
#include "config/settings.h"
#include "config/window_spec.h"
#include "support/result.h"

// The scripts every top-level document of a web view receives at document
// start, after the web-view layer's own message-channel script.
namespace tw::bridge {

// The scripts are filled with the macOS name on every platform: their
// behaviour (a double click maximises on release, Command zooms, the custom
// scheme carries commands) is the one the shell is defined by.
inline constexpr std::string_view kScriptOsName = "macos";

inline constexpr std::string_view kListenersFunctionName = "__internal_unstable_listeners_function_id__";
inline constexpr std::string_view kListenersObjectName = "__internal_unstable_listeners_object_id__";

enum class ZoomHotkeys { Disabled, Enabled };
enum class PageScheme { Http, Https };
enum class PrototypeFreeze { Off, On };

struct WebviewScriptOptions {
    std::string window_label;
    std::string webview_label;
    ZoomHotkeys zoom_hotkeys = ZoomHotkeys::Disabled;
    PageScheme page_scheme = PageScheme::Http; // the window's useHttpsScheme
    PrototypeFreeze prototype_freeze = PrototypeFreeze::Off;
    config::BridgePattern bridge_pattern = config::BrownfieldPattern {};
};

// The record pages read as __SHELL_PATTERN__: {"pattern": "brownfield"}.
// This shell builds no isolation frame, so it refuses the isolation pattern
// rather than describe one that is not there.
Result<nlohmann::json> bridge_pattern_record(const config::BridgePattern& pattern);

// For a window whose web view carries the window's own label.
WebviewScriptOptions webview_script_options(
    const config::WindowSpec& window, const config::SecuritySettings& security);

// The transport script with the run's invoke key, made once per run.
// `invoke_key` is the Z85 text of the key (ASCII).
std::string prepare_transport_script(std::string_view invoke_key);

// The bridge's scripts for one web view, in installation order (the
// web-view layer puts its message-channel script before them). Empty scripts
// are left out. Fails when a label cannot be written as JSON.
Result<std::vector<std::string>> assemble_init_scripts(const std::string& transport_script,
    const WebviewScriptOptions& options, const CommandRegistry& commands);

} // namespace tw::bridge
