#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/groups.h"

namespace tw::shell {

// A backend's open windows by label, and the rules of their lifetime. A
// destroyed window is no longer found at once and the core forgets what it
// kept for it; the window object itself goes on a later turn of the main
// loop, since its toolkit is still inside the window's destroy signal. The
// last window gone ends the program. A second launch of the program brings
// the first window, by label, to the front. Main thread.
template <class Window> class OpenWindows {
public:
    struct Hooks {
        bridge::TaskSpawner post_to_main;
        std::function<void(const std::string& label)> closed;
        std::function<void()> last_closed;
    };

    explicit OpenWindows(Hooks hooks)
        : m_hooks(std::move(hooks))
    {
    }
    ~OpenWindows() { clear(); }
    OpenWindows(const OpenWindows&) = delete;
    OpenWindows& operator=(const OpenWindows&) = delete;

    void emplace(std::string label, std::unique_ptr<Window> window)
    {
        m_open.emplace(std::move(label), std::move(window));
    }

    Window* find(std::string_view label) const
    {
        auto it = m_open.find(label);
        return it == m_open.end() ? nullptr : it->second.get();
    }

    // The window's destroy signal.
    void destroyed(std::string_view label)
    {
        auto it = m_open.find(label);
        if (it == m_open.end())
            return;
        std::string name = it->first;
        m_closing->push_back(std::move(it->second));
        m_open.erase(it);
        m_hooks.closed(name);
        m_hooks.post_to_main([closing = std::weak_ptr<Closing>(m_closing)] {
            if (auto held = closing.lock())
                held->clear();
        });
        if (m_open.empty())
            m_hooks.last_closed();
    }

    // Another copy of the program was started.
    void another_copy_started() const
    {
        if (!m_open.empty())
            m_open.begin()->second->present();
    }

    // Releases every window now, the closed ones too.
    void clear()
    {
        m_open.clear();
        m_closing->clear();
    }

private:
    using Closing = std::vector<std::unique_ptr<Window>>;

    Hooks m_hooks;
    std::map<std::string, std::unique_ptr<Window>, std::less<>> m_open;
    std::shared_ptr<Closing> m_closing = std::make_shared<Closing>();
};

} // namespace tw::shell
