#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tw::gtk {

// One running copy per data store: two copies writing one engine data store
// would corrupt it. The first copy holds a lock on the store's folder and
// listens for later copies, which ask it to come to the front and exit.
class SingleInstance {
public:
    // Takes the lock, or, when another copy holds it, asks that copy to
    // present its window and returns null.
    static std::unique_ptr<SingleInstance> acquire_or_activate(const std::string& data_dir);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Starts answering later copies; `activate` runs on the main thread.
    void listen(std::function<void()> activate);

private:
    SingleInstance(int lock_fd, std::string socket_name);

    int m_lock_fd;
    std::string m_socket_name;
    struct Listener;
    std::unique_ptr<Listener> m_listener;
};

// The per-user folder of the engine's persistent data store.
std::string data_store_dir();

} // namespace tw::gtk
