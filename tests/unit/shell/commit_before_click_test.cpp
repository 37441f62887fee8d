#include "shell/commit_before_click.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tw::shell {
namespace {

// A held event that knows its step and counts the copies alive, so that an
// event dropped or delivered twice shows.
struct Tracked {
    Tracked(int step, int& alive)
        : id(step)
        , count(alive)
    {
        ++count;
    }
    ~Tracked() { --count; }
    Tracked(const Tracked&) = delete;
    Tracked& operator=(const Tracked&) = delete;

    int id;
    int& count;
};
using Event = std::unique_ptr<Tracked>;

// One step of a case: something the user, the input method, the page or the
// clock does.
enum class Step {
    Press, // a primary press, no word open
    PressComposing, // a primary press with a word open
    OtherPressComposing, // another button, with a word open
    Follow, // a release or a move
    Committed, // the input method's commit
    Answer, // the oldest round trip still out comes back
    Deadline, // the timer fires, if it runs
};

// What a step does to the view, the input method or the page, in order:
// "P"/"H"/"C" a press or follower passed, held, held with a commit asked;
// "commit" the input method asked to commit; "trip" a round trip sent;
// "cancel" the round trips out cancelled; "d3" the event of step 3
// delivered; "P" after a "d", an event the view got during the replay;
// "no timer" a deadline step with no timer running.
struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::string> expected;
    // What the view does when it gets the first replayed event.
    enum { Nothing, PressesComposing, Ends } on_first_delivery = Nothing;
};

class Fixture {
public:
    explicit Fixture(const Case& c)
        : m_case(c)
    {
        m_guard = std::make_unique<CommitBeforeClick<Event>>(CommitBeforeClick<Event>::Operations {
            .composing = [this] { return m_composing; },
            .commit = [this] { log("commit"); },
            .round_trip =
                [this](std::function<void()> answered) {
                    log("trip");
                    m_out.push_back(std::move(answered));
                },
            // Kept: a round trip may come back before its cancellation is seen.
            .cancel_round_trips = [this] { log("cancel"); },
            .start_timer
            = [this](std::chrono::milliseconds, std::function<void()> fire) { m_timer = std::move(fire); },
            .stop_timer = [this] { m_timer.reset(); },
            .deliver = [this](Event event) { delivered(std::move(event)); },
        });
    }

    // What the step did.
    std::string run(Step step, int number)
    {
        m_log.clear();
        switch (step) {
        case Step::Press:
        case Step::PressComposing:
        case Step::OtherPressComposing: {
            m_composing = step == Step::Press ? Composing::No : Composing::Yes;
            auto button = step == Step::OtherPressComposing ? Button::Other : Button::Primary;
            log(verdict(m_guard->press(event(number), button)));
            break;
        }
        case Step::Follow:
            log(verdict(m_guard->follow(event(number))));
            break;
        case Step::Committed:
            m_guard->committed();
            break;
        case Step::Answer:
            if (!m_out.empty()) {
                auto answered = std::move(m_out.front());
                m_out.pop_front();
                answered();
            }
            break;
        case Step::Deadline:
            if (!m_timer) {
                log("no timer");
                break;
            }
            {
                auto fire = std::move(*m_timer);
                m_timer.reset();
                fire();
            }
            break;
        }
        return m_log;
    }

    bool ended() const { return !m_guard; }
    int alive() const { return m_alive; }
    void end() { m_guard.reset(); }

private:
    Event event(int number) { return std::make_unique<Tracked>(number, m_alive); }

    void delivered(Event event)
    {
        log("d" + std::to_string(event->id));
        if (m_deliveries++ > 0)
            return;
        if (m_case.on_first_delivery == Case::PressesComposing) {
            m_composing = Composing::Yes;
            log(verdict(m_guard->press(this->event(100), Button::Primary)));
            log(verdict(m_guard->follow(this->event(101))));
        } else if (m_case.on_first_delivery == Case::Ends) {
            m_guard.reset();
        }
    }

    static const char* verdict(PressVerdict verdict)
    {
        return verdict == PressVerdict::Pass ? "P" : verdict == PressVerdict::Hold ? "H" : "C";
    }

