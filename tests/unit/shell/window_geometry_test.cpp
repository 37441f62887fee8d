/*
 * Checks how window_geometry turns a window spec and a menu bar height into window limits, size
 * and place. The menu bar height is added to the height and the maximum height, never to the
 * minimums. Fractions round to the nearest point, halves away from zero. A position is kept only
 * when both x and y are given. The window is centred when no full position is given or when
 * centring is asked for. Each case starts from 1200 by 820 and edits only what it tests.
 */
#include "shell/window_geometry.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace tw::shell {
namespace {

// define edits the base spec, menu_height is passed to window_geometry, and expected holds every
// field that is compared.
struct Case {
    const char* name;
    std::function<void(config::WindowSpec&)> define;
    int menu_height;
    WindowGeometry expected;
};

void PrintTo(const Case& row, std::ostream* out)
{
    *out << row.name;
}

class WindowGeometryTest : public ::testing::TestWithParam<Case> { };

TEST_P(WindowGeometryTest, SizesAndPlaceInPoints)
{
    // The base size is set before define, so a case that leaves the size alone gets 1200 by 820.
    config::WindowSpec definition;
    definition.width = 1200;
    definition.height = 820;
    GetParam().define(definition);
    WindowGeometry got = window_geometry(definition, GetParam().menu_height);
    const WindowGeometry& want = GetParam().expected;
    // Fields are compared one by one, so a failure names the field that differs.
    EXPECT_EQ(got.min_content_width, want.min_content_width);
    EXPECT_EQ(got.min_content_height, want.min_content_height);
    EXPECT_EQ(got.max_width, want.max_width);
    EXPECT_EQ(got.max_height, want.max_height);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.centered, want.centered);
}

INSTANTIATE_TEST_SUITE_P(Definitions, WindowGeometryTest,
    ::testing::Values(
        // The menu bar adds to the window's height, never to the page's.
        Case {"plain_with_a_menu_bar", [](config::WindowSpec&) {}, 25,
            {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1200, 845, std::nullopt, std::nullopt,
                true}},
        Case {"plain_with_the_systems_menu_bar", [](config::WindowSpec&) {}, 0,
            {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1200, 820, std::nullopt, std::nullopt,
                true}},
        // Minimums are the page's; maximums the window's, menu bar included.
        Case {"limits",
            [](config::WindowSpec& d) {
                // The maximum height gains the menu bar (1000 + 25 = 1025); the minimum height
                // stays 300.
                d.minWidth = 400;
                d.minHeight = 300;
                d.maxWidth = 1600;
                d.maxHeight = 1000;
            },
            25, {400, 300, 1600, 1025, 1200, 845, std::nullopt, std::nullopt, true}},
        Case {"only_a_maximum_height", [](config::WindowSpec& d) { d.maxHeight = 900; }, 25,
            {std::nullopt, std::nullopt, std::nullopt, 925, 1200, 845, std::nullopt, std::nullopt, true}},
        // Fractions round to the nearest point, halves away from zero.
        Case {"fractions",
            [](config::WindowSpec& d) {
                // 800.5 gives 801, 600.4 gives 600, 99.5 gives 100, -10.5 gives -11 and 20.49
                // gives 20. With menu height 0 the window height is 600.
                d.width = 800.5;
                d.height = 600.4;
                d.minWidth = 99.5;
                d.x = -10.5;
                d.y = 20.49;
            },
            0, {100, std::nullopt, std::nullopt, std::nullopt, 801, 600, -11, 20, false}},
        Case {"a_position_alone_is_kept",
            [](config::WindowSpec& d) {
                // With both coordinates set, the place is kept and centred is false.
                d.x = 30;
                d.y = 40;
            },
            25, {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1200, 845, 30, 40, false}},
        Case {"half_a_position_is_none", [](config::WindowSpec& d) { d.x = 30; }, 25,
            {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1200, 845, std::nullopt, std::nullopt,
                true}},
        Case {"centre_wins_over_a_position",
            [](config::WindowSpec& d) {
                // centre sets centred to true, while the given x and y are still passed through.
                d.x = 30;
                d.y = 40;
                d.center = true;
            },
            25, {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1200, 845, 30, 40, true}}),
    [](const ::testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

} // namespace
} // namespace tw::shell
