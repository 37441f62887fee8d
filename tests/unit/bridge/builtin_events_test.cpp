/*
 * Checks the builtin window events: each event-name constant passes the bridge's name validation,
 * size, position and scale payloads turn logical values into physical pixels, drag events take
 * their name and payload shape from the stage, and theme detection maps desktop settings to light
 * or dark. Each test runs a table of cases. Payloads are compared through their JSON dump, whose
 * keys come out in sorted order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/builtin_events.h"
#include "bridge/events.h"

namespace tw::bridge::builtin_events {
namespace {

using nlohmann::json;

TEST(BuiltinEvents, NamesAreValidEventNames)
{
    // A new event constant that is not listed here goes unchecked; the name is streamed so that a
    // failure says which one.
    for (auto name : {kResize, kMove, kCloseRequested, kDestroyed, kFocus, kBlur, kScaleChange, kThemeChanged,
             kDragEnter, kDragOver, kDragDrop, kDragLeave, kWindowCreated, kWebviewCreated})
        EXPECT_TRUE(validate_event_name(name)) << name;
}

TEST(BuiltinEvents, PhysicalPixels)
{
    struct Case {
        json payload;
        const char* expected;
    };
    // Values are multiplied by the scale and rounded: 101 × 1.5 = 151.5 gives 152, and 33 × 1.5 =
    // 49.5 gives 50. Negative sizes become 0, positions may stay negative, and positions beyond
    // the 32-bit range clamp to its ends. The scale-change payload scales its size the same way,
    // so 600 × 2 = 1200.
    const Case cases[] = {
        {size_payload(1200, 840, 1), R"({"height":840,"width":1200})"},
        {size_payload(1200, 840, 2), R"({"height":1680,"width":2400})"},
        {size_payload(101, 33, 1.5), R"({"height":50,"width":152})"},
        {size_payload(-5, 0, 2), R"({"height":0,"width":0})"},
        {position_payload(-20, 30, 2), R"({"x":-40,"y":60})"},
        {position_payload(1e12, -1e12, 1), R"({"x":2147483647,"y":-2147483648})"},
        {scale_change_payload(2, 600, 400), R"({"scaleFactor":2.0,"size":{"height":800,"width":1200}})"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(test.payload.dump(), test.expected);
}

TEST(BuiltinEvents, DragEvents)
{
    const std::vector<std::string> paths {"/tmp/ao tôm.csv", "/tmp/bad\xff"};
    struct Case {
        DragStage stage;
        std::string_view name;
        const char* payload;
    };
    // With position 10, -3 at scale 2, each stage reports 20, -6. Only enter and drop carry the
    // paths, and the second path's 0xff byte dumps as a replacement character. Leave has a null
    // payload.
    const Case cases[] = {
        {DragStage::Enter, kDragEnter,
            R"({"paths":["/tmp/ao tôm.csv","/tmp/bad�"],"position":{"x":20,"y":-6}})"},
        {DragStage::Over, kDragOver, R"({"position":{"x":20,"y":-6}})"},
        {DragStage::Drop, kDragDrop,
            R"({"paths":["/tmp/ao tôm.csv","/tmp/bad�"],"position":{"x":20,"y":-6}})"},
        {DragStage::Leave, kDragLeave, "null"},
    };
    for (const auto& test : cases) {
        auto event = drag_event(test.stage, paths, 10, -3, 2);
        EXPECT_EQ(event.name, test.name);
        EXPECT_EQ(event.payload.dump(), test.payload) << test.name;
    }
}

TEST(BuiltinEvents, Theme)
{
    struct Case {
        bool prefer_dark;
        std::string_view theme;
        Theme expected;
    };
    // Preferring dark wins outright. Otherwise a name ending in a dark variant after a dash or
    // colon, in either case, counts as dark. A name that only starts with the word, or an empty
    // name, stays light.
    const Case cases[] = {
        {false, "Adwaita", Theme::Light},
        {true, "Adwaita", Theme::Dark},
        {false, "Adwaita-dark", Theme::Dark},
        {false, "Adwaita:dark", Theme::Dark},
        {false, "Yaru-Dark", Theme::Dark},
        {false, "Darkwood", Theme::Light},
        {false, "", Theme::Light},
    };
    for (const auto& test : cases)
        EXPECT_EQ(theme_from_settings(test.prefer_dark, test.theme), test.expected) << test.theme;
    EXPECT_EQ(theme_name(Theme::Light), "light");
    EXPECT_EQ(theme_name(Theme::Dark), "dark");
}

} // namespace
} // namespace tw::bridge::builtin_events
