/*
 * Tests ScriptQueue, which holds evaluated scripts until the first commit and then hands each one,
 * with its completion, to a runner in the order it was queued. FakeEngine's runner records each
 * script and keeps each completion, so a test can answer completions later and out of order. The
 * tests check four things: scripts wait before committed() and run at once after it, and later
 * commits run nothing again. An absent completion reaches the runner still absent. A script queued
 * from inside the runner while held scripts drain is neither lost nor put after the rest.
 */
#include "shell/script_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw::shell {
namespace {

// An engine that records what it was handed and keeps the completions, so a
// test can answer them.
struct FakeEngine {
    std::vector<std::string> ran;
    std::vector<ScriptQueue::Done> completions;

    ScriptQueue::Run runner()
    {
        // The lambda captures this, so the FakeEngine must outlive every call the queue makes to
        // the runner.
        return [this](std::string script, ScriptQueue::Done done) {
            ran.push_back(std::move(script));
            completions.push_back(std::move(done));
        };
    }
};

TEST(ScriptQueue, HoldsScriptsUntilTheFirstCommitThenRunsThemInOrder)
{
    FakeEngine engine;
    ScriptQueue queue(engine.runner());
    queue.evaluate("a");
    queue.evaluate("b");
    EXPECT_TRUE(engine.ran.empty());
    EXPECT_FALSE(queue.has_committed());

    queue.committed();
    EXPECT_TRUE(queue.has_committed());
    EXPECT_EQ(engine.ran, (std::vector<std::string> {"a", "b"}));

    queue.evaluate("c");
    EXPECT_EQ(engine.ran, (std::vector<std::string> {"a", "b", "c"}));

    // A later commit is a new document, not a reason to run anything again.
    queue.committed();
    EXPECT_EQ(engine.ran.size(), 3u);
}

TEST(ScriptQueue, HeldCompletionsTravelWithTheirScripts)
{
    FakeEngine engine;
    ScriptQueue queue(engine.runner());
    std::vector<std::string> answered;
    queue.evaluate(
        "first", [&](Result<void> result) { answered.push_back(result ? "first ok" : "first failed"); });
    queue.evaluate("no completion");
    queue.evaluate("second", [&](Result<void> result) {
        answered.push_back(result ? "second ok" : "second failed: " + result.error().message);
    });
    queue.committed();

    ASSERT_EQ(engine.completions.size(), 3u);
    // The script queued without a completion reaches the runner with an empty Done.
    EXPECT_FALSE(engine.completions[1]);
    engine.completions[2](make_error("syntax"));
    // Completions are answered in reverse order, and each callback still sees its own result.
    engine.completions[0](Result<void> {});
    EXPECT_EQ(answered, (std::vector<std::string> {"second failed: syntax", "first ok"}));
}

TEST(ScriptQueue, AScriptQueuedWhileTheHeldOnesRunIsNotLost)
{
    std::vector<std::string> ran;
    // The pointer is set after construction because the runner needs the queue that owns it; it is
    // only read once committed() starts running scripts.
    ScriptQueue* queue_ptr = nullptr;
    ScriptQueue queue([&](std::string script, ScriptQueue::Done) {
        ran.push_back(script);
        if (script == "a")
            queue_ptr->evaluate("from a");
    });
    queue_ptr = &queue;
    queue.evaluate("a");
    queue.evaluate("b");
    queue.committed();
    // The script queued while "a" ran lands between "a" and "b", ahead of the held script that had
    // not yet run.
    EXPECT_EQ(ran, (std::vector<std::string> {"a", "from a", "b"}));
}

} // namespace
} // namespace tw::shell
