#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/start_outcome.h"
#include "support/result.h"

namespace tw::shell {

// The folders the single-instance lock and socket live in.
struct InstancePlaces {
    std::string data_dir; // the engine's data store: the lock is in it
    std::optional<std::string> runtime_dir; // the user's runtime folder, if the session has one
    std::string tmp_dir; // the temporary folder, the last resort
    std::string identifier; // the bundle identifier, which names the program's folders

    // For the data store `data_dir`: $XDG_RUNTIME_DIR, the temporary folder
    // ($TMPDIR when set and not empty, else /tmp) and the build's identifier.
    static InstancePlaces from_environment(std::string data_dir);
};

// How a later copy tries to reach the lock holder, which may still be
// starting: `count` tries with `pause` between two (empty: 100 ms).
struct ReachAttempts {
    int count = 50;
    std::function<void()> pause;
};

// One running copy per data store: two copies writing one engine data store
// would corrupt it. The first copy holds a lock on a file in the store and
// listens for later copies, which ask it to come to the front and exit.
//
// Where it listens is written into the lock file, which only its user can
// read: a socket in a 0700 folder of its own, under the user's runtime folder
// where that is safe, else in the data store, else a new folder of random
// name in the temporary folder. Either way another local user can neither
// take the endpoint first nor reach it, and both sides check that the other
// runs as the same user.
//
// Plain POSIX: the backend watches listen_fd() in its own event loop.
class SingleInstance {
public:
    // Takes the lock and starts listening; or, when another copy holds the
    // lock, asks that copy to present its window and says so. A copy that
    // holds the lock but cannot be reached in `attempts` is an error: this
    // one must not start on the same data store.
    static Result<StartOutcome<SingleInstance>> acquire_or_activate(
        const InstancePlaces& places, ReachAttempts attempts = {});
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // The listening socket, non-blocking: readable when a later copy has
    // connected. -1 when this copy could not listen (it runs anyway, and
    // later copies say they cannot reach it).
    int listen_fd() const;

    // Accepts the waiting connections, at most 64 a call, without blocking,
    // and closes each, reading nothing; true when at least one came from this
    // user, that is when the window should come to the front.
    bool take_activations();

private:
    struct State;
    explicit SingleInstance(std::unique_ptr<State> state);

    std::unique_ptr<State> m_state;
};

} // namespace tw::shell
