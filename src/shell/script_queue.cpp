/*
 * Holds scripts until the first top-level commit, then runs them in order.
 */
#include "shell/script_queue.h"

#include <utility>

namespace tw::shell {

ScriptQueue::ScriptQueue(Run run)
    : m_run(std::move(run))
{
}

void ScriptQueue::evaluate(std::string script, Done done)
{
    if (!m_committed) {
        m_pending.push_back({std::move(script), std::move(done)});
        return;
    }
    m_run(std::move(script), std::move(done));
}

void ScriptQueue::committed()
{
    if (m_committed)
        return;
    // Set before the runs, so evaluate calls made during them go straight to m_run.
    m_committed = true;
    auto pending = std::exchange(m_pending, {});
    for (auto& held : pending)
        m_run(std::move(held.script), std::move(held.done));
}

} // namespace tw::shell
