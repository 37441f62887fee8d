#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

#include "shell/reload_backoff.h"

namespace tw::shell {
namespace {

using namespace std::chrono_literals;

TEST(ReloadDelay, AtOnceThenDoublingUpToTheCap)
{
    struct Case {
        unsigned crashes;
        ReloadClock::duration delay;
    };
    const Case cases[] = {
        {0, 0s},
        {1, 0s},
        {2, 1s},
        {3, 2s},
        {4, 4s},
        {5, 8s},
        {7, 32s},
        {8, 60s},
        {9, 60s},
        {1000, 60s},
        {4'000'000'000u, 60s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reload_delay(c.crashes), c.delay) << c.crashes;
}

TEST(ReloadBackoff, CrashesInARowBackOffAndAStablePageStartsAfresh)
{
    ReloadBackoff backoff;
    auto now = ReloadClock::time_point {} + 1h;
    struct Step {
        ReloadClock::duration up; // how long the page ran since its reload
        ReloadClock::duration delay;
    };
    const std::vector<Step> steps {
        {0s, 0s}, // the first crash
        {2s, 1s},
        {2s, 2s},
        {29s, 4s}, // short of the stable time
        {0s, 8s},
        {30s, 0s}, // stayed up long enough: a first crash again
        {1s, 1s},
        {10min, 0s},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        now += steps[i].up;
        auto delay = backoff.on_terminated(now);
        EXPECT_EQ(delay, steps[i].delay) << "step " << i;
        now += delay; // the reload
    }
    // A page crashing forever is reloaded once a minute.
    for (int i = 0; i < 100; ++i) {
        auto delay = backoff.on_terminated(now);
        now += delay;
        if (i > 10) {
            EXPECT_EQ(delay, kMaxReloadDelay);
        }
    }
}

TEST(CrashReload, ReloadsAtOnceOrWhenTheTimerFires)
{
    int reloads = 0;
    std::vector<ReloadClock::duration> timers;
    std::function<void()> fire;
    CrashReload reload([&] { ++reloads; },
        [&](ReloadClock::duration delay, std::function<void()> then) {
            timers.push_back(delay);
            fire = std::move(then);
        });
    auto now = ReloadClock::time_point {} + 1h;

    reload.terminated(now);
    EXPECT_EQ(reloads, 1);
    EXPECT_TRUE(timers.empty());

    reload.terminated(now += 2s);
    EXPECT_EQ(reloads, 1); // waits for the timer
    ASSERT_EQ(timers, (std::vector<ReloadClock::duration> {1s}));
    fire();
    EXPECT_EQ(reloads, 2);

    reload.terminated(now += 3s);
    EXPECT_EQ(timers.back(), 2s);
    EXPECT_EQ(reloads, 2);
    fire();
    EXPECT_EQ(reloads, 3);

    reload.terminated(now += 2s + 30s); // stayed up since the timer's reload: at once again
    EXPECT_EQ(reloads, 4);
    EXPECT_EQ(timers.size(), 2u);
}

} // namespace
} // namespace tw::shell
