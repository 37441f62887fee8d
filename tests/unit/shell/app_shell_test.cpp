// The toolkit-free half of a backend against a fake toolkit: a loop of the
// test's own and windows that record what is asked of them.
#include "shell/app_shell.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shell/built_in_config.h"
#include "support/url.h"

namespace tw::shell {
namespace {

using Log = std::vector<std::string>;
using menu::ItemKind;

// Records each call as "label: what" in a log it shares with the shell. The destructor logs
// "released", so the log shows when the shell lets a window go. Calls that the tests never check
// do nothing.
class FakeWindow final : public NativeWindow {
public:
    FakeWindow(std::string label, Log& log)
        : m_label(std::move(label))
        , m_log(log)
    {
    }
    ~FakeWindow() override { say("released"); }

    void evaluate_script(std::string, Completion) override { }
    Result<void> start_dragging() override { return {}; }
    void toggle_maximize() override { say("toggle_maximize"); }
    void print() override { }
    void set_zoom(double) override { }
    void load(const std::string& url) override { say("load " + url); }
    void present() override { say("present"); }
    void close() override { say("close"); }
    void edit(EditCommand command) override
    {
        // The array is indexed by the command's enum value, so the names must stay in the enum's
        // declared order.
        static constexpr const char* kNames[] = {"undo", "redo", "cut", "copy", "paste", "select all"};
        say(std::string("edit ") + kNames[static_cast<int>(command)]);
    }
    void show_about(const menu::AboutData& about) override { say("about " + about.application_name); }
    void minimize() override { say("minimize"); }
    void toggle_fullscreen() override { say("toggle_fullscreen"); }

private:
    void say(const std::string& what) { m_log.push_back(m_label + ": " + what); }

    std::string m_label;
    Log& m_log;
};

// A backend whose loop runs the posted tasks in order until it is stopped or
// has nothing left to do.
class FakeShell final : public AppShell {
public:
    // Posting a task appends it to m_tasks, and the second function reports every caller as being
    // on the main thread, so all work runs through the queue of run_loop.
    explicit FakeShell(std::set<std::string> refused = {})
        : AppShell(MainThread {
            [this](std::function<void()> task) { m_tasks.push_back(std::move(task)); }, [] { return true; }})
        , m_refused(std::move(refused))
    {
    }

    // Starts the core with the given config and fixed strings. A failure shows up as a test
    // failure, and the shell is returned either way.
    static std::unique_ptr<FakeShell> started(BuiltInConfig config, std::set<std::string> refused = {})
    {
        auto shell = std::make_unique<FakeShell>(std::move(refused));
        auto core = shell->start_core(
            CoreInputs {std::make_shared<const BuiltInConfig>(std::move(config)), "Hh4k.e-y0123456789Ab", ""},
            {});
        EXPECT_TRUE(core.ok()) << (core.ok() ? "" : core.error().message);
        return shell;
    }

    // Both look up hooks by label with at(), which throws for a label that no window was made for.
    // Hooks stay after a destroy, so a gone window can still be chosen in.
    void choose(const std::string& label, const menu::MenuItem& item) { m_hooks.at(label).menu_item(item); }
    void destroy(const std::string& label) { m_hooks.at(label).destroyed(); }
    Log take_log() { return std::exchange(m_log, {}); }
    bool loop_ran_dry() const { return m_ran_dry; }

private:
    // Runs posted tasks first in, first out, including tasks posted while it runs. It returns once
    // a task has called stop_loop, or when the queue empties, which it notes in m_ran_dry.
    void run_loop() override
    {
        m_stopped = false;
        while (!m_stopped) {
            if (m_tasks.empty()) {
                m_ran_dry = true;
                return;
            }
            // The task is taken off the queue before it runs, so any tasks it posts land behind
            // the others, and a stop it requests ends the loop right after it.
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            task();
        }
    }
    void stop_loop() override
    {
        m_log.push_back("loop stopped");
        m_stopped = true;
    }
    Result<std::unique_ptr<NativeWindow>> make_window(
        const config::WindowSpec& definition, WindowWiring wiring, WindowHooks hooks) override
    {
        // A refused label fails before anything is logged or any hooks are kept, so it leaves no
        // "made" line.
        if (m_refused.contains(definition.label))
            return make_error("no window for " + definition.label);
        m_log.push_back("made " + definition.label + " for " + wiring.start_url);
        // Hooks are kept per label; making a window again under the same label replaces them.
        m_hooks[definition.label] = std::move(hooks);
        return std::unique_ptr<NativeWindow>(std::make_unique<FakeWindow>(definition.label, m_log));
    }

