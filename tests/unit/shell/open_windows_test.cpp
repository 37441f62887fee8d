// The lifetime of a backend's windows, against fake windows and a main loop
// whose turns the test makes.
#include "shell/open_windows.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tw::shell {
namespace {

using Log = std::vector<std::string>;

class FakeWindow {
public:
    FakeWindow(std::string label, Log& log)
        : m_label(std::move(label))
        , m_log(log)
    {
    }
    ~FakeWindow() { m_log.push_back("released " + m_label); }
    FakeWindow(const FakeWindow&) = delete;
    FakeWindow& operator=(const FakeWindow&) = delete;

    void present() { m_log.push_back("present " + m_label); }

private:
    std::string m_label;
    Log& m_log;
};

class OpenWindowsTest : public ::testing::Test {
protected:
    OpenWindowsTest()
        : m_windows(std::make_unique<OpenWindows<FakeWindow>>(OpenWindows<FakeWindow>::Hooks {
            [this](std::function<void()> task) { m_posted.push_back(std::move(task)); },
            [this](const std::string& label) { m_log.push_back("closed " + label); },
            [this] { m_log.push_back("quit"); }}))
    {
    }

    void open(const std::string& label)
    {
        m_windows->emplace(label, std::make_unique<FakeWindow>(label, m_log));
    }
    // One turn of the main loop.
    void turn()
    {
        auto tasks = std::exchange(m_posted, {});
        for (auto& task : tasks)
            task();
    }
    Log take_log() { return std::exchange(m_log, {}); }

    Log m_log;
    std::vector<std::function<void()>> m_posted;
    std::unique_ptr<OpenWindows<FakeWindow>> m_windows;
};

TEST_F(OpenWindowsTest, ADestroyedWindowIsGoneAtOnceAndReleasedOnALaterTurn)
{
    open("main");
    open("other");
    m_windows->destroyed("main");
    EXPECT_EQ(m_windows->find("main"), nullptr);
    EXPECT_NE(m_windows->find("other"), nullptr);
    // Still inside its destroy signal: the object must outlive it.
    EXPECT_EQ(take_log(), Log {"closed main"});
    turn();
    EXPECT_EQ(take_log(), Log {"released main"});
}

TEST_F(OpenWindowsTest, TheLastWindowGoneEndsTheProgramOnce)
{
    open("main");
    open("other");
    m_windows->destroyed("other");
    m_windows->destroyed("main");
    m_windows->destroyed("main");
    m_windows->destroyed("never-open");
    EXPECT_EQ(take_log(), (Log {"closed other", "closed main", "quit"}));
    turn();
    EXPECT_EQ(take_log(), (Log {"released other", "released main"}));
}

TEST_F(OpenWindowsTest, ASecondLaunchPresentsTheFirstWindowByLabel)
{
    m_windows->another_copy_started(); // none open yet: nothing to present
    open("zeta");
    open("alpha");
    m_windows->another_copy_started();
    m_windows->destroyed("alpha");
    m_windows->another_copy_started();
    EXPECT_EQ(take_log(), (Log {"present alpha", "closed alpha", "present zeta"}));
}

// The program ends before the loop turns again: the closed window goes with
// the rest, and the turn that comes later finds nothing to release.
TEST_F(OpenWindowsTest, WindowsGoWithTheSetWhenTheLoopDoesNotTurnAgain)
{
    open("main");
    open("other");
    m_windows->destroyed("main");
    take_log();
    m_windows.reset();
    EXPECT_EQ(take_log(), (Log {"released other", "released main"}));
    turn();
    EXPECT_TRUE(m_log.empty());
}

} // namespace
} // namespace tw::shell
