/*
 * Implements TaskPool::shared as a fixed set of threads taking tasks from one mutex-guarded queue
 * in the order they were added. spawn appends a task and wakes one worker. The destructor sets
 * m_stopping and wakes all workers, and each worker keeps taking tasks until the queue is empty,
 * so tasks queued before shutdown still run before the joins return.
 */
#include "support/task_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tw {
namespace {

class ThreadPool final : public TaskPool {
public:
    explicit ThreadPool(unsigned count)
    {
        m_workers.reserve(count);
        for (unsigned i = 0; i < count; ++i)
            m_workers.emplace_back([this] { run(); });
    }

    ~ThreadPool() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (auto& worker : m_workers)
            worker.join();
    }

    void spawn(Task task) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_wake.notify_one();
    }

private:
    void run()
    {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(m_mutex);
                // The predicate makes a spurious wakeup go back to waiting and lets a task queued
                // before this wait began be taken at once.
                m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
                if (m_tasks.empty())
                    return; // stopping and drained
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            // Runs outside the lock, so spawn and the other workers are not held up while the task
            // runs.
            task();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_tasks;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

} // namespace

TaskPool& TaskPool::shared()
{
    // Worker count: the machine's cores, at least two, at most eight.
    static ThreadPool pool(std::clamp(std::thread::hardware_concurrency(), 2u, 8u));
    return pool;
}

} // namespace tw