    void log(const std::string& what) { m_log += (m_log.empty() ? "" : " ") + what; }

    const Case& m_case;
    int m_alive = 0;
    int m_deliveries = 0;
    Composing m_composing = Composing::No;
    std::deque<std::function<void()>> m_out; // round trips sent, not yet back
    std::optional<std::function<void()>> m_timer;
    std::string m_log;
    std::unique_ptr<CommitBeforeClick<Event>> m_guard;
};

constexpr auto press = Step::Press;
constexpr auto press_composing = Step::PressComposing;
constexpr auto other_press_composing = Step::OtherPressComposing;
constexpr auto follow = Step::Follow;
constexpr auto committed = Step::Committed;
constexpr auto answer = Step::Answer;
constexpr auto deadline = Step::Deadline;

TEST(CommitBeforeClick, HeldClicksWaitForTheCommitAndTheRoundTrips)
{
    // Three round trips after a commit (kCommitRoundTrips).
    const Case cases[] = {
        {"no word open", {press, follow}, {"P", "P"}},
        {"another button mid-word", {other_press_composing, follow}, {"P", "P"}},
        {"a click mid-word", {press_composing, follow, committed, answer, answer, answer},
            {"commit C", "H", "trip", "trip", "trip", "d0 d1"}},
        {"moves and a release before the commit",
            {press_composing, follow, follow, follow, committed, answer, answer, answer},
            {"commit C", "H", "H", "H", "trip", "trip", "trip", "d0 d1 d2 d3"}},
        {"a double click mid-word: one commit",
            {press_composing, follow, press_composing, follow, committed, answer, answer, answer},
            {"commit C", "H", "H", "H", "trip", "trip", "trip", "d0 d1 d2 d3"}},
        {"a second button during the wait",
            {press_composing, other_press_composing, committed, answer, answer, answer},
            {"commit C", "H", "trip", "trip", "trip", "d0 d1"}},
        {"no commit: the time runs out", {press_composing, follow, deadline, committed, answer},
            {"commit C", "H", "d0 d1", "", ""}},
        {"the time runs out during the round trips", {press_composing, committed, answer, deadline, answer},
            {"commit C", "trip", "trip", "cancel d0", ""}},
        {"a round trip of the last hold back during the next",
            {press_composing, committed, deadline, press_composing, committed, answer, answer, answer,
                answer},
            {"commit C", "trip", "cancel d0", "commit C", "trip", "", "trip", "trip", "d3"}},
        {"a second commit during the round trips",
            {press_composing, committed, answer, committed, answer, answer},
            {"commit C", "trip", "trip", "", "trip", "d0"}},
        {"the timer stops with the replay", {press_composing, committed, answer, answer, answer, deadline},
            {"commit C", "trip", "trip", "trip", "d0", "no timer"}},
        {"a commit with nothing held", {committed, press, follow}, {"", "P", "P"}},
        {"a word still open after the wait holds again",
            {press_composing, deadline, press_composing, follow, deadline},
            {"commit C", "d0", "commit C", "H", "d2 d3"}},
        {"what comes during the replay passes", {press_composing, follow, deadline, press_composing},
            {"commit C", "H", "d0 P P d1", "commit C"}, Case::PressesComposing},
        {"the view ends during the replay", {press_composing, follow, follow, committed, deadline, answer},
            {"commit C", "H", "H", "trip", "cancel d0", ""}, Case::Ends},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.steps.size(), c.expected.size());
        Fixture fixture(c);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            // After the view has ended only the page and the clock can still call back.
            ASSERT_TRUE(!fixture.ended() || c.steps[i] == answer || c.steps[i] == deadline) << "step " << i;
            EXPECT_EQ(fixture.run(c.steps[i], static_cast<int>(i)), c.expected[i]) << "step " << i;
        }
        EXPECT_EQ(fixture.ended(), c.on_first_delivery == Case::Ends);
        fixture.end();
        EXPECT_EQ(fixture.alive(), 0) << "held events not freed";
    }
}

} // namespace
} // namespace tw::shell
