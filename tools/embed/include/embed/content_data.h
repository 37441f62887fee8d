#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Data generated at build time by tw_embed (see tools/embed/CMakeLists.txt).
namespace tw::content_data {

struct AssetEntry {
    std::string_view key; // "/" + the file's path below dist/
    std::string_view brotli; // the file as one Brotli stream
};

// Every file under dist/, in path order.
extern const std::span<const AssetEntry> assets;

struct RawIcon {
    std::span<const std::uint8_t> rgba; // 8-bit RGBA, rows from the top
    std::uint32_t width;
    std::uint32_t height;
};

// icons/32x32.png, decoded when the program was built.
extern const RawIcon window_icon;

} // namespace tw::content_data
