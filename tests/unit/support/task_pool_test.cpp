/*
 * Exercises the process-wide TaskPool from outside. Tasks spawned concurrently from several
 * threads must each run exactly once, and only on pool workers, never on a spawning or the testing
 * thread. Tasks may spawn further tasks, and a task blocked in a wait must not stop a second task
 * from running. Each task reports completion through a shared Shared object. Waits time out after
 * 30 seconds, so a lost task shows up as a failed assertion rather than a hang.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "support/task_pool.h"

namespace tw {
namespace {

// What the tasks of one test share. Tasks hold it by shared_ptr: a task may
// still be returning when the test has seen its work done and ends.
struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    // Count of finish_one calls; wait_for compares against it.
    int finished = 0;
    // Ids of the threads that ran finish_one, compared later with the test and spawner threads.
    std::set<std::thread::id> workers;
    bool released = false;

    void finish_one()
    {
        std::lock_guard lock(mutex);
        ++finished;
        workers.insert(std::this_thread::get_id());
        changed.notify_all();
    }

    bool wait_for(int count)
    {
        std::unique_lock lock(mutex);
        // Returns false if the count is still short after 30 seconds; callers assert on this.
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return finished >= count; });
    }
};

TEST(TaskPool, EveryTaskSpawnedFromManyThreadsRunsOnceOnAWorker)
{
    constexpr int kSpawners = 4;
    constexpr int kTasksEach = 500;
    auto shared = std::make_shared<Shared>();
    // One counter per task, so a task run twice or never shows at its own index; spawner 2, task 7
    // is index 2*500+7 = 1007.
    auto runs = std::make_shared<std::vector<std::atomic<int>>>(kSpawners * kTasksEach);
    std::mutex spawners_mutex;
    std::set<std::thread::id> spawners;

    std::vector<std::thread> threads;
    for (int s = 0; s < kSpawners; ++s) {
        threads.emplace_back([&, s] {
            {
                std::lock_guard lock(spawners_mutex);
                spawners.insert(std::this_thread::get_id());
            }
            for (int t = 0; t < kTasksEach; ++t) {
                TaskPool::shared().spawn([shared, runs, index = size_t(s * kTasksEach + t)] {
                    (*runs)[index].fetch_add(1);
                    shared->finish_one();
                });
            }
        });
    }
    // Joining first ensures all 2000 spawns were issued before waiting for them.
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(shared->wait_for(kSpawners * kTasksEach));

    for (size_t i = 0; i < runs->size(); ++i)
        ASSERT_EQ((*runs)[i].load(), 1) << "task " << i;
    std::lock_guard lock(shared->mutex);
    // The test thread still holds the mutex here, so no late finish_one can change workers during
    // the check.
    EXPECT_FALSE(shared->workers.contains(std::this_thread::get_id()));
    for (const auto& worker : shared->workers)
        EXPECT_FALSE(spawners.contains(worker));
}

// A task that spawns the next one, `left` more times.
void spawn_chain(std::shared_ptr<Shared> shared, std::shared_ptr<std::atomic<int>> ran, int left)
{
    TaskPool::shared().spawn([shared, ran, left] {
        ran->fetch_add(1);
        if (left == 0)
            shared->finish_one();
        else
            spawn_chain(shared, ran, left - 1);
    });
}

TEST(TaskPool, TasksSpawnFurtherTasks)
{
    constexpr int kDepth = 200;
    auto shared = std::make_shared<Shared>();
    auto ran = std::make_shared<std::atomic<int>>(0);
    // left counts down from 200 to 0, so 201 tasks run; only the last calls finish_one, so a count
    // of 1 means the whole chain finished.
    spawn_chain(shared, ran, kDepth);
    ASSERT_TRUE(shared->wait_for(1));
    EXPECT_EQ(ran->load(), kDepth + 1);
}

TEST(TaskPool, AWaitingTaskDoesNotHoldUpTheNext)
{
    // The first task waits for the second: the pool has at least two workers.
    auto shared = std::make_shared<Shared>();
    // With a single worker this task would block forever waiting for released, and wait_for(2)
    // would time out.
    TaskPool::shared().spawn([shared] {
        {
            std::unique_lock lock(shared->mutex);
            shared->changed.wait(lock, [&] { return shared->released; });
        }
        shared->finish_one();
    });
    TaskPool::shared().spawn([shared] {
        {
            std::lock_guard lock(shared->mutex);
            shared->released = true;
        }
        shared->changed.notify_all();
        shared->finish_one();
    });
    EXPECT_TRUE(shared->wait_for(2));
}

} // namespace
} // namespace tw
