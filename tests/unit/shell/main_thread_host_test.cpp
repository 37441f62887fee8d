// The bridge host over a fake backend: a main thread of the test's own and
// windows that record what was asked of them. Commands come from the test's
// thread, as from the bridge's task pool.
#include "shell/main_thread_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tw::shell {
namespace {

// Upper bound for wait_for_held's polling, so a script that never arrives fails the test instead
// of hanging it.
constexpr auto kWait = std::chrono::seconds(10);

// A main thread: runs posted tasks in order until it is destroyed.
class FakeMainLoop {
public:
    // The thread starts in the member initializer. This works only because m_thread is declared
    // last, so the mutex, condition variable, queue and flag that loop() uses are already
    // constructed.
    FakeMainLoop()
        : m_thread([this] { loop(); })
    {
    }
    // Setting the flag under the lock before notifying keeps the loop from missing the wake-up.
    // The loop returns only on an empty queue, so tasks already posted still run before join
    // returns.
    ~FakeMainLoop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_ready.notify_all();
        m_thread.join();
    }

    void post(std::function<void()> task)
    {
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_ready.notify_all();
    }
    bool is_current() const { return std::this_thread::get_id() == m_thread.get_id(); }
    // Both closures capture this, so the loop has to outlive any host that holds these links.
    MainThread links()
    {
        return {
            [this](std::function<void()> task) { post(std::move(task)); }, [this] { return is_current(); }};
    }

    // Runs `task` on the main thread after everything posted before it, and
    // waits for it.
    template <class Task> auto call(Task task)
    {
        // The packaged_task is move-only, while std::function needs a copyable callable, hence the
        // shared_ptr. The caller blocks in get() until the loop has run the task, so call() must
        // not be used from the loop thread itself. An exception thrown by the task reaches the
        // caller through the future.
        auto packaged = std::make_shared<std::packaged_task<decltype(task())()>>(std::move(task));
        auto result = packaged->get_future();
        post([packaged] { (*packaged)(); });
        return result.get();
    }

private:
    void loop()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [&] { return m_stopping || !m_tasks.empty(); });
                if (m_tasks.empty())
                    return;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            // Runs outside the lock, so a task can post further tasks.
            task();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::thread m_thread;
};

// One window: what it was asked, and whether that was on the main thread.
// A window that holds scripts keeps their completions, as a web view does
// before its first page commits.
class FakeWindow final : public WindowOperations {
public:
    explicit FakeWindow(const FakeMainLoop& loop)
        : m_loop(loop)
    {
    }

    // A held completion stays uncalled until the test calls it or drops it. Otherwise the script
    // succeeds at once, and an empty completion is skipped.
    void evaluate_script(std::string script, Completion done) override
    {
        record("script " + script);
        if (hold_scripts)
            held.push_back(std::move(done));
        else if (done)
            done({});
    }
    Result<void> start_dragging() override
    {
        record("start_dragging");
        if (!pressed)
            return make_error("no mouse press to drag from");
        return {};
    }
    void toggle_maximize() override { record("toggle_maximize"); }
    void print() override { record("print"); }
    void set_zoom(double factor) override { record("set_zoom " + std::to_string(factor)); }

    std::vector<std::string> log;
    bool off_main_thread = false;
    bool hold_scripts = false;
    bool pressed = true;
    std::vector<Completion> held;

private:
    void record(std::string call)
    {
        // The flag is sticky: one call made off the loop thread keeps it true for the rest of the
        // test.
        off_main_thread |= !m_loop.is_current();
        log.push_back(std::move(call));
    }

    const FakeMainLoop& m_loop;
};

class FakeWindows final : public WindowFinder {
public:
    // Unknown labels give nullptr, which the commands report as not-found errors. The transparent
    // std::less<> lets a string_view be looked up without building a string.
    WindowOperations* find_window(std::string_view label) const override
    {
        auto it = open.find(label);
        return it == open.end() ? nullptr : it->second.get();
    }

