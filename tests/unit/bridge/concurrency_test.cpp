// The bridge's shared state used from many threads at once, as command tasks
// on the pool and the main thread use it. Run under ThreadSanitizer by
// ./tidewell test.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bridge/channels.h"
#include "bridge/events.h"
#include "bridge/groups.h"
#include "bridge/script_message.h"
#include "bridge_test_support.h"

namespace tw::bridge {
namespace {

using testing::FakeHost;

constexpr int kThreads = 4;

// Starts count threads, passing each its index from 0 to count - 1, and joins them all before
// returning, so every check after it sees the finished state.
template <typename Body> void on_threads(int count, Body body)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t)
        threads.emplace_back(body, t);
    for (auto& thread : threads)
        thread.join();
}

TEST(Concurrency, DataQueueGivesDistinctIdsAndEachEntryOnce)
{
    constexpr int kEach = 500;
    ChannelDataQueue queue;
    std::mutex mutex;
    std::map<uint32_t, std::string> pushed;
    on_threads(kThreads, [&](int t) {
        for (int i = 0; i < kEach; ++i) {
            std::string body = std::to_string(t) + ":" + std::to_string(i);
            // Ids come from the queue under contention; the test's own mutex guards only the map,
            // so a repeated id shows up as a failed emplace.
            uint32_t id = queue.push({BodyKind::JsonText, body});
            std::lock_guard lock(mutex);
            EXPECT_TRUE(pushed.emplace(id, body).second) << "id " << id << " given twice";
        }
    });
    ASSERT_EQ(pushed.size(), size_t(kThreads * kEach));
    // With 2000 distinct ids and 1999 the largest, the ids must be exactly 0 to 1999 with no gap.
    EXPECT_EQ(pushed.rbegin()->first, uint32_t(kThreads * kEach - 1));

    // Every thread tries to take every entry: each is taken once, with its own body.
    std::map<uint32_t, int> taken;
    on_threads(kThreads, [&](int) {
        for (const auto& [id, body] : pushed) {
            // Only one thread may receive each entry; the others get an empty result and move on.
            if (auto data = queue.take(id)) {
                EXPECT_EQ(data->body, body);
                std::lock_guard lock(mutex);
                ++taken[id];
            }
        }
    });
    ASSERT_EQ(taken.size(), pushed.size());
    EXPECT_TRUE(std::all_of(taken.begin(), taken.end(), [](const auto& entry) { return entry.second == 1; }));
}

TEST(Concurrency, ChannelMessagesFromManyThreadsAreNumberedInOrderThenEndOnce)
{
    constexpr int kEach = 200;
    auto host = std::make_shared<FakeHost>();
    host->webviews = {"page"};
    auto queue = std::make_shared<ChannelDataQueue>();
    Channel channel(9, "page", host, queue);

    // Each thread captures its own copy of the channel by value, and the lambda is mutable so the
    // copy can send. The copies share one index count, so all four threads draw indexes from a
    // single sequence.
    on_threads(kThreads, [&, channel](int t) mutable {
        for (int i = 0; i < kEach; ++i) {
            // Every fiftieth message is a string longer than the inline limit, so each thread
            // queues 4 of its 200 and the four threads queue 16 in all.
            if (i % 50 == 49)
                channel.send_json('"' + std::string(kInlineJsonLimit, 'x') + '"'); // through the queue
            else
                channel.send_json(std::to_string(t * kEach + i));
        }
    });
    // Closing from four copies at once must still produce a single end mark.
    on_threads(kThreads, [channel](int) mutable { channel.close(); });

    // Scripts leave in index order: inline messages carry their index, queued
    // ones name it in the fetch script; the end mark comes last, once.
    auto scripts = host->scripts();
    ASSERT_EQ(scripts.size(), size_t(kThreads * kEach + 1));
    const std::regex inline_message(
        R"(^window\.__SHELL_INTERNALS__\.runCallback\(9, \{ message: (\d+), index: (\d+) \}\);$)");
    std::set<std::string> numbers;
    uint32_t next_data_id = 0;
    // An inline script must carry its own position as its index. Any other script must equal the
    // fetch script for that index, with data ids handed out in the same order 0, 1, 2 and so on,
    // which shows that pushing to the queue and sending the script happen together.
    for (int i = 0; i < kThreads * kEach; ++i) {
        const std::string& script = scripts[size_t(i)].second;
        std::smatch match;
        if (std::regex_match(script, match, inline_message)) {
            EXPECT_EQ(match[2].str(), std::to_string(i));
            numbers.insert(match[1].str());
        } else {
            EXPECT_EQ(script, channel_fetch_script(9, uint32_t(i), next_data_id++));
        }
    }
    // Every inline message arrived once; every queued one can be fetched.
    EXPECT_EQ(numbers.size(), size_t(kThreads * (kEach - kEach / 50)));
    EXPECT_EQ(next_data_id, uint32_t(kThreads * kEach / 50));
    for (uint32_t id = 0; id < next_data_id; ++id)
        EXPECT_TRUE(queue->take(id)) << id;
    EXPECT_EQ(scripts.back().second,
        "window.__SHELL_INTERNALS__.runCallback(9, { end: true, index: " + std::to_string(kThreads * kEach)
            + " });");
}

