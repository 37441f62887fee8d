#pragma once

#include <deque>
#include <utility>
#include <vector>

// An input method commits the word being composed when a click ends the
// composition, but it answers later than the click moves the focus: the word
// then lands in whatever the click focused. So while a word is open, a
// primary-button press waits until the input method has committed the word
// (or has had its time to), and then reaches the view with everything that
// came after it, in order.
namespace tw::shell {

enum class PressVerdict {
    Pass, // the view gets it now
    Hold, // kept for later
    HoldAndCommit, // kept; the caller asks the input method to commit and starts the wait
};

enum class Button { Primary, Other };
enum class Composing { No, Yes };

template <class Event> class PressHold {
public:
    PressVerdict press(Event event, Button button, Composing composing)
    {
        if (m_replaying)
            return PressVerdict::Pass;
        if (!m_held.empty()) {
            m_held.push_back(std::move(event));
            return PressVerdict::Hold;
        }
        if (button != Button::Primary || composing == Composing::No)
            return PressVerdict::Pass;
        m_held.push_back(std::move(event));
        return PressVerdict::HoldAndCommit;
    }

    // A release, or any pointer event that must not overtake a held press.
    PressVerdict follow(Event event)
    {
        if (m_replaying || m_held.empty())
            return PressVerdict::Pass;
        m_held.push_back(std::move(event));
        return PressVerdict::Hold;
    }

    bool holding() const { return !m_held.empty(); }

    // The wait is over (the word committed, or the time is up): the held
    // events, oldest first. Whatever arrives while the caller replays them
    // (set_replaying) passes, so a composition still open cannot hold them a
    // second time.
    std::vector<Event> end_hold()
    {
        std::vector<Event> events;
        events.reserve(m_held.size());
        for (auto& event : m_held)
            events.push_back(std::move(event));
        m_held.clear();
        return events;
    }

    // Set while the caller replays what end_hold() returned.
    void set_replaying(bool replaying) { m_replaying = replaying; }
    bool replaying() const { return m_replaying; }

private:
    std::deque<Event> m_held;
    bool m_replaying = false;
};

} // namespace tw::shell
