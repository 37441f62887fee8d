#pragma once

#include <functional>

namespace tw {

// The shell's background task pool: a few worker threads, started on first
// use. Tasks must not touch the engine or the toolkit; they hand results back
// to the main thread through the platform layer.
class TaskPool {
public:
    using Task = std::function<void()>;

    // The process-wide pool, created on first call.
    static TaskPool& shared();

    virtual ~TaskPool() = default;
    virtual void spawn(Task task) = 0;
};

} // namespace tw
