/*
 * Holds one process-wide sink behind a mutex, with an atomic flag mirroring whether one is
 * installed; write copies the shared pointer under the lock and calls the sink outside it, so
 * set_sink may replace a sink still running.
 */
#include "support/log.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace tw::log {
namespace {

std::mutex g_mutex;
std::shared_ptr<const Sink> g_sink;
std::atomic<bool> g_enabled {false};

} // namespace

void set_sink(Sink sink)
{
    std::lock_guard lock(g_mutex);
    g_sink = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
    g_enabled.store(g_sink != nullptr, std::memory_order_release);
}

bool enabled()
{
    return g_enabled.load(std::memory_order_acquire);
}

void write(Level level, std::string_view text)
{
    if (!enabled())
        return;
    std::shared_ptr<const Sink> sink;
    {
        std::lock_guard lock(g_mutex);
        sink = g_sink;
    }
    if (sink)
        (*sink)(level, text);
}

} // namespace tw::log
