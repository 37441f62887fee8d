#pragma once

#include <string_view>

// The names under which the program serves a page: its own content, the
// command transport, and the script-message channel that stands in when the
// transport cannot be reached. Every layer spells them from here.
namespace tw {

inline constexpr std::string_view kContentScheme = "appcontent";
inline constexpr std::string_view kContentOrigin = "appcontent://localhost";
inline constexpr std::string_view kIpcScheme = "ipc";
inline constexpr std::string_view kIpcChannel = "ipc";

} // namespace tw
