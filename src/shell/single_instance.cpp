#include "shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>

#include "config/identity.generated.h"

namespace tw::shell {
namespace {

constexpr std::string_view kUnixPrefix = "unix:";
constexpr std::string_view kActivate = "activate\n";
constexpr int kBacklog = 10;
constexpr int kBatch = 64; // connections taken in one turn of the main loop
constexpr auto kAttemptPause = std::chrono::milliseconds(100);

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL; // a first copy that has hung up is no reason to die
#else
constexpr int kSendFlags = 0; // SO_NOSIGPIPE on the socket instead
#endif

// A file descriptor, closed with its owner.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    Fd(Fd&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void reset()
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// A Unix stream socket that is not inherited by programs started later and
// never blocks.
Fd stream_socket()
{
#ifdef SOCK_CLOEXEC
    Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
#else
    Fd fd(socket(AF_UNIX, SOCK_STREAM, 0));
    if (fd
        && (fcntl(fd.get(), F_SETFD, FD_CLOEXEC) != 0
            || fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) | O_NONBLOCK) != 0))
        fd.reset();
#endif
#ifdef SO_NOSIGPIPE
    int on = 1;
    if (fd && setsockopt(fd.get(), SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on) != 0)
        fd.reset();
#endif
    return fd;
}

// The next connection waiting on `listener`, or none (errno says why).
Fd accept_connection(int listener)
{
#ifdef SOCK_CLOEXEC
    return Fd(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
#else
    Fd fd(accept(listener, nullptr, nullptr));
    if (fd)
        fcntl(fd.get(), F_SETFD, FD_CLOEXEC);
    return fd;
#endif
}

bool fits_socket_address(const std::string& path)
{
    return path.size() < sizeof(sockaddr_un::sun_path);
}

std::optional<sockaddr_un> socket_address(const std::string& path)
{
    if (path.empty() || !fits_socket_address(path))
        return std::nullopt;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size()); // the rest stays zero
    return address;
}

const sockaddr* generic(const sockaddr_un& address)
{
    return reinterpret_cast<const sockaddr*>(&address);
}

// The other side of a connection runs as this user.
bool peer_is_this_user(int fd)
{
#if defined(__linux__)
    ucred credentials {};
    socklen_t size = sizeof credentials;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && size == sizeof credentials
        && credentials.uid == getuid();
#else
    uid_t user = 0;
    gid_t group = 0;
    return getpeereid(fd, &user, &group) == 0 && user == getuid();
#endif
}

// A folder of this user's, not a symbolic link, with none of `forbidden`
// among its permissions.
bool is_own_folder_without(const std::string& path, mode_t forbidden)
{
    struct stat info { };
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid()
        && (info.st_mode & forbidden) == 0;
}

// A folder that only this user can enter.
bool is_private_folder(const std::string& path)
{
    return is_own_folder_without(path, 077);
}

// A folder of this user's that nobody else can rename or replace entries in.
bool is_closed_to_writers(const std::string& path)
{
    return is_own_folder_without(path, 022);
}

// `folder`, made 0700 if it is missing, when it then is a private folder.
bool make_private_folder(const std::string& folder)
{
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return is_private_folder(folder);
}

// Makes `path` and the folders above it that are missing, 0700. Failures
// show when the lock file is opened.
void make_folders(const std::string& path)
{
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0700);
        if (slash == std::string::npos)
            return;
    }
}

// The data store's path as 16 hexadecimal digits (64-bit FNV-1a): one socket
// name per data store in the shared runtime folder.
std::string path_digest(std::string_view path)
{
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (char c : path) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3u;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(text, 16);
}

