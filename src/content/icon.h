#pragma once

#include <cstdint>
#include <span>

#include "support/result.h"

namespace tw::content {

// RGBA pixels, 8 bits a channel, rows from the top. The bytes are only
// referred to; whoever keeps an icon takes a copy.
struct IconImage {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The 32x32 window icon compiled into the program (program data, never copied).
IconImage default_window_icon();

// The check made before an icon is handed to a window: the byte count must be
// exactly width * height * 4.
Result<void> validate_icon(const IconImage& icon);

} // namespace tw::content
