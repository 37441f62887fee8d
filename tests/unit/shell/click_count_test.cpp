/*
 * Checks ClickCounter against series of presses. A press raises the count when it uses the same
 * button, comes within the interval of the last press and moves less than the limit; otherwise the
 * count restarts at 1. Each case uses a fresh counter, and press and current() must agree.
 */
#include "shell/click_count.h"

#include <gtest/gtest.h>

#include <vector>

namespace tw::shell {
namespace {

struct Press {
    unsigned button;
    uint32_t time_ms;
    double x;
    double y;
    int expected;
};

struct Case {
    const char* name;
    std::vector<Press> presses;
};

// Here the limits are 400 ms and 5 units: a press at 1400 after one at 1000 still counts, while
// 1401 restarts; a move of 2 counts, and a move of 6 on one axis restarts.
const ClickCounter::Limits kLimits {400, 5};

TEST(ClickCounter, CountsSeriesAsABrowserDoes)
{
    // In the wrap row, going from 0xFFFFFF00 to 0x40 is 0x140 modulo 2^32, which is 320 ms, so the
    // count goes on.
    const Case cases[] = {
        {"first press", {{8, 1000, 10, 10, 1}}},
        {"double and triple click", {{8, 1000, 10, 10, 1}, {8, 1200, 10, 10, 2}, {8, 1500, 12, 8, 3}}},
        {"each interval counts from the last press",
            {{8, 1000, 10, 10, 1}, {8, 1390, 10, 10, 2}, {8, 1780, 10, 10, 3}}},
        {"too late starts again", {{8, 1000, 10, 10, 1}, {8, 1401, 10, 10, 1}}},
        {"exactly the interval still counts", {{8, 1000, 10, 10, 1}, {8, 1400, 10, 10, 2}}},
        {"too far starts again", {{8, 1000, 10, 10, 1}, {8, 1100, 16, 10, 1}, {8, 1200, 16, 4, 1}}},
        {"another button starts again", {{8, 1000, 10, 10, 1}, {9, 1100, 10, 10, 1}, {8, 1200, 10, 10, 1}}},
        {"across the timer's wrap", {{8, 0xFFFFFF00u, 10, 10, 1}, {8, 0x40, 10, 10, 2}}},
        {"a press at time 0 is a first press", {{8, 0, 0, 0, 1}, {8, 10, 0, 0, 2}}},
    };
    for (const auto& c : cases) {
        ClickCounter counter;
        for (const auto& p : c.presses) {
            EXPECT_EQ(counter.press(p.button, p.time_ms, p.x, p.y, kLimits), p.expected) << c.name;
            EXPECT_EQ(counter.current(), p.expected) << c.name;
        }
    }
}

} // namespace
} // namespace tw::shell
