#include "shell/gtk/gtk_single_instance.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "config/identity.generated.h"
#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/gobject_ptr.h"

namespace tw::gtk {
namespace {

constexpr std::string_view kUnixPrefix = "unix:";
// How long a later copy tries to reach the first one: the lock holder may
// still be starting.
constexpr int kAttempts = 50;
constexpr gulong kAttemptPause = 100 * 1000; // microseconds

// A folder that only this user can enter: owned by it, not a symbolic link,
// no permissions for group or others.
bool is_private_folder(const std::string& path)
{
    struct stat info { };
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid()
        && (info.st_mode & 077) == 0;
}

// A folder of this user's that nobody else can rename or replace entries in.
bool is_closed_to_writers(const std::string& path)
{
    struct stat info { };
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid()
        && (info.st_mode & 022) == 0;
}

bool fits_socket_address(const std::string& path)
{
    return path.size() < sizeof(sockaddr_un::sun_path);
}

// `folder`, made 0700 if it is missing, when it then is a private folder.
bool make_private_folder(const std::string& folder)
{
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return is_private_folder(folder);
}

// $XDG_RUNTIME_DIR/<identifier>/instance-<digest of the data store>.sock,
// when the runtime folder is the user's own and the path fits a socket address.
std::optional<std::string> runtime_socket_path(const std::string& data_dir)
{
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/')
        return std::nullopt;
    struct stat info { };
    if (stat(runtime, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()
        || (info.st_mode & 077))
        return std::nullopt;
    std::string folder = std::string(runtime) + "/" TIDEWELL_IDENTIFIER;
    if (!make_private_folder(folder))
        return std::nullopt;
    GCharPtr digest(g_compute_checksum_for_string(G_CHECKSUM_SHA256, data_dir.c_str(), -1));
    std::string path = folder + "/instance-" + std::string(digest.get(), 16) + ".sock";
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
std::optional<std::string> temporary_socket_folder()
{
    std::string pattern = std::string(g_get_tmp_dir()) + "/" TIDEWELL_IDENTIFIER "-XXXXXX";
    if (!mkdtemp(pattern.data()) || !is_private_folder(pattern)
        || !fits_socket_address(pattern + "/socket")) {
        rmdir(pattern.c_str());
        return std::nullopt;
    }
    return pattern;
}

GObjectPtr<GSocketAddress> socket_address(std::string_view endpoint)
{
    if (endpoint.starts_with(kUnixPrefix)) {
        std::string path(endpoint.substr(kUnixPrefix.size()));
        return adopt(g_unix_socket_address_new(path.c_str()));
    }
    return {};
}

// The other side of a connection runs as this user.
bool peer_is_this_user(GSocketConnection* connection)
{
    auto credentials = adopt(g_socket_get_credentials(g_socket_connection_get_socket(connection), nullptr));
    if (!credentials)
        return false;
    return g_credentials_get_unix_user(credentials.get(), nullptr) == getuid();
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

// Asks the running copy to come to the front; false when it cannot be reached.
bool activate_running_copy(int lock_fd)
{
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt)
            g_usleep(kAttemptPause);
        auto address = socket_address(read_endpoint(lock_fd));
        if (!address)
            continue;
        auto client = adopt(g_socket_client_new());
        auto connection = adopt(
            g_socket_client_connect(client.get(), G_SOCKET_CONNECTABLE(address.get()), nullptr, nullptr));
        if (!connection)
            continue;
        bool ours = peer_is_this_user(connection.get());
        if (ours) {
            GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection.get()));
            g_output_stream_write_all(out, "activate\n", 9, nullptr, nullptr, nullptr);
        }
        g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
        if (ours)
            return true;
    }
    return false;
}

} // namespace

struct SingleInstance::Listener {
    GObjectPtr<GSocketService> service;
    std::function<void()> activate;
};

Result<StartOutcome<SingleInstance>> SingleInstance::acquire_or_activate(const std::string& data_dir)
{
    g_mkdir_with_parents(data_dir.c_str(), 0700);
    std::string lock_path = data_dir + "/instance.lock";
    int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) // no lock to be had; run anyway
        return StartOutcome<SingleInstance>(
            std::unique_ptr<SingleInstance>(new SingleInstance(-1, data_dir)));
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        bool reached = activate_running_copy(fd);
        close(fd);
        if (!reached)
            return make_error("another copy is running with the data store " + data_dir
                + " but does not answer; this copy does not start");
        return StartOutcome<SingleInstance>(AnotherCopyRuns {});
    }
    return StartOutcome<SingleInstance>(std::unique_ptr<SingleInstance>(new SingleInstance(fd, data_dir)));
}

SingleInstance::SingleInstance(int lock_fd, std::string data_dir)
    : m_lock_fd(lock_fd)
    , m_data_dir(std::move(data_dir))
{
}

SingleInstance::~SingleInstance()
{
    if (m_listener) {
        g_socket_service_stop(m_listener->service.get());
        g_socket_listener_close(G_SOCKET_LISTENER(m_listener->service.get()));
        g_signal_handlers_disconnect_by_data(m_listener->service.get(), m_listener.get());
    }
    if (!m_socket_path.empty())
        unlink(m_socket_path.c_str());
    if (!m_socket_folder.empty())
        rmdir(m_socket_folder.c_str());
    if (m_lock_fd >= 0)
        close(m_lock_fd); // releases the lock
}

void SingleInstance::listen(std::function<void()> activate)
{
    if (m_lock_fd < 0)
        return; // without the lock there is nobody to tell where to find us
    m_listener = std::make_unique<Listener>();
    m_listener->service = adopt(g_socket_service_new());
    m_listener->activate = std::move(activate);

    // Holding the lock, this copy is the only one for the store: a socket
    // file left by one that crashed can go.
    auto bind_at = [&](const std::string& path) {
        unlink(path.c_str());
        auto address = socket_address(std::string(kUnixPrefix) + path);
        return address
            && g_socket_listener_add_address(G_SOCKET_LISTENER(m_listener->service.get()), address.get(),
                G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, nullptr);
    };
    auto bound = [&](std::optional<std::string> candidate) {
        return candidate && bind_at(*candidate) ? candidate : std::nullopt;
    };
    std::optional<std::string> path = bound(runtime_socket_path(m_data_dir));
    if (!path)
        path = bound(data_store_socket_path(m_data_dir));
    if (auto folder = path ? std::nullopt : temporary_socket_folder()) {
        if (bind_at(*folder + "/socket")) {
            path = *folder + "/socket";
            m_socket_folder = *folder;
        } else {
            rmdir(folder->c_str());
        }
    }
    if (!path)
        return; // later copies cannot reach this one and say so
    m_socket_path = *path;
    std::string line = std::string(kUnixPrefix) + *path + "\n";
    if (ftruncate(m_lock_fd, 0) != 0
        || pwrite(m_lock_fd, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size()))
        return;

    g_signal_connect(m_listener->service.get(), "incoming",
        G_CALLBACK(+[](GSocketService*, GSocketConnection* connection, GObject*, gpointer data) -> gboolean {
            auto* listener = static_cast<Listener*>(data);
            if (listener->activate && peer_is_this_user(connection))
                listener->activate();
            return FALSE;
        }),
        m_listener.get());
    g_socket_service_start(m_listener->service.get());
}

} // namespace tw::gtk
