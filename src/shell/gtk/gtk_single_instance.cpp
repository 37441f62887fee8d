#include "shell/gtk/gtk_single_instance.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <sys/file.h>
#include <unistd.h>

#include "config/identity.generated.h"
#include "shell/gtk/gobject_ptr.h"

namespace tw::gtk {
namespace {

// An abstract socket named after the data store, so it needs no file and
// cannot be left behind by a crash.
std::string socket_name_for(const std::string& data_dir)
{
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, data_dir.c_str(), -1);
    std::string name = std::string(TIDEWELL_IDENTIFIER ".instance.") + digest;
    g_free(digest);
    return name;
}

GObjectPtr<GSocketAddress> socket_address(const std::string& name)
{
    return adopt(g_unix_socket_address_new_with_type(
        name.c_str(), static_cast<gint>(name.size()), G_UNIX_SOCKET_ADDRESS_ABSTRACT));
}

// Asks the running copy to come to the front. The lock holder may still be
// starting, so a refused connection is tried again for a few seconds.
void activate_running_copy(const std::string& name)
{
    auto address = socket_address(name);
    for (int attempt = 0; attempt < 50; ++attempt) {
        auto client = adopt(g_socket_client_new());
        GSocketConnection* connection
            = g_socket_client_connect(client.get(), G_SOCKET_CONNECTABLE(address.get()), nullptr, nullptr);
        if (connection) {
            GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
            g_output_stream_write_all(out, "activate\n", 9, nullptr, nullptr, nullptr);
            g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
            g_object_unref(connection);
            return;
        }
        g_usleep(100 * 1000);
    }
}

// An abstract socket has no file permissions: any local user can connect to
// it. Only a copy started by the same user may bring the window forward.
bool connected_by_this_user(GSocketConnection* connection)
{
    GCredentials* credentials = g_socket_get_credentials(g_socket_connection_get_socket(connection), nullptr);
    if (!credentials)
        return false;
    uid_t peer = g_credentials_get_unix_user(credentials, nullptr);
    g_object_unref(credentials);
    return peer == getuid();
}

} // namespace

struct SingleInstance::Listener {
    GObjectPtr<GSocketService> service;
    std::function<void()> activate;
};

std::string data_store_dir()
{
    return std::string(g_get_user_data_dir()) + "/" TIDEWELL_IDENTIFIER;
}

std::unique_ptr<SingleInstance> SingleInstance::acquire_or_activate(const std::string& data_dir)
{
    g_mkdir_with_parents(data_dir.c_str(), 0700);
    std::string lock_path = data_dir + "/instance.lock";
    int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    std::string name = socket_name_for(data_dir);
    if (fd < 0)
        return std::unique_ptr<SingleInstance>(new SingleInstance(-1, name)); // no lock to be had; run anyway
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        activate_running_copy(name);
        return nullptr;
    }
    return std::unique_ptr<SingleInstance>(new SingleInstance(fd, name));
}

SingleInstance::SingleInstance(int lock_fd, std::string socket_name)
    : m_lock_fd(lock_fd)
    , m_socket_name(std::move(socket_name))
{
}

SingleInstance::~SingleInstance()
{
    if (m_listener) {
        g_socket_service_stop(m_listener->service.get());
        g_socket_listener_close(G_SOCKET_LISTENER(m_listener->service.get()));
        g_signal_handlers_disconnect_by_data(m_listener->service.get(), m_listener.get());
    }
    if (m_lock_fd >= 0)
        close(m_lock_fd); // releases the lock
}

void SingleInstance::listen(std::function<void()> activate)
{
    m_listener = std::make_unique<Listener>();
    m_listener->service = adopt(g_socket_service_new());
    m_listener->activate = std::move(activate);
    auto address = socket_address(m_socket_name);
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(m_listener->service.get()), address.get(),
            G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, nullptr))
        return; // another process holds the name; nothing to answer
    g_signal_connect(m_listener->service.get(), "incoming",
        G_CALLBACK(+[](GSocketService*, GSocketConnection* connection, GObject*, gpointer data) -> gboolean {
            auto* listener = static_cast<Listener*>(data);
            if (listener->activate && connected_by_this_user(connection))
                listener->activate();
            return FALSE;
        }),
        m_listener.get());
    g_socket_service_start(m_listener->service.get());
}

} // namespace tw::gtk