    std::map<std::string, std::unique_ptr<FakeWindow>, std::less<>> open;
};

class MainThreadHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* label : {"main", "other"})
            m_windows.open.emplace(label, std::make_unique<FakeWindow>(m_loop));
        m_host = std::make_shared<MainThreadHost>(&m_windows, m_loop.links());
    }
    // Detaches on the main thread before the fixture's members are destroyed. Some tests have
    // already detached, so detach runs twice there.
    void TearDown() override
    {
        m_loop.call([this] { m_host->detach(); });
    }

    // The window's record, read on the main thread.
    std::vector<std::string> log(const std::string& label)
    {
        return m_loop.call([&] { return m_windows.open.at(label)->log; });
    }
    FakeWindow& window(const std::string& label) { return *m_windows.open.at(label); }

    // Waits until the window holds `count` script completions.
    void wait_for_held(const std::string& label, size_t count)
    {
        auto deadline = std::chrono::steady_clock::now() + kWait;
        while (m_loop.call([&] { return window(label).held.size(); }) < count) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the script never reached " << label;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    FakeMainLoop m_loop;
    FakeWindows m_windows; // main thread once the host exists
    std::shared_ptr<MainThreadHost> m_host;
};

std::string error_of(const Result<void>& result)
{
    return result.ok() ? "ok" : result.error().message;
}

