/*
 * Checks the built-in window icon and the size rule in validate_icon. The pixel buffer must hold
 * exactly width × height × 4 bytes, and that product must be computed without wrapping around. The
 * icon test also requires every alpha byte to be 255 and checks that each call returns the same
 * bytes.
 */
#include "content/icon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tw::content {
namespace {

TEST(DefaultWindowIcon, IsAnOpaque32By32Image)
{
    const IconImage icon = default_window_icon();
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    ASSERT_EQ(icon.rgba.size(), 4096u);
    EXPECT_TRUE(validate_icon(icon).ok());
    // Pixels are four bytes each, so alpha is every fourth byte starting at index 3.
    for (size_t i = 3; i < icon.rgba.size(); i += 4)
        ASSERT_EQ(icon.rgba[i], 255) << "pixel " << i / 4;
    // A picture, not a blank square.
    const auto first = icon.rgba.subspan(0, 4);
    bool varies = false;
    // Compares each pixel with the first and stops at the first one that differs.
    for (size_t i = 4; i < icon.rgba.size() && !varies; i += 4)
        varies = !std::equal(first.begin(), first.end(), icon.rgba.begin() + static_cast<std::ptrdiff_t>(i));
    EXPECT_TRUE(varies);
    // Program data: every call refers to the same bytes.
    EXPECT_EQ(default_window_icon().rgba.data(), icon.rgba.data());
}

TEST(ValidateIcon, RequiresFourBytesPerPixel)
{
    const std::vector<std::uint8_t> pixels(4100, 0xff);
    struct Case {
        size_t bytes;
        std::uint32_t width;
        std::uint32_t height;
        bool valid;
    };
    // Only the product matters: 64x16 also needs 4096 bytes. A zero dimension needs 0 bytes, so
    // 0x5 is valid while 4 bytes for 0x1 is not.
    const Case cases[] = {
        {4096, 32, 32, true},
        {4096, 31, 32, false},
        {4096, 32, 31, false},
        {4096, 64, 16, true},
        {4095, 32, 32, false},
        {4100, 32, 32, false},
        {4092, 32, 32, false},
        {4, 1, 1, true},
        {3, 1, 1, false},
        {0, 0, 0, true},
        {0, 0, 5, true},
        {4, 0, 1, false},
        {0, 1, 1, false},
        // width * height * 4 is 2^64 here: it must not wrap around to match 0 bytes.
        {0, 0x80000000u, 0x80000000u, false},
        {0, 0xFFFFFFFFu, 0xFFFFFFFFu, false},
    };
    for (const auto& c : cases) {
        // Each case views a prefix of one shared 4100-byte buffer, so no case allocates its own.
        const IconImage icon {std::span(pixels).first(c.bytes), c.width, c.height};
        const auto result = validate_icon(icon);
        EXPECT_EQ(result.ok(), c.valid) << c.width << "x" << c.height << " with " << c.bytes << " bytes";
        if (!result.ok()) {
            EXPECT_TRUE(result.error().message.starts_with("invalid icon")) << result.error().message;
        }
    }
}

} // namespace
} // namespace tw::content
