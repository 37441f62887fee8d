#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/start_outcome.h"
#include "support/result.h"

namespace tw::gtk {

using shell::AnotherCopyRuns;
using shell::StartOutcome;

// One running copy per data store: two copies writing one engine data store
// would corrupt it. The first copy holds a lock on the store's folder and
// listens for later copies, which ask it to come to the front and exit.
//
// Where it listens is written into the lock file, which only its user can
// read: a socket in a 0700 folder of its own, under $XDG_RUNTIME_DIR (the
// user's runtime folder) where that is safe, else in the data store, else a
// new folder of random name in the temporary folder. Either way another local
// user can neither take the endpoint first nor reach it, and both sides check
// that the other runs as the same user.
class SingleInstance {
public:
    // Takes the lock; or, when another copy holds it, asks that copy to
    // present its window and says so. A copy that holds the lock but does not
    // answer within a few seconds is an error: this one must not start on the
    // same data store.
    static Result<StartOutcome<SingleInstance>> acquire_or_activate(const std::string& data_dir);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Starts answering later copies; `activate` runs on the main thread.
    void listen(std::function<void()> activate);

private:
    SingleInstance(int lock_fd, std::string data_dir);

    int m_lock_fd;
    std::string m_data_dir;
    std::string m_socket_path; // a socket file to remove at the end, if any
    std::string m_socket_folder; // a temporary folder to remove at the end, if any
    struct Listener;
    std::unique_ptr<Listener> m_listener;
};

} // namespace tw::gtk
