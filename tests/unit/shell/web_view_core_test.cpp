// A web view's engine-independent rules against a fake engine that records
// what it was asked, in one log with what the application heard.
#include "shell/web_view_core.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace tw::shell {
namespace {

using Log = std::vector<std::string>;

// Both engine hooks and application handlers write to one shared log, so a test can check how
// engine requests and application notifications interleave. Timers are kept, not fired, for the
// test to fire by hand.
struct Fixture {
    Log log;
    std::vector<std::function<void()>> timers;
    // log and timers are declared above core, so they are already constructed when core's
    // constructor runs and any hook it calls can use them.
    WebViewCore core {handlers(),
        {[this](std::string script, ScriptQueue::Done) { log.push_back("run " + script); },
            [this] { log.push_back("reload"); },
            [this](ReloadClock::duration delay, std::function<void()> fire) {
                // duration_cast truncates to whole milliseconds; a one-second back-off logs "timer
                // 1000 ms".
                log.push_back("timer "
                    + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count())
                    + " ms");
                timers.push_back(std::move(fire));
            }}};

    WebViewHandlers handlers()
    {
        WebViewHandlers made;
        made.document_committed = [this](const std::string& url) { log.push_back("document " + url); };
        made.page_load_started = [this](const std::string& url) { log.push_back("started " + url); };
        made.page_load_finished = [this](const std::string& url) { log.push_back("finished " + url); };
        // Only https URLs pass, so a test can tell that the core's answer came from this handler.
        made.navigation_allowed = [](const std::string& url) { return url.starts_with("https://"); };
        // The length is logged before take_text is called, so the log shows the length the core
        // charged, not the text's size.
        made.script_message = [this](size_t length, const std::function<std::string()>& take_text) {
            log.push_back("message " + std::to_string(length) + " " + take_text());
        };
        return made;
    }
    // Hands back the log and leaves it empty, so each expectation covers only what happened since
    // the last take.
    Log take() { return std::exchange(log, {}); }
};

// evaluate() before any commit is held rather than run, and a finished() for a load that never
// committed reaches the application without releasing the held script.
TEST(WebViewCore, ACommitTellsTheNewDocumentBeforeHeldScriptsRunAndTheLoadStarts)
{
    Fixture f;
    f.core.evaluate("held()");
    f.core.finished("https://a.example/"); // a load that never committed
    EXPECT_EQ(f.take(), Log {"finished https://a.example/"});
    f.core.committed("https://a.example/");
    // A commit reports the new document first, then runs the held scripts, then reports the load
    // start.
    EXPECT_EQ(f.take(), (Log {"document https://a.example/", "run held()", "started https://a.example/"}));
    // Once a page is committed, evaluate() runs at once, before the next commit is reported.
    f.core.evaluate("now()");
    f.core.committed("https://b.example/");
    f.core.finished("https://b.example/");
    EXPECT_EQ(f.take(),
        (Log {"run now()", "document https://b.example/", "started https://b.example/",
            "finished https://b.example/"}));
}

TEST(WebViewCore, BackAndForwardButtonsReachOnlyACommittedPage)
{
    Fixture f;
    ExtraButtonEvent back {8, 1000, 5, 6};
    ClickCounter::Limits limits {400, 5};
    f.core.extra_button_pressed(back, limits, 100, 200);
    f.core.extra_button_released(back, 100, 200);
    // The press was not run, and it is not replayed after the commit below.
    EXPECT_EQ(f.take(), Log {}); // neither run nor held for a later page
    f.core.committed("https://a.example/");
    f.take();
    f.core.extra_button_pressed(back, limits, 100, 200);
    f.core.extra_button_released(back, 100, 200);
    Log heard = f.take();
    ASSERT_EQ(heard.size(), 2u);
    // An independent ExtraButtons reproduces the scripts the core should have sent under the same
    // limits.
    ExtraButtons reference;
    reference.press(back, limits);
    // The press before the commit was counted too: this is the second click.
    reference.press(back, limits);
    EXPECT_EQ(heard[0], "run " + reference.mousedown_script(back, 100, 200));
    EXPECT_EQ(heard[1], "run " + reference.mouseup_script(back, 100, 200));
}

TEST(WebViewCore, ACrashedContentProcessIsReloadedAtOnceThenAfterItsBackOff)
{
    Fixture f;
    // The first termination reloads straight away; the second schedules its reload behind a 1000
    // ms timer.
    f.core.terminated();
    f.core.terminated();
    EXPECT_EQ(f.take(), (Log {"reload", "timer 1000 ms"}));
    ASSERT_EQ(f.timers.size(), 1u);
    // Firing the stored timer performs the delayed reload.
    f.timers.back()();
    EXPECT_EQ(f.take(), Log {"reload"});
}

TEST(WebViewCore, NavigationAndMessagesGoToTheApplicationsHandlers)
{
    Fixture f;
    EXPECT_TRUE(f.core.navigation_allowed("https://a.example/"));
    EXPECT_FALSE(f.core.navigation_allowed("http://a.example/"));

    // The engine's length is untrusted: whatever number it is, the charge is a size.
    const std::pair<double, const char*> lengths[]
        = {{3, "3"}, {0, "0"}, {-5, "0"}, {2.9, "2"}, {std::numeric_limits<double>::quiet_NaN(), "0"},
            {1e300, "1000000000000000"}, {std::numeric_limits<double>::infinity(), "1000000000000000"}};
    // Zero, negative and NaN lengths charge 0, fractions are cut (2.9 gives 2), and huge or
    // infinite lengths are capped at 1000000000000000.
    for (const auto& [units, charged] : lengths)
        f.core.script_message(units, [] { return std::string("x"); });
    Log expected;
    for (const auto& [units, charged] : lengths)
        expected.push_back(std::string("message ") + charged + " x");
    EXPECT_EQ(f.take(), expected);

    // Without handlers, nothing is asked and everything may be shown.
    WebViewCore bare({}, {[](std::string, ScriptQueue::Done) {}, [] {}, [](auto, auto) {}});
    // A core built with empty handlers allows any navigation, whatever the scheme.
    EXPECT_TRUE(bare.navigation_allowed("ftp://a.example/"));
    // With no message handler, the text callback must never be called.
    bare.script_message(3, [] {
        ADD_FAILURE() << "the text was taken without a handler";
        return std::string();
    });
    // A drag report must be accepted even though no handler is set.
    bare.file_drag(DragReport {DragReport::Kind::Leave, {}, 0, 0, 1});
}

} // namespace
} // namespace tw::shell
