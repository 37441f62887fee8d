/*
 * Admission control for one web view. IngressBudget keeps two token buckets, for requests and for
 * bytes, refilled from the elapsed time on every charge. It also keeps counts of work that is
 * admitted but not yet settled, capped apart from the rates. SerialQueue runs the pushed tasks one
 * at a time on a background executor and starts a drain only when it is idle. WebviewIngress
 * bundles the two with the executors. A request is admitted with charge, may grow with
 * charge_more, and must be settled with its total so that the waiting counts fall again.
 */
#include "bridge/ingress.h"

#include <algorithm>
#include <utility>

namespace tw::bridge {

IngressBudget::IngressBudget(IngressLimits limits, std::function<Clock::time_point()> now)
    : m_limits(limits)
    , m_now(std::move(now))
    , m_request_tokens(limits.request_burst)
    , m_byte_tokens(limits.byte_burst)
{
}

// Adds tokens for the time since the last refill, capped at each burst. For example, 0.1 s at
// 10000 requests a second adds 1000 request tokens, but never more than 5000 in all. The first
// call only records the time. A clock that stands still or goes back adds nothing and keeps the
// later time, so no interval is counted twice. The caller holds m_mutex.
void IngressBudget::refill()
{
    auto now = m_now();
    if (m_refilled && now > *m_refilled) {
        double seconds = std::chrono::duration<double>(now - *m_refilled).count();
        m_request_tokens
            = std::min(m_limits.request_burst, m_request_tokens + seconds * m_limits.requests_per_second);
        m_byte_tokens = std::min(m_limits.byte_burst, m_byte_tokens + seconds * m_limits.bytes_per_second);
    }
    if (!m_refilled || now > *m_refilled)
        m_refilled = now;
}

std::optional<IngressBudget::Refusal> IngressBudget::charge(size_t bytes)
{
    std::lock_guard lock(m_mutex);
    refill();
    // Waiting limits are checked before the rates, so a full backlog reports Waiting even when
    // tokens remain. A single request larger than max_waiting_bytes is always refused. A refusal
    // changes neither tokens nor counts.
    if (m_waiting_requests + 1 > m_limits.max_waiting_requests
        || m_waiting_bytes + bytes > m_limits.max_waiting_bytes)
        return Refusal::Waiting;
    // Tokens are fractional, and a request needs one whole token.
    if (m_request_tokens < 1)
        return Refusal::Requests;
    if (m_byte_tokens < static_cast<double>(bytes))
        return Refusal::Bytes;
    m_request_tokens -= 1;
    m_byte_tokens -= static_cast<double>(bytes);
    ++m_waiting_requests;
    m_waiting_bytes += bytes;
    return std::nullopt;
}

std::optional<IngressBudget::Refusal> IngressBudget::charge_more(size_t bytes)
{
    std::lock_guard lock(m_mutex);
    refill();
    // Only bytes grow here; the request was already counted when it was admitted.
    if (m_waiting_bytes + bytes > m_limits.max_waiting_bytes)
        return Refusal::Waiting;
    if (m_byte_tokens < static_cast<double>(bytes))
        return Refusal::Bytes;
    m_byte_tokens -= static_cast<double>(bytes);
    m_waiting_bytes += bytes;
    return std::nullopt;
}

void IngressBudget::settle(size_t bytes)
{
    std::lock_guard lock(m_mutex);
    // Each counter is clamped at zero, so an extra settle or an overstated byte count cannot wrap
    // the unsigned values. Spent tokens are not given back.
    m_waiting_requests -= std::min<size_t>(m_waiting_requests, 1);
    m_waiting_bytes -= std::min(m_waiting_bytes, bytes);
}

size_t IngressBudget::waiting_requests() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting_requests;
}

size_t IngressBudget::waiting_bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting_bytes;
}

std::shared_ptr<SerialQueue> SerialQueue::create(Executor background)
{
    return std::shared_ptr<SerialQueue>(new SerialQueue(std::move(background)));
}

SerialQueue::SerialQueue(Executor background)
    : m_background(std::move(background))
{
}

void SerialQueue::push(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        // Only a push that finds the queue idle schedules a drain; while one is running, later
        // pushes only append. The drain holds shared_from_this, so the queue outlives it.
        if (m_running)
            return;
        m_running = true;
    }
    m_background([self = shared_from_this()] { self->drain(); });
}

void SerialQueue::drain()
{
    for (;;) {
        std::function<void()> task;
        {
            // Each task runs outside the lock, so a task can push more work without deadlocking.
            // m_running is cleared under the same lock that push checks, so a racing push is
            // either taken by this drain or starts a new one.
            std::lock_guard lock(m_mutex);
            if (m_tasks.empty()) {
                m_running = false;
                return;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

std::shared_ptr<WebviewIngress> WebviewIngress::create(Executor background, Executor main_thread,
    IngressLimits limits, std::function<IngressBudget::Clock::time_point()> now,
    std::function<void()> release_memory)
{
    auto ingress = std::make_shared<WebviewIngress>();
    // The queue and the struct each keep a copy of the same background executor.
    ingress->queue = SerialQueue::create(background);
    ingress->background = std::move(background);
    ingress->main_thread = std::move(main_thread);
    ingress->budget = std::make_shared<IngressBudget>(limits, std::move(now));
    ingress->release_memory = std::move(release_memory);
    return ingress;
}

std::string budget_refusal_text(
    const IngressBudget& budget, IngressBudget::Refusal refusal, std::string_view what)
{
    const auto& limits = budget.limits();
    // Rates are cut to whole numbers. With the defaults, a Bytes refusal for "requests" reads "too
    // many bytes in requests (at most 8388608 a second)".
    switch (refusal) {
    case IngressBudget::Refusal::Requests:
        return "too many " + std::string(what) + " (at most "
            + std::to_string(static_cast<size_t>(limits.requests_per_second)) + " a second)";
    case IngressBudget::Refusal::Bytes:
        return "too many bytes in " + std::string(what) + " (at most "
            + std::to_string(static_cast<size_t>(limits.bytes_per_second)) + " a second)";
    case IngressBudget::Refusal::Waiting:
        break;
    }
    return "too many " + std::string(what) + " waiting to be decoded";
}

} // namespace tw::bridge