// <runtime folder>/<identifier>/instance-<digest of the data store>.sock,
// when the runtime folder is the user's own and the path fits a socket address.
std::optional<std::string> runtime_socket_path(const InstancePlaces& places)
{
    const auto& runtime = places.runtime_dir;
    if (!runtime || !runtime->starts_with('/'))
        return std::nullopt;
    struct stat info { };
    if (stat(runtime->c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()
        || (info.st_mode & 077))
        return std::nullopt;
    std::string folder = *runtime + "/" + places.identifier;
    if (!make_private_folder(folder))
        return std::nullopt;
    std::string path = folder + "/instance-" + path_digest(places.data_dir) + ".sock";
    if (!fits_socket_address(path))
        return std::nullopt;
    return path;
}

// Without a safe runtime folder: <data store>/instance/socket, in a 0700
// folder of the data store, which itself must be closed to other writers.
std::optional<std::string> data_store_socket_path(const std::string& data_dir)
{
    std::string folder = data_dir + "/instance";
    std::string path = folder + "/socket";
    if (!fits_socket_address(path) || !is_closed_to_writers(data_dir) || !make_private_folder(folder))
        return std::nullopt;
    return path;
}

// The last resort: a new 0700 folder of random name in the temporary folder,
// made by this call, so nobody else can have prepared it.
std::optional<std::string> temporary_socket_folder(const InstancePlaces& places)
{
    std::string pattern = places.tmp_dir + "/" + places.identifier + "-XXXXXX";
    if (!mkdtemp(pattern.data()) || !is_private_folder(pattern)
        || !fits_socket_address(pattern + "/socket")) {
        rmdir(pattern.c_str());
        return std::nullopt;
    }
    return pattern;
}

// The endpoint the lock holder wrote, if the lock file is this user's.
std::string read_endpoint(int fd)
{
    struct stat info { };
    if (fstat(fd, &info) != 0 || info.st_uid != getuid())
        return {};
    char buffer[512];
    ssize_t count = pread(fd, buffer, sizeof buffer - 1, 0);
    if (count <= 0)
        return {};
    std::string text(buffer, static_cast<size_t>(count));
    if (auto end = text.find('\n'); end != std::string::npos)
        return text.substr(0, end);
    return {}; // not completely written yet
}

// A connection to the socket at `path`; none when nobody listens there or its
// queue is full.
Fd connect_to(const std::string& path)
{
    auto address = socket_address(path);
    Fd fd = stream_socket();
    if (!address || !fd)
        return {};
    if (connect(fd.get(), generic(*address), sizeof *address) == 0)
        return fd;
    if (errno != EINPROGRESS)
        return {};
    // Where a local connection completes later, it is given a moment.
    pollfd watch {fd.get(), POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    if (poll(&watch, 1, static_cast<int>(kAttemptPause.count())) != 1
        || getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
        return {};
    return fd;
}

// Asks the running copy to come to the front; false when it cannot be reached.
bool activate_running_copy(int lock_fd, const ReachAttempts& attempts)
{
    for (int attempt = 0; attempt < attempts.count; ++attempt) {
        if (attempt) {
            if (attempts.pause)
                attempts.pause();
            else
                std::this_thread::sleep_for(kAttemptPause);
        }
        std::string endpoint = read_endpoint(lock_fd);
        if (!endpoint.starts_with(kUnixPrefix))
            continue;
        Fd connection = connect_to(endpoint.substr(kUnixPrefix.size()));
        if (!connection)
            continue;
        if (peer_is_this_user(connection.get())) {
            // The first copy does not read it: connecting is the request.
            [[maybe_unused]] auto sent
                = send(connection.get(), kActivate.data(), kActivate.size(), kSendFlags);
            return true;
        }
    }
    return false;
}

} // namespace

struct SingleInstance::State {
    Fd lock;
    Fd listener;
    std::string socket_path; // a socket file to remove at the end, if any
    std::string socket_folder; // a temporary folder to remove at the end, if any

    void listen(const InstancePlaces& places);
};

// Binds the socket in the first safe folder and says where in the lock file.
void SingleInstance::State::listen(const InstancePlaces& places)
{
    // Holding the lock, this copy is the only one for the store: a socket
    // file left by one that crashed can go.
    auto bind_at = [&](const std::string& path) {
        unlink(path.c_str());
        auto address = socket_address(path);
        Fd fd = stream_socket();
        if (!address || !fd || bind(fd.get(), generic(*address), sizeof *address) != 0)
            return false;
        if (::listen(fd.get(), kBacklog) != 0) {
            unlink(path.c_str());
            return false;
        }
        listener = std::move(fd);
        return true;
    };
    auto bound = [&](std::optional<std::string> candidate) {
        return candidate && bind_at(*candidate) ? candidate : std::nullopt;
    };
    std::optional<std::string> path = bound(runtime_socket_path(places));
    if (!path)
        path = bound(data_store_socket_path(places.data_dir));
    if (auto folder = path ? std::nullopt : temporary_socket_folder(places)) {
        if (bind_at(*folder + "/socket")) {
            path = *folder + "/socket";
            socket_folder = *folder;
        } else {
            rmdir(folder->c_str());
        }
    }
    if (!path)
        return; // later copies cannot reach this one and say so
    socket_path = *path;
    std::string line = std::string(kUnixPrefix) + *path + "\n";
    if (ftruncate(lock.get(), 0) != 0
        || pwrite(lock.get(), line.data(), line.size(), 0) != static_cast<ssize_t>(line.size()))
        listener.reset(); // nobody can find it
}

InstancePlaces InstancePlaces::from_environment(std::string data_dir)
{
    InstancePlaces places;
    places.data_dir = std::move(data_dir);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
        places.runtime_dir = runtime;
    const char* tmp = std::getenv("TMPDIR");
    places.tmp_dir = tmp && *tmp ? tmp : "/tmp";
    places.identifier = TIDEWELL_IDENTIFIER;
    return places;
}

Result<StartOutcome<SingleInstance>> SingleInstance::acquire_or_activate(
    const InstancePlaces& places, ReachAttempts attempts)
{
    make_folders(places.data_dir);
    std::string lock_path = places.data_dir + "/instance.lock";
    Fd lock(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    auto state = std::make_unique<State>();
    if (!lock) // no lock to be had; run anyway
        return StartOutcome<SingleInstance>(
            std::unique_ptr<SingleInstance>(new SingleInstance(std::move(state))));
    if (flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (!activate_running_copy(lock.get(), attempts))
            return make_error("another copy is running with the data store " + places.data_dir
                + " but does not answer; this copy does not start");
        return StartOutcome<SingleInstance>(AnotherCopyRuns {});
    }
    state->lock = std::move(lock);
    state->listen(places);
    return StartOutcome<SingleInstance>(
        std::unique_ptr<SingleInstance>(new SingleInstance(std::move(state))));
}

SingleInstance::SingleInstance(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

SingleInstance::~SingleInstance()
{
    m_state->listener.reset();
    if (!m_state->socket_path.empty())
        unlink(m_state->socket_path.c_str());
    if (!m_state->socket_folder.empty())
        rmdir(m_state->socket_folder.c_str());
    m_state->lock.reset(); // releases the lock
}

int SingleInstance::listen_fd() const
{
    return m_state->listener.get();
}

bool SingleInstance::take_activations()
{
    if (!m_state->listener)
        return false;
    bool ours = false;
    // A bounded batch per call: connections still waiting keep the socket
    // readable, so the loop comes back for them after its other work.
    for (int taken = 0; taken < kBatch; ++taken) {
        Fd connection = accept_connection(m_state->listener.get());
        if (!connection) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return ours; // none waiting any more
        }
        ours = peer_is_this_user(connection.get()) || ours;
    }
    return ours;
}

} // namespace tw::shell