// Each command runs from the test thread against "other" and must touch only that window. On an
// unknown label, window commands say window and web view commands say webview. set_zoom is
// recorded through std::to_string, hence 1.500000.
TEST_F(MainThreadHostTest, EachCommandActsOnTheNamedWindowOnTheMainThread)
{
    using Command = std::function<Result<void>(MainThreadHost&, std::string_view label)>;
    const struct {
        const char* name;
        Command command;
        const char* recorded;
        const char* missing; // the error when no window has the label
    } cases[] = {
        {"evaluate_script_checked",
            [](auto& host, auto label) { return host.evaluate_script_checked(label, "f()"); }, "script f()",
            "webview not found"},
        {"start_dragging", [](auto& host, auto label) { return host.start_dragging(label); },
            "start_dragging", "window not found"},
        {"toggle_maximize", [](auto& host, auto label) { return host.toggle_maximize(label); },
            "toggle_maximize", "window not found"},
        {"print", [](auto& host, auto label) { return host.print(label); }, "print", "webview not found"},
        {"set_zoom", [](auto& host, auto label) { return host.set_zoom(label, 1.5); }, "set_zoom 1.500000",
            "webview not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(c.command(*m_host, "other")), "ok");
        EXPECT_EQ(log("other"), std::vector<std::string> {c.recorded});
        EXPECT_TRUE(log("main").empty());
        EXPECT_EQ(error_of(c.command(*m_host, "closed")), c.missing);
        m_loop.call([&] { window("other").log.clear(); });
    }
    // Any window call made away from the loop thread would have set one of these flags.
    EXPECT_FALSE(
        m_loop.call([&] { return window("other").off_main_thread || window("main").off_main_thread; }));
}

TEST_F(MainThreadHostTest, TheWindowsRefusalIsTheCommandsError)
{
    m_loop.call([&] { window("main").pressed = false; });
    EXPECT_EQ(error_of(m_host->start_dragging("main")), "no mouse press to drag from");
}

TEST_F(MainThreadHostTest, HasWebviewAnswersForTheOpenWindows)
{
    // Runs on the loop thread. After detach, has_webview answers false even for a window that is
    // still open.
    m_loop.call([&] {
        EXPECT_TRUE(m_host->has_webview("main"));
        EXPECT_FALSE(m_host->has_webview("closed"));
        m_host->detach();
        EXPECT_FALSE(m_host->has_webview("main"));
    });
}

// A checked script waits for the engine's answer, which may come long after
// the main thread's task returned; the first answer counts.
TEST_F(MainThreadHostTest, ACheckedScriptWaitsForTheEnginesLaterAnswer)
{
    m_loop.call([&] { window("main").hold_scripts = true; });
    auto answer
        = std::async(std::launch::async, [&] { return m_host->evaluate_script_checked("main", "late()"); });
    wait_for_held("main", 1);
    // 20 ms without an answer shows that the caller is still waiting once the script has reached
    // the window.
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    m_loop.call([&] {
        // A copy of the held completion is called twice: the error becomes the result, and the
        // later success is ignored.
        auto done = window("main").held.front();
        done(make_error("SyntaxError"));
        done({});
    });
    EXPECT_EQ(error_of(answer.get()), "SyntaxError");
}

TEST_F(MainThreadHostTest, AScriptDroppedUnansweredIsAFailure)
{
    m_loop.call([&] { window("main").hold_scripts = true; });
    auto answer
        = std::async(std::launch::async, [&] { return m_host->evaluate_script_checked("main", "x"); });
    wait_for_held("main", 1);
    // The completion is destroyed without being called, and the waiting caller gets this error.
    m_loop.call([&] { window("main").held.clear(); }); // the web view closed
    EXPECT_EQ(error_of(answer.get()), "the web view closed before the script ran");
}

TEST_F(MainThreadHostTest, DetachReleasesWaitingCallersAndRefusesLaterOnes)
{
    m_loop.call([&] { window("main").hold_scripts = true; });
    auto answer
        = std::async(std::launch::async, [&] { return m_host->evaluate_script_checked("main", "x"); });
    wait_for_held("main", 1);
    // Detaching releases the blocked caller with the closing error, without any answer from the
    // window.
    m_loop.call([&] { m_host->detach(); });
    EXPECT_EQ(error_of(answer.get()), "the application is closing");
    // An answer after the end reaches nobody.
    m_loop.call([&] { window("main").held.front()({}); });

    // After detach, checked commands fail at once and an unchecked script is dropped, so the log
    // keeps only the script sent earlier.
    EXPECT_EQ(error_of(m_host->toggle_maximize("main")), "the application is closing");
    m_host->evaluate_script("main", "dropped()");
    EXPECT_EQ(log("main"), std::vector<std::string> {"script x"});
}

TEST_F(MainThreadHostTest, OnTheMainThreadACommandFailsInsteadOfWaitingForItself)
{
    // Called on the loop thread, where waiting would block the very thread that must run the
    // command.
    auto result = m_loop.call([&] { return m_host->toggle_maximize("main"); });
    EXPECT_EQ(error_of(result), "cannot wait for the main thread on the main thread");
    EXPECT_TRUE(log("main").empty());
}

TEST_F(MainThreadHostTest, UncheckedScriptsRunInOrderInTheirWebViewOnly)
{
    // Unchecked scripts are posted without waiting. log() below is posted after them and the loop
    // keeps order, so they have all run when it reads. The closed label is dropped without an
    // error.
    m_host->evaluate_script("main", "1");
    m_host->evaluate_script("other", "2");
    m_host->evaluate_script("closed", "3");
    m_host->evaluate_script("main", "4");
    EXPECT_EQ(log("main"), (std::vector<std::string> {"script 1", "script 4"}));
    EXPECT_EQ(log("other"), std::vector<std::string> {"script 2"});
}

// A task posted by a host that is gone before the main thread runs it does
// nothing (and touches nothing of the host).
TEST_F(MainThreadHostTest, AScriptPostedByAHostGoneSinceIsDropped)
{
    std::promise<void> release;
    // Blocks the loop, so the new host's task stays queued until after the host is destroyed.
    m_loop.post([blocked = release.get_future().share()] { blocked.wait(); });
    auto host = std::make_shared<MainThreadHost>(&m_windows, m_loop.links());
    host->evaluate_script("main", "orphan()");
    host.reset();
    release.set_value();
    EXPECT_TRUE(log("main").empty());
}

} // namespace
} // namespace tw::shell
