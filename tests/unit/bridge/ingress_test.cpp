/*
 * Tests the ingress guards. IngressBudget refills request and byte allowances over time up to
 * their bursts, and limits the requests and bytes waiting until settled. SerialQueue runs queued
 * work one drain at a time, and check_json_bounds enforces depth and value-count limits. The Clock
 * fixture supplies a time that each test moves by hand.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "bridge/ingress.h"
#include "bridge/json_bounds.h"
#include "bridge_test_support.h"

namespace tw::bridge {
namespace {

using namespace std::chrono_literals;

struct Clock {
    // Starting an hour past the clock's zero leaves room to move time back by 30 minutes.
    IngressBudget::Clock::time_point now = IngressBudget::Clock::time_point {} + 1h;
    auto function()
    {
        // The lambda captures this, so the Clock must outlive any budget that uses it.
        return [this] { return now; };
    }
};

TEST(IngressBudget, RequestsAndBytesRefillAtTheirRatesUpToTheirBursts)
{
    using Refusal = IngressBudget::Refusal;
    Clock clock;
    // Read from the trace below, the limits are 10 requests per second with a burst of 4, 1000
    // bytes per second with a burst of 2000, and 100 requests or 1 MiB waiting.
    IngressBudget budget(IngressLimits {10, 4, 1000, 2000, 100, 1 << 20}, clock.function());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(budget.charge(0), std::nullopt) << i;
    EXPECT_EQ(budget.charge(0), Refusal::Requests);
    clock.now += 100ms; // one request, 100 bytes
    // The bytes were still at their burst of 2000, so after 1900 only 100 remain.
    EXPECT_EQ(budget.charge(1900), std::nullopt);
    EXPECT_EQ(budget.charge(0), Refusal::Requests);
    clock.now += 1s; // bursts: 4 requests, 2000 bytes (100 + 1000 back)
    EXPECT_EQ(budget.charge(1101), Refusal::Bytes);
    // The refused charge of 1101 took nothing, so the full 1100 is still available.
    EXPECT_EQ(budget.charge(1100), std::nullopt);
    EXPECT_EQ(budget.charge_more(1), Refusal::Bytes);
    clock.now += 1h;
    // After an hour the bytes refill only up to the burst of 2000, not beyond it.
    EXPECT_EQ(budget.charge_more(2000), std::nullopt);
    EXPECT_EQ(budget.charge_more(1), Refusal::Bytes);
    // A clock that goes back gives nothing.
    clock.now -= 30min;
    EXPECT_EQ(budget.charge_more(1), Refusal::Bytes);
}

TEST(IngressBudget, WaitingWorkIsBoundedUntilSettled)
{
    using Refusal = IngressBudget::Refusal;
    Clock clock;
    // Rates are too high to matter here; only the limit of 2 waiting requests and 1000 waiting
    // bytes applies.
    IngressBudget budget(IngressLimits {1e9, 1e9, 1e12, 1e12, 2, 1000}, clock.function());
    EXPECT_EQ(budget.charge(600), std::nullopt);
    // 600 + 401 = 1001 exceeds the 1000 waiting bytes; the refused charge adds nothing, so 400
    // still fits exactly.
    EXPECT_EQ(budget.charge(401), Refusal::Waiting);
    EXPECT_EQ(budget.charge(400), std::nullopt);
    EXPECT_EQ(budget.waiting_bytes(), 1000u);
    EXPECT_EQ(budget.charge(0), Refusal::Waiting); // two requests wait
    // settle releases one waiting request and the given bytes, leaving one request and 600 bytes
    // waiting. charge_more adds bytes without adding a request.
    budget.settle(400);
    EXPECT_EQ(budget.charge_more(401), Refusal::Waiting);
    EXPECT_EQ(budget.charge_more(400), std::nullopt);
    EXPECT_EQ(budget.charge(0), std::nullopt);
    EXPECT_EQ(budget.waiting_requests(), 2u);
    budget.settle(1000);
    budget.settle(0);
    EXPECT_EQ(budget.waiting_requests(), 0u);
    EXPECT_EQ(budget.waiting_bytes(), 0u);
}

TEST(SerialQueue, RunsOneDrainAtATimeInOrder)
{
    testing::ManualExecutors executors;
    // Pushes post one drain task to the background executor; work pushed during a drain runs in
    // that same drain, so no second task is posted.
    auto queue = SerialQueue::create(executors.background_executor());
    std::vector<int> ran;
    queue->push([&] {
        ran.push_back(1);
        // Pushed while draining: runs in the same drain, after this one.
        queue->push([&] { ran.push_back(3); });
    });
    queue->push([&] { ran.push_back(2); });
    EXPECT_EQ(executors.background.size(), 1u);
    executors.run_background();
    EXPECT_EQ(ran, (std::vector<int> {1, 2, 3}));
    queue->push([&] { ran.push_back(4); });
    // Once the drain has finished, the next push posts a new drain task.
    EXPECT_EQ(executors.background.size(), 1u);
    executors.run_background();
    EXPECT_EQ(ran.back(), 4);
}

// `count` values in one array: "[[],[],...]" or "[0,0,...]".
std::string array_of(size_t count, std::string_view element)
{
    std::string text = "[";
    // The enclosing array is itself a value, so only count − 1 elements are written: array_of(3,
    // "0") gives "[0,0]", which is three values.
    for (size_t i = 1; i < count; ++i) {
        if (i > 1)
            text += ',';
        text += element;
    }
    return text + "]";
}

TEST(JsonBounds, DepthAndValuesAtTheirEdges)
{
    struct Case {
        const char* name;
        std::string text;
        std::optional<JsonExcess> expected;
    };
    const std::vector<Case> cases {
        {"128 levels", std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'), std::nullopt},
        {"129 levels", std::string(kMaxJsonDepth + 1, '['), JsonExcess::Depth},
        {"objects count too", std::string(kMaxJsonDepth + 1, '{'), JsonExcess::Depth},
        {"closing first does not lend depth", std::string(10, ']') + std::string(kMaxJsonDepth + 1, '['),
            JsonExcess::Depth},
        {"65536 empty arrays and values", array_of(kMaxJsonValues, "[]"), std::nullopt},
        {"one more empty array", array_of(kMaxJsonValues + 1, "[]"), JsonExcess::Values},
        {"65536 numbers", array_of(kMaxJsonValues, "0"), std::nullopt},
        {"one more number", array_of(kMaxJsonValues + 1, "0"), JsonExcess::Values},
        {"a megabyte of empty arrays", array_of(350000, "[]"), JsonExcess::Values},
        {"members are values, names are not",
            "{" +
                [] {
                    std::string members;
                    // kMaxJsonValues − 1 members plus the object itself reach the limit exactly,
                    // so the member names must not be counted.
                    for (size_t i = 1; i < kMaxJsonValues; ++i)
                        members += (i > 1 ? ",\"" : "\"") + std::to_string(i) + "\" : 1";
                    return members;
                }()
                + "}",
            std::nullopt},
        {"brackets and commas in strings are text",
            "[\"" + std::string(200, '[') + std::string(70000, ',') + "\\\"[\"]", std::nullopt},
        {"whitespace after an opening", "[ \n\t]", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(check_json_bounds(c.text), c.expected) << c.name;
}

} // namespace
} // namespace tw::bridge