TEST(Concurrency, ListenersAddedAndRemovedWhileEmitting)
{
    constexpr int kEach = 100;
    auto host = std::make_shared<FakeHost>();
    host->webviews = {"main", "other"};
    EventHub hub(host);

    std::mutex mutex;
    std::vector<uint32_t> kept;
    std::atomic<bool> listening = true;
    // The emitter keeps emitting to every target while listeners come and go, so emit must cope
    // with the listener set changing under it.
    std::thread emitter([&] {
        while (listening.load())
            EXPECT_TRUE(hub.emit("tick", nullptr, EventTargets::everything()));
    });
    on_threads(kThreads, [&](int t) {
        // Odd threads listen on the main web view and even ones on the other, so both views end up
        // with kept listeners.
        const char* label = t % 2 ? "main" : "other";
        for (int i = 0; i < kEach; ++i) {
            auto id = hub.listen(label, "tick", EventAddressee::any(), 1);
            ASSERT_TRUE(id.ok());
            // Odd iterations remove their listener at once and even ones keep it: 50 per thread,
            // 200 in all.
            if (i % 2) {
                hub.unlisten("tick", *id);
            } else {
                std::lock_guard lock(mutex);
                kept.push_back(*id);
            }
        }
    });
    listening = false;
    emitter.join();

    // Ids are unique; what is left is exactly the listeners kept.
    std::set<uint32_t> unique(kept.begin(), kept.end());
    EXPECT_EQ(unique.size(), kept.size());
    size_t before = host->scripts().size();
    ASSERT_TRUE(hub.emit("tick", nullptr, EventTargets::everything()));
    auto scripts = host->scripts();
    // Both web views hold kept listeners, so the final emit yields exactly two scripts, each
    // ending in a bracketed list of listener ids.
    ASSERT_EQ(scripts.size(), before + 2); // one per web view
    std::set<uint32_t> reached;
    const std::regex id_list(R"(\[([0-9,]*)\]\);)");
    for (size_t i = before; i < scripts.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_search(scripts[i].second, match, id_list)) << scripts[i].second;
        std::string ids = match[1].str();
        // Splits the comma list: when no comma remains, end is npos, substr takes the rest, and
        // start jumps to the end.
        for (size_t start = 0; start < ids.size();) {
            size_t end = ids.find(',', start);
            reached.insert(uint32_t(std::stoul(ids.substr(start, end - start))));
            start = end == std::string::npos ? ids.size() : end + 1;
        }
    }
    // Every kept listener is reached and no removed one is, whatever the emitter did in the
    // meantime.
    EXPECT_EQ(reached, unique);
}

// Script messages decoded on pool threads and handed back to a "main thread"
// (this test's), with wrong keys logged from it and from other threads at
// once.
TEST(Concurrency, ScriptMessagesDecodedOnThePoolComeBackInOrder)
{
    testing::Harness harness(testing::policy_allowing({"plugin:a|b"}));
    std::mutex mutex;
    std::condition_variable woken;
    std::deque<std::function<void()>> main_tasks;
    // The second callback stands in for posting to the main thread: it queues the task and wakes
    // the loop below, which runs the tasks on this thread.
    auto ingress = WebviewIngress::create(task_pool_spawner(), [&](std::function<void()> task) {
        std::lock_guard lock(mutex);
        main_tasks.push_back(std::move(task));
        woken.notify_one();
    });
    auto channel = ScriptMessageChannel::create(std::make_shared<BridgeContext>(harness.context),
        std::make_shared<WebviewBinding>(harness.webview), ingress);
    // A document from the local origin is committed before any message is received.
    channel->document_committed(testing::kLocal);
    constexpr int kMessages = 12;
    for (int i = 0; i < kMessages; ++i) {
        // Each message is padded by i × 10000 bytes, so later ones take longer to decode on the
        // pool, yet their callbacks must still come back in sending order.
        Json message {{"cmd", "plugin:a|b"}, {"callback", i}, {"error", 1000}, {"payload", {}},
            {"pad", std::string(size_t(i) * 10000, 'x')}, {"__SHELL_INVOKE_KEY__", testing::kKey}};
        std::string text = message.dump();
        channel->receive(text.size(), [&text] { return text; });
    }
    std::thread wrong_keys([&] {
        for (int i = 0; i < 100; ++i)
            (void)harness.context.mismatch_log->report("wrong", InvokeKeyMismatchLog::Clock::now());
    });
    // Tasks are drained until all twelve callback scripts exist, because decoding finishes on the
    // pool but the answer is produced only when its task runs here.
    while (harness.host->scripts().size() < static_cast<size_t>(kMessages)) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex);
            // The 30-second wait bounds a hang: if no task is ever posted, the assertion fails
            // instead of blocking forever.
            ASSERT_TRUE(woken.wait_for(lock, std::chrono::seconds(30), [&] { return !main_tasks.empty(); }));
            task = std::move(main_tasks.front());
            main_tasks.pop_front();
        }
        task();
    }
    wrong_keys.join();
    auto scripts = harness.host->scripts();
    for (int i = 0; i < kMessages; ++i)
        EXPECT_EQ(scripts[static_cast<size_t>(i)].second,
            "window.__SHELL_INTERNALS__.runCallback(" + std::to_string(i) + ", \"done\")");
    // Once every message is answered, the ingress budget holds no bytes and no requests.
    EXPECT_EQ(ingress->budget->waiting_bytes(), 0u);
    EXPECT_EQ(ingress->budget->waiting_requests(), 0u);
    (void)harness.context.mismatch_log->flush();
}

} // namespace
} // namespace tw::bridge
