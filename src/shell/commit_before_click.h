#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "shell/press_hold.h"

// The order of a click that ends a word an input method is composing (see
// press_hold.h for why the press must wait). The engine hands a committed
// word to the page as key events of its own, queued one behind the other, and
// a press sent meanwhile overtakes them; so the press waits for the commit
// and then for those key events to be through:
//
//   a primary press with a word open  -> held; the input method is asked to commit
//   the word committed                -> a few round trips to the page, one after the other
//   the last round trip answered      -> the held events reach the view, in order
//   the wait's time up, at any point  -> the same, whatever is still outstanding
//
// The backend gives the toolkit's and the engine's side of it as Operations.
namespace tw::shell {

// The longest a click waits, for an input method that does not commit when
// it loses the focus or does not answer. Input methods over D-Bus answer
// within tens of milliseconds; a click held longer would feel late.
inline constexpr std::chrono::milliseconds kCommitWait {250};

// A commit reaches the page as at most a few queued key events (the cleared
// composition, then the word). The engine sends the next one when the web
// process has answered the previous, and a script it evaluates is answered in
// the order sent; so each round trip of an empty script lets at least one of
// them through.
inline constexpr int kCommitRoundTrips = 3;

template <class Event> class CommitBeforeClick {
public:
    struct Operations {
        // Whether the input method has a word open.
        std::function<Composing()> composing;
        // Asks the input method to commit the word it holds; it answers with
        // committed(), or never.
        std::function<void()> commit;
        // Sends the page one round trip; `answered` runs once it is back (a
        // failed one counts as back). It need not run for one that
        // cancel_round_trips() ended, and is ignored if it still does.
        std::function<void(std::function<void()> answered)> round_trip;
        std::function<void()> cancel_round_trips;
        // A one-shot timer; starting it replaces one that has not fired.
        std::function<void(std::chrono::milliseconds delay, std::function<void()> fire)> start_timer;
        std::function<void()> stop_timer;
        // Hands one held event to the view, as if it had not been held. The
        // view may end, and this object with it, before it returns.
        std::function<void(Event)> deliver;
    };

    explicit CommitBeforeClick(Operations operations)
        : m_ops(std::move(operations))
    {
    }
    CommitBeforeClick(const CommitBeforeClick&) = delete;
    CommitBeforeClick& operator=(const CommitBeforeClick&) = delete;

    // A plain press (the toolkit's double and triple presses that follow it
    // are follow()ers). Pass: the view gets it now.
    PressVerdict press(Event event, Button button)
    {
        bool asks = !m_hold.holding() && !m_hold.replaying() && button == Button::Primary;
        Composing composing = asks ? m_ops.composing() : Composing::No;
        PressVerdict verdict = m_hold.press(std::move(event), button, composing);
        if (verdict == PressVerdict::HoldAndCommit)
            await_commit();
        return verdict;
    }

    // A release, a move, or any other pointer event that must not overtake a
    // held press.
    PressVerdict follow(Event event) { return m_hold.follow(std::move(event)); }

    // The input method's "committed", after the engine has queued the word.
    void committed()
    {
        if (m_stage != Stage::AwaitingCommit)
            return;
        m_stage = Stage::RoundTrips;
        m_round_trips_left = kCommitRoundTrips;
        round_trip();
    }

private:
    enum class Stage { Idle, AwaitingCommit, RoundTrips };

    void await_commit()
    {
        ++m_hold_number;
        m_stage = Stage::AwaitingCommit;
        m_round_trips_left = 0;
        m_ops.start_timer(kCommitWait, [this, alive = std::weak_ptr<bool>(m_alive), hold = m_hold_number] {
            if (!alive.expired() && current(hold))
                replay();
        });
        m_ops.commit();
    }

    void round_trip()
    {
        m_ops.round_trip([this, alive = std::weak_ptr<bool>(m_alive), hold = m_hold_number] {
            // One from a hold that is over (the time ran out first), or this
            // object is gone.
            if (alive.expired() || !current(hold) || m_stage != Stage::RoundTrips)
                return;
            if (--m_round_trips_left > 0)
                round_trip();
            else
                replay();
        });
    }

    bool current(unsigned hold) const { return hold == m_hold_number && m_stage != Stage::Idle; }

    void replay()
    {
        m_ops.stop_timer();
        if (m_stage == Stage::RoundTrips && m_round_trips_left > 0)
            m_ops.cancel_round_trips();
        m_stage = Stage::Idle;
        m_round_trips_left = 0;
        std::vector<Event> events = m_hold.end_hold();
        // Handling an event may end the view, and this object with it: what
        // is left of the replay must not touch it then.
        std::weak_ptr<bool> alive = m_alive;
        auto deliver = m_ops.deliver;
        m_hold.set_replaying(true);
        for (auto& event : events) {
            deliver(std::move(event));
            if (alive.expired())
                return;
        }
        m_hold.set_replaying(false);
    }

    Operations m_ops;
    PressHold<Event> m_hold;
    Stage m_stage = Stage::Idle;
    int m_round_trips_left = 0;
    unsigned m_hold_number = 0; // which hold the timer and the round trips belong to
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tw::shell
