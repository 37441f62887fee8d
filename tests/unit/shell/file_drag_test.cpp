/*
 * Drives FileDragTracker with scripted backend events and compares the step it returns for each
 * event, written as words, with the expected one. The shell takes a drag when it does not come
 * from the page, offers a URI list and that list yields local paths. The tracker first asks for
 * the list. It then either reports enter, over and drop with the paths, or hands the drag back to
 * the engine with a replay of the latest move. Leaves are reported only after they settle, and
 * drag identities keep the events of another drag apart.
 */
#include "shell/file_drag.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw::shell {
namespace {

// One event of a drag, as the backend hands it over.
struct Event {
    // Settled stands for the tracker's leave_settled call, and Data for the arrival of the URI
    // list the shell asked for.
    enum Kind { Motion, Leave, Settled, Drop, Data } kind;
    int drag = 1; // which drag: a fake identity
    int x = 0;
    int y = 0;
    uint32_t time = 0;
    bool from_page = false;
    // False models a drag that carries only text, HTML or images, which the tracker never asks
    // about.
    bool offers_uri_list = true;
    std::vector<std::string> paths; // Data: the local files in the list
};

// The braces follow Event's member order, so reordering a field would silently swap values.
Event motion(int x, int y, uint32_t time, bool offers_uri_list = true, bool from_page = false, int drag = 1)
{
    return {Event::Motion, drag, x, y, time, from_page, offers_uri_list, {}};
}
Event leave(int drag = 1)
{
    return {Event::Leave, drag, 0, 0, 0, false, true, {}};
}
Event settled()
{
    return {Event::Settled, 1, 0, 0, 0, false, true, {}};
}
Event drop(int x, int y, uint32_t time, int drag = 1)
{
    return {Event::Drop, drag, x, y, time, false, true, {}};
}
Event data(std::vector<std::string> paths)
{
    return {Event::Data, 1, 0, 0, 0, false, true, std::move(paths)};
}

// The trailing return covers values outside the enumeration, which a switch over all four kinds
// leaves unhandled.
const char* kind_name(DragReport::Kind kind)
{
    switch (kind) {
    case DragReport::Kind::Enter:
        return "enter";
    case DragReport::Kind::Over:
        return "over";
    case DragReport::Kind::Drop:
        return "drop";
    case DragReport::Kind::Leave:
        return "leave";
    }
    return "?";
}

// A step in words, in the order the backend carries it out; "engine" when
// the shell leaves the event to the engine and does nothing else.
std::string describe(const DragStep& step)
{
    std::string out;
    auto add = [&](const std::string& word) { out += (out.empty() ? "" : " ") + word; };
    // Every description starts with take or engine, so a step with no reports or actions still
    // reads "engine".
    add(step.take ? "take" : "engine");
    for (const auto& report : step.reports) {
        std::string paths;
        for (const auto& path : report.paths)
            paths += (paths.empty() ? "" : ",") + path;
        // Paths are joined by commas, so an enter with /a and /b at 10,20 reads
        // "enter[/a,/b]@10,20".
        add(std::string(kind_name(report.kind)) + "[" + paths + "]@" + std::to_string(report.x) + ","
            + std::to_string(report.y));
    }
    if (step.request_data)
        add("ask@" + std::to_string(step.time));
    if (step.status_copy)
        add("copy@" + std::to_string(step.time));
    if (step.finish != DragStep::Finish::No)
        add(std::string(step.finish == DragStep::Finish::Accepted ? "ok" : "refused") + "@"
            + std::to_string(step.time));
    // Only the replay carries the step's position, because it re-sends the latest move to the
    // engine.
    if (step.replay_motion)
        add("replay@" + std::to_string(step.x) + "," + std::to_string(step.y) + ","
            + std::to_string(step.time));
    if (step.settle_later)
        add("settle");
    return out;
}

// Maps drag numbers 0 to 3 to distinct addresses inside one static array. This gives the tracker
// stable, opaque pointers to compare; only the addresses are used, never the contents.
const void* identity(int drag)
{
    static const char drags[4] = {};
    return &drags[drag];
}

std::string feed(FileDragTracker& tracker, const Event& event)
{
    switch (event.kind) {
    case Event::Motion:
        return describe(tracker.motion(
            identity(event.drag), event.x, event.y, event.time, event.from_page, event.offers_uri_list));
    case Event::Leave:
        return describe(tracker.leave(identity(event.drag)));
    case Event::Settled:
        return describe(tracker.leave_settled());
    case Event::Drop:
        return describe(tracker.drop(identity(event.drag), event.x, event.y, event.time));
    case Event::Data:
        // The backend passes on only the data the shell asked for.
        if (!tracker.awaits_data(identity(event.drag)))
            return "not asked";
        // The tracker receives only the paths, because which drag the data belongs to was already
        // checked by awaits_data above.
        return describe(tracker.data(event.paths));
    }
    return "?";
}

struct Step {
    Event event;
    std::string expected;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

TEST(FileDragTracker, WhoTakesADrag)
{
    // Reading the first case: the first move is taken, and the list is requested at its time, 100.
    // When the paths arrive, the enter is reported at that move's 10,20 with a copy status. A drop
    // asks for the list again, and its data produces the drop report and the accepted finish. A
    // later move of drag 2 starts over with a new request.
    const Case cases[] = {
        {"files from another program are the shell's: no engine event, a copy, the files dropped",
            {{motion(10, 20, 100), "take ask@100"}, {data({"/a", "/b"}), "take enter[/a,/b]@10,20 copy@100"},
                {motion(11, 21, 110), "take over[]@11,21 copy@110"}, {drop(12, 22, 120), "take ask@120"},
                {data({"/a", "/b"}), "take drop[/a,/b]@12,22 ok@120"},
                {motion(1, 1, 130, true, false, 2), "take ask@130"}}},
        // The backend keeps only the file: URIs of this machine; these are the paths left.
        {"files and other data together are the shell's, with only the files",
            {{motion(5, 5, 1), "take ask@1"},
                {data({"/home/u/a.txt"}), "take enter[/home/u/a.txt]@5,5 copy@1"},
                {drop(6, 6, 2), "take ask@2"},
                {data({"/home/u/a.txt"}), "take drop[/home/u/a.txt]@6,6 ok@2"}}},
        {"file: URIs of another host leave no path: the page's, the engine sees the latest move first",
            {{motion(5, 5, 1), "take ask@1"}, {motion(7, 8, 2), "take"}, {data({}), "take replay@7,8,2"},
                {motion(7, 8, 2), "engine"}, {drop(9, 9, 3), "engine"}, {data({}), "not asked"}}},
        {"a URI list without files is the page's",
            {{motion(5, 5, 1), "take ask@1"}, {data({}), "take replay@5,5,1"}, {motion(6, 6, 2), "engine"},
                {leave(), "engine settle"}, {settled(), "engine"}}},
        {"text, HTML, images from another program are the page's, never asked for",
            {{motion(5, 5, 1, false), "engine"}, {motion(6, 6, 2, false), "engine"},
                {drop(6, 6, 3), "engine"}, {data({"/a"}), "not asked"}}},
        {"a drag the page started is the page's, whatever it carries",
            {{motion(5, 5, 1, true, true), "engine"}, {drop(6, 6, 2), "engine"},
                {data({"/a"}), "not asked"}}},
        {"a drop before the list arrives, with files: entered and dropped at once",
            {{motion(5, 5, 1), "take ask@1"}, {drop(6, 7, 2), "take"},
                {data({"/a"}), "take enter[/a]@6,7 drop[/a]@6,7 ok@2"}, {data({"/a"}), "not asked"}}},
        {"a drop before the list arrives, without files: refused, the page never asked",
            {{motion(5, 5, 1), "take ask@1"}, {drop(6, 7, 2), "take"}, {data({}), "take refused@2"},
                {motion(8, 8, 3), "take ask@3"}}},
        {"a leave right before a drop is no leave",
            {{motion(5, 5, 1), "take ask@1"}, {data({"/a"}), "take enter[/a]@5,5 copy@1"},
                {leave(), "take settle"}, {drop(6, 6, 2), "take ask@2"}, {settled(), "engine"},
                {data({"/a"}), "take drop[/a]@6,6 ok@2"}}},
        {"a shell drag that leaves is reported once it has settled; coming back asks again",
            {{motion(5, 5, 1), "take ask@1"}, {data({"/a"}), "take enter[/a]@5,5 copy@1"},
                {leave(), "take settle"}, {settled(), "engine leave[]@0,0"}, {settled(), "engine"},
                {motion(5, 5, 4), "take ask@4"}}},
        {"a leave while deciding is not reported, and the late list is the engine's",
            {{motion(5, 5, 1), "take ask@1"}, {leave(), "take settle"}, {settled(), "engine"},
                {data({"/a"}), "not asked"}}},
        {"a move right after a leave keeps the drag",
            {{motion(5, 5, 1), "take ask@1"}, {data({"/a"}), "take enter[/a]@5,5 copy@1"},
                {leave(), "take settle"}, {motion(6, 6, 2), "take over[]@6,6 copy@2"},
                {settled(), "engine"}}},
        {"events of another drag are not this one's",
            {{motion(5, 5, 1), "take ask@1"}, {data({"/a"}), "take enter[/a]@5,5 copy@1"},
                {leave(2), "engine"}, {drop(6, 6, 2, 2), "engine"},
                {motion(7, 7, 3), "take over[]@7,7 copy@3"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tracker per case, so no state from one sequence leaks into the next.
        FileDragTracker tracker;
        for (size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(feed(tracker, c.steps[i].event), c.steps[i].expected) << "event " << i;
    }
}

} // namespace
} // namespace tw::shell
