#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

namespace tw::gtk {

// A one-shot main-loop timeout owned by an object: removed when the object
// goes, so it never fires for an owner that is gone.
class TimeoutSource {
public:
    TimeoutSource() = default;
    TimeoutSource(const TimeoutSource&) = delete;
    TimeoutSource& operator=(const TimeoutSource&) = delete;
    ~TimeoutSource() { stop(); }

    // Replaces a timeout that has not fired yet.
    void start(std::chrono::milliseconds delay, std::function<void()> fire)
    {
        stop();
        m_fire = std::move(fire);
        m_id = g_timeout_add(static_cast<guint>(delay.count()), on_timeout, this);
    }

    void stop()
    {
        if (m_id)
            g_source_remove(m_id);
        m_id = 0;
    }

    bool pending() const { return m_id != 0; }

private:
    static gboolean on_timeout(gpointer data)
    {
        auto* self = static_cast<TimeoutSource*>(data);
        self->m_id = 0;
        auto fire = std::move(self->m_fire);
        fire();
        return G_SOURCE_REMOVE;
    }

    guint m_id = 0;
    std::function<void()> m_fire;
};

} // namespace tw::gtk
