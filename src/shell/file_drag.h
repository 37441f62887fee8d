#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/web_view_handlers.h"

namespace tw::shell {

// What the web view's backend does after one drag event, in this order:
// the reports, then the answers to the drag source, then the replay.
struct DragStep {
    enum class Finish { No, Accepted, Refused };

    // The shell handles the event: the engine does not see it.
    bool take = false;
    // Ask the drag's source for its URI list, at `time`.
    bool request_data = false;
    // Answer the drag's latest move: a copy, at `time`.
    bool status_copy = false;
    // Finish the drop, at `time`.
    Finish finish = Finish::No;
    // Send the drag's latest move (`x`, `y`, `time`) again, now for the engine.
    bool replay_motion = false;
    // Call leave_settled() once the events queued now have been handled.
    bool settle_later = false;
    int x = 0;
    int y = 0;
    uint32_t time = 0;
    // The backend fills in each report's scale.
    std::vector<DragReport> reports;
};

// Who owns the drag over a web view. A drag that carries files from another
// program is the shell's; every other drag is the page's and the engine
// handles it as in a plain web view. Which one a drag is shows only in its
// data, so the first move of a drag that offers a URI list asks for the list
// before anything else sees the drag.
class FileDragTracker {
public:
    // `drag` identifies the drag; it is compared, never followed.
    // `from_page`: the page started the drag itself.
    DragStep motion(const void* drag, int x, int y, uint32_t time, bool from_page, bool offers_uri_list);
    DragStep leave(const void* drag);
    // The toolkit also "leaves" right before a drop; a leave counts only if
    // no drop follows at once, which the backend tells by calling this once
    // the events queued with the leave have been handled.
    DragStep leave_settled();
    DragStep drop(const void* drag, int x, int y, uint32_t time);
    // Whether a URI list that arrived for `drag` is the one the shell asked
    // for (otherwise the engine asked for it).
    bool awaits_data(const void* drag) const;
    // The local files in the list the shell asked for.
    DragStep data(std::vector<std::string> paths);

private:
    enum class Owner { None, Deciding, Shell, Page };
    enum class Awaits { Nothing, Enter, Drop };
    struct State {
        const void* drag = nullptr;
        Owner owner = Owner::None;
        Awaits awaits = Awaits::Nothing;
        bool leave_pending = false;
        int x = 0;
        int y = 0;
        uint32_t time = 0;
    };

    State m_state;
};

} // namespace tw::shell
