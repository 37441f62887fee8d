#include "shell/press_hold.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tw::shell {
namespace {

// One pointer event of a case: a press (of which button, with or without a
// word open) or an event that follows one (a release, a move); "end" is the
// input method's commit or the end of the wait.
struct Step {
    enum Kind { Press, Follow, End } kind;
    Button button = Button::Primary;
    Composing composing = Composing::No;
};

constexpr Step press_composing {Step::Press, Button::Primary, Composing::Yes};
constexpr Step press {Step::Press, Button::Primary, Composing::No};
constexpr Step other_press_composing {Step::Press, Button::Other, Composing::Yes};
constexpr Step follow {Step::Follow};
constexpr Step end {Step::End};

struct HoldCase {
    const char* what;
    std::vector<Step> steps;
    // Per step: P pass, H hold, C hold and commit, and for an end the numbers
    // of the events it gives back, in order ("R13": events 1 and 3).
    std::vector<std::string> expected;
};

TEST(PressHold, HoldsWhatWouldOvertakeTheWord)
{
    const HoldCase cases[] = {
        {"no word open", {press, follow}, {"P", "P"}},
        {"a click mid-word", {press_composing, follow, end}, {"C", "H", "R01"}},
        {"a double click mid-word", {press_composing, follow, press, follow, end},
            {"C", "H", "H", "H", "R0123"}},
        {"moves and a release before the commit", {press_composing, follow, follow, follow, end},
            {"C", "H", "H", "H", "R0123"}},
        {"another button mid-word", {other_press_composing, follow}, {"P", "P"}},
        {"a press still composing after the wait", {press_composing, end, press_composing, end},
            {"C", "R0", "C", "R2"}},
        {"a commit with nothing held", {end, press, follow}, {"R", "P", "P"}},
        {"a second button during the wait", {press_composing, other_press_composing, end}, {"C", "H", "R01"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PressHold<int> hold;
        ASSERT_EQ(c.steps.size(), c.expected.size());
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            std::string got;
            if (step.kind == Step::End) {
                got = "R";
                for (int event : hold.end_hold())
                    got += std::to_string(event);
                EXPECT_FALSE(hold.holding());
            } else {
                auto verdict = step.kind == Step::Press
                    ? hold.press(static_cast<int>(i), step.button, step.composing)
                    : hold.follow(static_cast<int>(i));
                got = verdict == PressVerdict::Pass ? "P" : verdict == PressVerdict::Hold ? "H" : "C";
                EXPECT_EQ(hold.holding(), verdict != PressVerdict::Pass);
            }
            EXPECT_EQ(got, c.expected[i]) << "step " << i;
        }
    }
}

TEST(PressHold, ReplayedEventsPassEvenWithTheWordStillOpen)
{
    // An input method that never answered: the wait ends with the word open,
    // and the replayed press must reach the view instead of being held again.
    PressHold<std::unique_ptr<int>> hold;
    ASSERT_EQ(
        hold.press(std::make_unique<int>(1), Button::Primary, Composing::Yes), PressVerdict::HoldAndCommit);
    ASSERT_EQ(hold.follow(std::make_unique<int>(2)), PressVerdict::Hold);
    auto events = hold.end_hold();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(*events[0], 1);
    EXPECT_EQ(*events[1], 2);
    hold.set_replaying(true);
    EXPECT_EQ(hold.press(std::make_unique<int>(1), Button::Primary, Composing::Yes), PressVerdict::Pass);
    EXPECT_EQ(hold.follow(std::make_unique<int>(2)), PressVerdict::Pass);
    EXPECT_FALSE(hold.holding());
    hold.set_replaying(false);
    EXPECT_EQ(
        hold.press(std::make_unique<int>(3), Button::Primary, Composing::Yes), PressVerdict::HoldAndCommit);
}

} // namespace
} // namespace tw::shell