    std::set<std::string> m_refused;
    std::deque<std::function<void()>> m_tasks;
    std::map<std::string, WindowHooks> m_hooks;
    Log m_log;
    bool m_stopped = false;
    bool m_ran_dry = false;
};

config::WindowSpec window(std::string label, const char* address)
{
    config::WindowSpec definition;
    definition.label = std::move(label);
    definition.url = config::ExternalUrl {*Url::parse(address)};
    return definition;
}

// Starts from the built-in config and replaces its window list with main, then other; the tests
// build windows in this order.
BuiltInConfig two_windows()
{
    auto built = build_builtin_config();
    EXPECT_TRUE(built.ok());
    BuiltInConfig config = std::move(built.value());
    config.settings.app.windows
        = {window("main", "https://tidewell.example/"), window("other", "https://tidewell.example/other")};
    return config;
}

menu::MenuItem item(ItemKind kind)
{
    menu::MenuItem made;
    made.kind = kind;
    if (kind == ItemKind::About)
        made.about = menu::AboutData {"Tidewell", "1.0", std::nullopt, std::nullopt};
    return made;
}

TEST(AppShell, BuildsEachWindowThenLoadsItAndEndsWithTheLastWindow)
{
    auto shell = FakeShell::started(two_windows());
    Log during;
    int status = shell->run([&] {
        ASSERT_TRUE(shell->build_windows().ok());
        // Each window is found by its label before its first page loads.
        EXPECT_NE(shell->find_window("main"), nullptr);
        EXPECT_EQ(shell->find_window("third"), nullptr);
        during = shell->take_log();
        // A second launch brings the first window forward.
        shell->another_copy_started();
        // Destroying the last window, main, stops the loop, which logs "loop stopped". The present
        // asked for by the second launch shows in the later log, after take_log.
        shell->destroy("other");
        // The window is gone from lookup at once, though the object itself is only released later.
        EXPECT_EQ(shell->find_window("other"), nullptr);
        shell->destroy("main");
    });
    EXPECT_EQ(during,
        (Log {"made main for https://tidewell.example/", "main: load https://tidewell.example/",
            "made other for https://tidewell.example/other", "other: load https://tidewell.example/other"}));
    // Destroyed windows are let go on a later turn of the loop; here the loop
    // stopped first, and the end of the run lets them go.
    EXPECT_EQ(
        shell->take_log(), (Log {"main: present", "loop stopped", "other: released", "main: released"}));
    EXPECT_EQ(status, 0);
}

// A refused label makes make_window fail, and failing_step makes the extra step fail for that
// label. Building stops at the first failure and passes its message through; windows made before
// it stay. In the third row the step runs before other is made, so other never appears.
TEST(AppShell, WindowsThatCannotBeBuiltStopTheStart)
{
    struct Case {
        const char* name;
        std::set<std::string> refused;
        std::optional<std::string> failing_step; // the label the extra step refuses
        std::string error;
        Log made;
    };
    const Case cases[] = {
        {"the first window refused", {"main"}, std::nullopt, "no window for main", {}},
        {"the second window refused", {"other"}, std::nullopt, "no window for other",
            {"made main for https://tidewell.example/", "main: load https://tidewell.example/"}},
        {"the step before the second fails", {}, "other", "step refused other",
            {"made main for https://tidewell.example/", "main: load https://tidewell.example/"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto shell = FakeShell::started(two_windows(), row.refused);
        WindowStep step = [&row](const config::WindowSpec& definition) -> Result<void> {
            // An empty optional never equals a label, so in the first two rows the step passes
            // every window.
            if (row.failing_step == definition.label)
                return make_error("step refused " + definition.label);
            return {};
        };
        int status = shell->run([&] {
            auto built = shell->build_windows(step);
            ASSERT_FALSE(built.ok());
            EXPECT_EQ(built.error().message, row.error);
            EXPECT_EQ(shell->take_log(), row.made);
            // quit ends the loop and sets the status that run returns, 101 here.
            shell->quit(101);
        });
        EXPECT_EQ(status, 101);
    }
}

// Each item is chosen in other and must act on other, not on main. Quit stops the loop wherever it
// is chosen, and the system's own items do nothing here.
TEST(AppShell, EachMenuItemActsOnTheWindowItWasChosenIn)
{
    struct Case {
        ItemKind kind;
        Log heard; // from the window "other", where the item is chosen
    };
    const Case cases[] = {
        {ItemKind::Undo, {"other: edit undo"}},
        {ItemKind::Redo, {"other: edit redo"}},
        {ItemKind::Cut, {"other: edit cut"}},
        {ItemKind::Copy, {"other: edit copy"}},
        {ItemKind::Paste, {"other: edit paste"}},
        {ItemKind::SelectAll, {"other: edit select all"}},
        {ItemKind::About, {"other: about Tidewell"}},
        {ItemKind::CloseWindow, {"other: close"}},
        {ItemKind::Minimize, {"other: minimize"}},
        {ItemKind::Zoom, {"other: toggle_maximize"}},
        {ItemKind::FullScreen, {"other: toggle_fullscreen"}},
        {ItemKind::Quit, {"loop stopped"}},
        // The system's own items: whoever has them binds them itself.
        {ItemKind::Services, {}},
        {ItemKind::Hide, {}},
        {ItemKind::HideOthers, {}},
        {ItemKind::ShowAll, {}},
        {ItemKind::BringAllToFront, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(static_cast<int>(row.kind));
        auto shell = FakeShell::started(two_windows());
        shell->run([&] {
            ASSERT_TRUE(shell->build_windows().ok());
            shell->take_log();
            shell->choose("other", item(row.kind));
            EXPECT_EQ(shell->take_log(), row.heard);
            shell->quit(0);
        });
    }
}

// Once other is gone, its window items do nothing, and an About item without data does nothing
// even in main, which is still alive. Quit still stops the loop.
TEST(AppShell, MenuItemsOfAGoneWindowDoNothingButQuit)
{
    auto shell = FakeShell::started(two_windows());
    shell->run([&] {
        ASSERT_TRUE(shell->build_windows().ok());
        shell->destroy("other");
        shell->take_log();
        menu::MenuItem about = item(ItemKind::About);
        about.about.reset(); // an About item without its data shows nothing either
        for (const auto& chosen : {item(ItemKind::CloseWindow), item(ItemKind::Copy), about})
            shell->choose("other", chosen);
        shell->choose("main", about);
        EXPECT_EQ(shell->take_log(), Log {});
        shell->choose("other", item(ItemKind::Quit));
        EXPECT_EQ(shell->take_log(), Log {"loop stopped"});
    });
    // False shows that the loop ended through the stop, not by running out of tasks.
    EXPECT_FALSE(shell->loop_ran_dry());
}

} // namespace
} // namespace tw::shell
