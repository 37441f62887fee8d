#pragma once

#include <chrono>
#include <functional>
#include <optional>

// When to reload a web view whose content process has ended (a crash, or
// the system killing it). The first time, at once; a page that keeps
// crashing is reloaded after a delay that doubles from 1 s up to 60 s, so a
// crash loop does not keep the machine busy starting content processes. A
// page that stayed up for 30 s since its last reload starts afresh.
namespace tw::shell {

using ReloadClock = std::chrono::steady_clock;

inline constexpr ReloadClock::duration kFirstReloadDelay = std::chrono::seconds(1);
inline constexpr ReloadClock::duration kMaxReloadDelay = std::chrono::seconds(60);
inline constexpr ReloadClock::duration kStableAfter = std::chrono::seconds(30);

// The delay before the reload that follows the `crashes`-th crash in a row
// (1 for the first).
ReloadClock::duration reload_delay(unsigned crashes);

class ReloadBackoff {
public:
    // The content process ended at `now`: how long to wait before reloading.
    ReloadClock::duration on_terminated(ReloadClock::time_point now);

private:
    unsigned m_crashes = 0; // in a row
    std::optional<ReloadClock::time_point> m_last_reload;
};

// Reloads a web view whose content process ended, after its back-off.
class CrashReload {
public:
    // Starts the backend's one-shot timer, replacing one that has not fired.
    using StartTimer = std::function<void(ReloadClock::duration delay, std::function<void()> fire)>;

    CrashReload(std::function<void()> reload, StartTimer start_timer);

    void terminated(ReloadClock::time_point now);

private:
    std::function<void()> m_reload;
    StartTimer m_start_timer;
    ReloadBackoff m_backoff;
};

} // namespace tw::shell
