#include "shell/file_drag.h"

#include <utility>

namespace tw::shell {
namespace {

DragReport report(DragReport::Kind kind, std::vector<std::string> paths, int x, int y)
{
    return DragReport {kind, std::move(paths), x, y};
}

} // namespace

DragStep FileDragTracker::motion(
    const void* drag, int x, int y, uint32_t time, bool from_page, bool offers_uri_list)
{
    DragStep step;
    auto& state = m_state;
    if (drag != state.drag || state.owner == Owner::None) {
        // A new drag, or one that came back after leaving. A drag the page
        // started itself is the page's, whatever it carries; so is one that
        // offers no URI list, which cannot carry files.
        state = State {drag};
        state.owner = from_page || !offers_uri_list ? Owner::Page : Owner::Deciding;
        if (state.owner == Owner::Deciding) {
            state.awaits = Awaits::Enter;
            step.request_data = true;
            step.time = time;
        }
    }
    state.leave_pending = false;
    switch (state.owner) {
    case Owner::Page:
    case Owner::None:
        break;
    case Owner::Deciding:
        // The answer to this move waits for the data.
        state.x = x;
        state.y = y;
        state.time = time;
        step.take = true;
        break;
    case Owner::Shell:
        state.x = x;
        state.y = y;
        step.reports.push_back(report(DragReport::Kind::Over, {}, x, y));
        step.status_copy = true;
        step.time = time;
        step.take = true;
        break;
    }
    return step;
}

DragStep FileDragTracker::leave(const void* drag)
{
    DragStep step;
    if (drag != m_state.drag || m_state.owner == Owner::None)
        return step;
    m_state.leave_pending = true;
    step.settle_later = true;
    step.take = m_state.owner != Owner::Page;
    return step;
}

DragStep FileDragTracker::leave_settled()
{
    DragStep step;
    if (!m_state.leave_pending)
        return step;
    bool was_shells = m_state.owner == Owner::Shell;
    m_state = State {};
    if (was_shells)
        step.reports.push_back(report(DragReport::Kind::Leave, {}, 0, 0));
    return step;
}

DragStep FileDragTracker::drop(const void* drag, int x, int y, uint32_t time)
{
    DragStep step;
    auto& state = m_state;
    if (drag != state.drag || state.owner == Owner::Page || state.owner == Owner::None)
        return step;
    state.leave_pending = false;
    state.x = x;
    state.y = y;
    state.time = time;
    // Still deciding: the data on its way settles the drop too.
    state.awaits = Awaits::Drop;
    if (state.owner == Owner::Shell) {
        step.request_data = true;
        step.time = time;
    }
    step.take = true;
    return step;
}

bool FileDragTracker::awaits_data(const void* drag) const
{
    return drag == m_state.drag && m_state.awaits != Awaits::Nothing && m_state.owner != Owner::Page;
}

DragStep FileDragTracker::data(std::vector<std::string> paths)
{
    DragStep step;
    auto& state = m_state;
    step.take = true;
    step.time = state.time;
    Awaits awaited = std::exchange(state.awaits, Awaits::Nothing);
    if (state.owner == Owner::Deciding) {
        if (paths.empty()) {
            // No file in it: the page's after all. The engine now sees the
            // drag's latest move as its first.
            state.owner = Owner::Page;
            if (awaited == Awaits::Drop) {
                // Dropped before the data came: too late for the page to
                // be asked about it, so nothing is dropped.
                step.finish = DragStep::Finish::Refused;
                state = State {};
                return step;
            }
            step.replay_motion = true;
            step.x = state.x;
            step.y = state.y;
            return step;
        }
        state.owner = Owner::Shell;
        step.reports.push_back(report(DragReport::Kind::Enter, paths, state.x, state.y));
        if (awaited == Awaits::Enter)
            step.status_copy = true;
    }
    if (awaited == Awaits::Drop) {
        step.reports.push_back(report(DragReport::Kind::Drop, std::move(paths), state.x, state.y));
        step.finish = DragStep::Finish::Accepted;
        state = State {};
    }
    return step;
}

} // namespace tw::shell
