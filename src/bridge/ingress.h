#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// What one web view's two transports share so that a page cannot make the
// main thread's work grow: one budget for everything the page sends, and one
// line of work off the main thread, in arrival order.
namespace tw::bridge {

using Executor = std::function<void(std::function<void()>)>;

// Per web view, for both transports together. A command is a request of a
// few hundred bytes, and the bridge benchmark's page (the fastest honest
// sender there is) sends some five thousand a second; a single request or
// message carries at most kMaxScriptMessageBytes.
struct IngressLimits {
    double requests_per_second = 10000;
    double request_burst = 5000;
    double bytes_per_second = 8.0 * 1024 * 1024;
    double byte_burst = 16.0 * 1024 * 1024;
    // Admitted but not yet decoded: what an honest command can find before it.
    size_t max_waiting_requests = 1024;
    size_t max_waiting_bytes = 2 * 1024 * 1024;
};

// Two token buckets (requests and bytes a second, each with a burst) and the
// waiting work. Everything admitted counts as waiting until settled. Any
// thread.
class IngressBudget {
public:
    using Clock = std::chrono::steady_clock;
    enum class Refusal { Requests, Bytes, Waiting };

    explicit IngressBudget(IngressLimits limits = {}, std::function<Clock::time_point()> now = Clock::now);

    // One request or message estimated at `bytes`.
    std::optional<Refusal> charge(size_t bytes);
    // More bytes of an admitted request, as they become known; on a refusal
    // nothing is charged and the request should be settled with what it had.
    std::optional<Refusal> charge_more(size_t bytes);
    // A request charged `bytes` in all is done with.
    void settle(size_t bytes);

    const IngressLimits& limits() const { return m_limits; }
    size_t waiting_requests() const;
    size_t waiting_bytes() const;

private:
    void refill();

    IngressLimits m_limits;
    std::function<Clock::time_point()> m_now;
    mutable std::mutex m_mutex;
    double m_request_tokens;
    double m_byte_tokens;
    std::optional<Clock::time_point> m_refilled;
    size_t m_waiting_requests = 0;
    size_t m_waiting_bytes = 0;
};

// Runs tasks on `background` one at a time, in the order they were pushed,
// without a trip through the main thread between them. Any thread.
class SerialQueue : public std::enable_shared_from_this<SerialQueue> {
public:
    static std::shared_ptr<SerialQueue> create(Executor background);
    void push(std::function<void()> task);

private:
    explicit SerialQueue(Executor background);
    void drain();

    Executor m_background;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
    bool m_running = false;
};

// One web view's share: its budget, its line of work and the way back to the
// main thread. `release_memory` (optional) runs on the pool after a large
// piece of work, to give its memory back to the system.
struct WebviewIngress {
    static std::shared_ptr<WebviewIngress> create(Executor background, Executor main_thread,
        IngressLimits limits = {},
        std::function<IngressBudget::Clock::time_point()> now = IngressBudget::Clock::now,
        std::function<void()> release_memory = {});

    Executor background;
    Executor main_thread;
    std::shared_ptr<IngressBudget> budget;
    std::shared_ptr<SerialQueue> queue;
    std::function<void()> release_memory;
};

// What a page is told of a refusal, naming what it sent ("requests" on the
// scheme, "messages" on the channel).
std::string budget_refusal_text(
    const IngressBudget& budget, IngressBudget::Refusal refusal, std::string_view what);

// Work at least this large is followed by release_memory.
inline constexpr size_t kLargeWorkBytes = 64 * 1024;

} // namespace tw::bridge
