/*
 * Turns each end of a content process into a reload: ReloadBackoff counts crashes in a row and
 * asks reload_delay for the wait, and CrashReload reloads at once or through the backend's timer.
 */
#include "shell/reload_backoff.h"

#include <algorithm>
#include <utility>

namespace tw::shell {

ReloadClock::duration reload_delay(unsigned crashes)
{
    if (crashes <= 1)
        return ReloadClock::duration::zero();
    auto delay = kFirstReloadDelay;
    // Crash 2 waits 1 s, crash 3 2 s, crash 4 4 s; crash 8 would reach 64 s and is capped at 60.
    for (unsigned i = 2; i < crashes && delay < kMaxReloadDelay; ++i)
        delay *= 2;
    return std::min(delay, kMaxReloadDelay);
}

ReloadClock::duration ReloadBackoff::on_terminated(ReloadClock::time_point now)
{
    if (m_last_reload && now - *m_last_reload >= kStableAfter)
        m_crashes = 0;
    if (m_crashes < 1000)
        ++m_crashes;
    auto delay = reload_delay(m_crashes);
    // Stability is timed from the reload, not from the crash.
    m_last_reload = now + delay;
    return delay;
}

CrashReload::CrashReload(std::function<void()> reload, StartTimer start_timer)
    : m_reload(std::move(reload))
    , m_start_timer(std::move(start_timer))
{
}

void CrashReload::terminated(ReloadClock::time_point now)
{
    auto delay = m_backoff.on_terminated(now);
    if (delay == ReloadClock::duration::zero()) {
        m_reload();
        return;
    }
    m_start_timer(delay, m_reload);
}

} // namespace tw::shell
