/*
 * Checks that ExtraButtons claims only buttons 8 and 9 and turns their presses and releases into
 * page scripts. Each script carries a DOM mouse event with button 3 or 4, the click count from the
 * presses recorded so far, the modifiers and a screen position offset by the window origin. A
 * release also names back or forward as the follow-up. The last test checks that the IPC object
 * script carries its channel name.
 */
#include "shell/extra_buttons.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/webview_scripts.h"

namespace tw::shell {
namespace {

const ClickCounter::Limits kLimits {400, 5};

TEST(ExtraButtons, OnlyTheBackAndForwardButtons)
{
    // Neighbouring numbers such as 7 and 10 must be refused, as well as the usual buttons.
    for (unsigned button : {1u, 2u, 3u, 4u, 5u, 7u, 10u})
        EXPECT_FALSE(ExtraButtons::handles(button)) << button;
    EXPECT_TRUE(ExtraButtons::handles(8));
    EXPECT_TRUE(ExtraButtons::handles(9));
}

TEST(ExtraButtons, ThePageGetsButtonsThreeAndFourAndTheReleaseGoesBackOrForward)
{
    struct Case {
        unsigned button;
        bool release;
        std::vector<std::string> expected;
    };
    // The scripts build their strings with JSON.parse of quoted literals, so each expected
    // fragment carries the escaped quotes. A press leaves `then` empty, while a release names back
    // or forward.
    const Case cases[] = {
        {8, false,
            {"new MouseEvent(JSON.parse('\"mousedown\"')", "button: 3,", "var then = JSON.parse('\"\"');"}},
        {9, false,
            {"new MouseEvent(JSON.parse('\"mousedown\"')", "button: 4,", "var then = JSON.parse('\"\"');"}},
        {8, true,
            {"new MouseEvent(JSON.parse('\"mouseup\"')", "button: 3,", "var then = JSON.parse('\"back\"');"}},
        {9, true,
            {"new MouseEvent(JSON.parse('\"mouseup\"')", "button: 4,",
                "var then = JSON.parse('\"forward\"');"}},
    };
    for (const auto& c : cases) {
        // A fresh object per case keeps the presses of earlier cases out of its click series.
        ExtraButtons buttons;
        ExtraButtonEvent event {c.button, 1000, 10, 20};
        buttons.press(event, kLimits);
        std::string script
            = c.release ? buttons.mouseup_script(event, 0, 0) : buttons.mousedown_script(event, 0, 0);
        for (const auto& part : c.expected)
            EXPECT_NE(script.find(part), std::string::npos) << c.button << " " << c.release << ": " << part;
        // Any "__" left in the script means a template placeholder was not substituted.
        EXPECT_EQ(script.find("__"), std::string::npos) << "a placeholder left: " << script;
    }
}

TEST(ExtraButtons, PositionModifiersAndClickCountReachThePage)
{
    ExtraButtons buttons;
    // Fractions of a pixel are dropped; the screen position adds the window's origin.
    ExtraButtonEvent event {8, 1000, 10.7, -3.2, true, false, true, false};
    buttons.press(event, kLimits);
    event.time_ms = 1200;
    // The second press comes 200 after the first, with the same button, so the release reports
    // detail 2.
    buttons.press(event, kLimits);
    std::string script = buttons.mouseup_script(event, 100, 200);
    for (const char* part : {"var x = 10, y = -3;", "detail: 2,", "screenX: x + 100, screenY: y + 200",
             "ctrlKey: true, shiftKey: false, altKey: true, metaKey: false"})
        EXPECT_NE(script.find(part), std::string::npos) << part << "\n" << script;

    // The other button starts a new series.
    ExtraButtonEvent forward {9, 1300, 10.7, -3.2};
    buttons.press(forward, kLimits);
    EXPECT_NE(buttons.mousedown_script(forward, 0, 0).find("detail: 1,"), std::string::npos);
}

TEST(WebViewScripts, TheMessageObjectIsNamedAfterTheChannel)
{
    const std::string& script = ipc_object_script();
    EXPECT_NE(script.find("var name = JSON.parse('\"ipc\"');"), std::string::npos) << script;
    EXPECT_EQ(script.find("__"), std::string::npos);
}

} // namespace
} // namespace tw::shell
