// A window system reports a window's state again and again; only changes
// become events, each with the scale in force at the time.
#include "shell/window_events.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "bridge/builtin_events.h"
#include "bridge/events.h"

namespace tw::shell {
namespace {

namespace events = bridge::builtin_events;
using Theme = events::Theme;

// A bridge host with no web views: only the application's own listeners hear.
class NoWebViews final : public bridge::BridgeHost {
public:
    // Every web view is absent and every call succeeds without effect, so events reach only the
    // application's listeners on the hub.
    bool has_webview(std::string_view) const override { return false; }
    void evaluate_script(std::string_view, std::string) override { }
    Result<void> evaluate_script_checked(std::string_view, std::string) override { return {}; }
    Result<void> start_dragging(std::string_view) override { return {}; }
    Result<void> toggle_maximize(std::string_view) override { return {}; }
    Result<void> print(std::string_view) override { return {}; }
    Result<void> set_zoom(std::string_view, double) override { return {}; }
};

using Report = std::function<void(WindowChanges&)>;

// One scenario: the reports fed in order and the "<event> <payload>" lines expected, in order.
struct Case {
    const char* name;
    std::vector<Report> reports;
    std::vector<std::string> heard; // "<event> <payload>"
};

// gtest prints only the case name, both in failure messages and in test names.
void PrintTo(const Case& row, std::ostream* out)
{
    *out << row.name;
}

// configured, scale and theme wrap one report call each in a closure, so a Case can list its
// reports as plain data.
Report configured(int width, int height, int x, int y)
{
    return [=](WindowChanges& changes) { changes.configured(width, height, x, y); };
}
Report scale(double factor, int width, int height)
{
    return [=](WindowChanges& changes) { changes.scale_reported(factor, width, height); };
}
Report theme(Theme value)
{
    return [=](WindowChanges& changes) { changes.theme_reported(value); };
}

class WindowChangesTest : public ::testing::TestWithParam<Case> { };

TEST_P(WindowChangesTest, OnlyChangesAreHeard)
{
    // A listener on each of the six window events records the event's name and payload.
    auto hub = std::make_shared<bridge::EventHub>(std::make_shared<NoWebViews>());
    std::vector<std::string> heard;
    for (auto name : {events::kWindowCreated, events::kWebviewCreated, events::kResize, events::kMove,
             events::kScaleChange, events::kThemeChanged})
        hub->listen_app(std::string(name), bridge::EventAddressee::any(),
            [&heard](const bridge::Event& event) { heard.push_back(event.name + " " + event.payload); });
    // Events go out through a sink bound to the label "main", the label the opening uses.
    WindowChanges changes(std::make_shared<WindowEventSink>(hub, "main"));
    for (const auto& report : GetParam().reports)
        report(changes);
    // Both order and count are compared, so a repeated or missing event fails.
    EXPECT_EQ(heard, GetParam().heard);
}

// Opening state: 1200 by 820 at (10, 20), scale 1, light theme. Later reports are compared against
// it.
const WindowChanges::State kOpening {1200, 820, 10, 20, 1, Theme::Light};
const Report kOpen = [](WindowChanges& changes) { changes.opened("main", kOpening); };
// Opening always produces window-created and then webview-created before any change event.
const std::vector<std::string> kAnnounced
    = {"shell://window-created {\"label\":\"main\"}", "shell://webview-created {\"label\":\"main\"}"};

std::vector<std::string> announced_then(std::vector<std::string> more)
{
    std::vector<std::string> all = kAnnounced;
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

// Reports before opened() are ignored. A repeated state stays silent. A change of size and place
// gives resize before move. After scale 2 is reported with 1200 by 820, the scale event carries
// 2400 by 1640, and a later configure to 1200 by 800 resizes to 2400 by 1600 (each side doubled).
// Payload keys are in alphabetical order.
INSTANTIATE_TEST_SUITE_P(Reports, WindowChangesTest,
    ::testing::Values(Case {"before_opening_nothing_is_heard",
                          {configured(1, 2, 3, 4), scale(2, 1, 2), theme(Theme::Dark)}, {}},
        Case {"the_opening_state_is_no_change",
            {kOpen, configured(1200, 820, 10, 20), scale(1, 1200, 820), theme(Theme::Light)}, kAnnounced},
        Case {"a_resize_is_heard_once_per_new_size",
            {kOpen, configured(1000, 820, 10, 20), configured(1000, 820, 10, 20),
                configured(900, 700, 10, 20)},
            announced_then({"shell://resize {\"height\":820,\"width\":1000}",
                "shell://resize {\"height\":700,\"width\":900}"})},
        Case {"a_move_alone_is_no_resize", {kOpen, configured(1200, 820, 50, 60)},
            announced_then({"shell://move {\"x\":50,\"y\":60}"})},
        Case {"both_at_once_resize_first", {kOpen, configured(800, 600, 0, 0)},
            announced_then(
                {"shell://resize {\"height\":600,\"width\":800}", "shell://move {\"x\":0,\"y\":0}"})},
        Case {"sizes_after_a_scale_change_carry_it",
            {kOpen, scale(2, 1200, 820), scale(2, 1200, 820), configured(1200, 800, 10, 20)},
            announced_then(
                {"shell://scale-change {\"scaleFactor\":2.0,\"size\":{\"height\":1640,\"width\":2400}}",
                    "shell://resize {\"height\":1600,\"width\":2400}"})},
        Case {"a_theme_is_heard_when_it_changes",
            {kOpen, theme(Theme::Light), theme(Theme::Dark), theme(Theme::Dark), theme(Theme::Light)},
            announced_then({"shell://theme-changed \"dark\"", "shell://theme-changed \"light\""})}),
    [](const ::testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

} // namespace
} // namespace tw::shell
