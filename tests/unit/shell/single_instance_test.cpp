/*
 * Tests SingleInstance::acquire_or_activate and InstancePlaces::from_environment on real folders,
 * sockets and file locks under a fresh temporary root for each test. The copy that holds the lock
 * on the data store's instance.lock listens on a Unix socket and writes "unix:<path>\n" into that
 * file. A later copy reads the line, connects and gets AnotherCopyRuns, and the first copy sees
 * the request through take_activations. The socket's folder is the runtime folder, else the data
 * store, else the temporary folder; a folder is skipped if it is not private enough, is a link, or
 * would make the socket path too long. ReachAttempts sets how many times a later copy tries to
 * reach the holder and what runs between tries, so tests can pause without sleeping.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <variant>

#include "config/identity.generated.h"
#include "shell/single_instance.h"

namespace tw::shell {
namespace {

namespace fs = std::filesystem;

// Names the program's folder under the runtime folder and begins the name of the temporary socket
// folder.
constexpr const char* kIdentifier = "com.example.instance-test";

// Unwraps a start that must have made this copy the first; an error or an AnotherCopyRuns outcome
// fails the test and returns null, which the callers' ASSERT_TRUE then stops on.
std::unique_ptr<SingleInstance> started(Result<StartOutcome<SingleInstance>> outcome)
{
    if (!outcome) {
        ADD_FAILURE() << outcome.error().message;
        return nullptr;
    }
    if (!std::holds_alternative<std::unique_ptr<SingleInstance>>(outcome.value())) {
        ADD_FAILURE() << "another copy was found";
        return nullptr;
    }
    return std::get<std::unique_ptr<SingleInstance>>(std::move(outcome.value()));
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The socket path the lock holder wrote into the lock file; empty if none.
std::string endpoint_path(const std::string& data_dir)
{
    std::string text = read_file(data_dir + "/instance.lock");
    // A line without its prefix or its closing newline counts as nothing written, just as a
    // half-written line would.
    if (!text.starts_with("unix:") || !text.ends_with("\n"))
        return {};
    // Drops the 5-character "unix:" and the final newline: "unix:/r/s\n" has 10 characters, and
    // substr(5, 4) gives "/r/s".
    return text.substr(5, text.size() - 6);
}

std::optional<struct stat> status_of(const std::string& path)
{
    struct stat info { };
    // lstat reports a link as a link rather than as what it points to, which lets the mode and
    // type checks see it.
    if (lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    return info;
}

// A folder made with exactly `mode`, whatever the umask.
void make_folder(const std::string& path, mode_t mode)
{
    fs::create_directories(path);
    // create_directories leaves an existing folder alone, so chmod also resets the mode of a
    // folder places_in already made, which the setup cases rely on.
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// A socket of this test's listening at `path`, standing in for another copy.
struct Listener {
    explicit Listener(const std::string& path)
        : fd(socket(AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // strncpy stops one byte short of sun_path, so the zeroed address keeps its terminator,
        // and a longer path is cut off.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        // The listener never accepts, so incoming connections just wait in its backlog of 4.
        EXPECT_EQ(listen(fd, 4), 0);
    }
    ~Listener() { close(fd); }
    int fd;
};

// Connects to the socket at `path` as another copy would, sending nothing;
// -1 when that fails.
int connect_to(const std::string& path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // A failed socket is closed, so a failed try leaves no descriptor open.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Each test's folders in a fresh folder of its own: a data store (not made
// yet), a private runtime folder and a temporary folder.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX inside the string's buffer, so afterwards pattern holds the
        // new folder's name.
        std::string pattern = (fs::temp_directory_path() / "tw-instance-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
    }
    void TearDown() override { fs::remove_all(m_root); }

    // Fresh places under <root>/<name>.
    InstancePlaces places_in(const std::string& name)
    {
        std::string base = m_root + "/" + name;
        // run and tmp are made private so they pass the checks; data is left unmade for
        // acquire_or_activate to create.
        make_folder(base + "/run", 0700);
        make_folder(base + "/tmp", 0700);
        // In order: data store, runtime folder, temporary folder, identifier.
        return {base + "/data", base + "/run", base + "/tmp", kIdentifier};
    }

    static ReachAttempts quick(int count = 3)
    {
        // The pause does nothing, so failed reaches are retried at once, three times by default.
        return {count, [] {}};
    }

    std::string m_root;
};

// Where the socket ended up, judged from the endpoint line in the lock file.
enum class Folder { Runtime, DataStore, Temporary };

TEST_F(SingleInstanceTest, ListensInTheFirstSafeFolder)
{
    // One hundred characters pushes any socket path below that folder past what sun_path holds.
    const std::string long_name(100, 'x');
    struct Case {
        const char* name;
        std::function<void(InstancePlaces&)> setup;
        Folder expected;
    };
    const Case cases[] = {
        {"runtime folder fine", [](InstancePlaces&) {}, Folder::Runtime},
        {"runtime folder a link to a fine one",
            [](InstancePlaces& p) {
                // A link to a private runtime folder is still accepted; only a link in place of
                // the program's own folder sends the socket elsewhere.
                fs::create_directory_symlink(*p.runtime_dir, *p.runtime_dir + "-link");
                p.runtime_dir = *p.runtime_dir + "-link";
            },
            Folder::Runtime},
        {"no runtime folder", [](InstancePlaces& p) { p.runtime_dir.reset(); }, Folder::DataStore},
        {"runtime folder empty", [](InstancePlaces& p) { p.runtime_dir = ""; }, Folder::DataStore},
        {"runtime folder not absolute", [](InstancePlaces& p) { p.runtime_dir = "run"; }, Folder::DataStore},
        {"runtime folder missing", [](InstancePlaces& p) { p.runtime_dir = *p.runtime_dir + "-gone"; },
            Folder::DataStore},
        {"runtime folder open to others", [](InstancePlaces& p) { make_folder(*p.runtime_dir, 0777); },
            Folder::DataStore},
        {"runtime folder readable by the group", [](InstancePlaces& p) { make_folder(*p.runtime_dir, 0750); },
            Folder::DataStore},
        {"program's runtime folder open to others",
            [](InstancePlaces& p) { make_folder(*p.runtime_dir + "/" + p.identifier, 0755); },
            Folder::DataStore},
        {"program's runtime folder a link",
            [](InstancePlaces& p) {
                make_folder(*p.runtime_dir + "/elsewhere", 0700);
                fs::create_directory_symlink(
                    *p.runtime_dir + "/elsewhere", *p.runtime_dir + "/" + p.identifier);
            },
            Folder::DataStore},
        {"runtime socket path too long",
            [&](InstancePlaces& p) {
                p.runtime_dir = *p.runtime_dir + "/" + long_name;
                make_folder(*p.runtime_dir, 0700);
            },
            Folder::DataStore},
        {"no runtime folder, data store readable by others",
            [](InstancePlaces& p) {
                p.runtime_dir.reset();
                // Here others can read the data store but not write it, and the socket still goes
                // there; only write access for the group or others, as in 0777 or 0770, moves it
                // to the temporary folder.
                make_folder(p.data_dir, 0755);
            },
            Folder::DataStore},
        {"no runtime folder, data store open to others",
            [](InstancePlaces& p) {
                p.runtime_dir.reset();
                make_folder(p.data_dir, 0777);
            },
            Folder::Temporary},
        {"runtime folder and data store open to others",
            [](InstancePlaces& p) {
                make_folder(*p.runtime_dir, 0777);
                make_folder(p.data_dir, 0777);
            },
            Folder::Temporary},
        {"no runtime folder, data store writable by the group",
            [](InstancePlaces& p) {
                p.runtime_dir.reset();
                make_folder(p.data_dir, 0770);
            },
            Folder::Temporary},
        {"no runtime folder, data store's socket folder a link",
            [](InstancePlaces& p) {
                p.runtime_dir.reset();
                make_folder(p.data_dir + "/elsewhere", 0700);
                // The data store's socket folder is named instance, and a link in its place is
                // refused.
                fs::create_directory_symlink(p.data_dir + "/elsewhere", p.data_dir + "/instance");
            },
            Folder::Temporary},
        {"no runtime folder, data store socket path too long",
            [&](InstancePlaces& p) {
                p.runtime_dir.reset();
                // The data store is created later, so only the length of its socket path decides
                // the outcome.
                p.data_dir += "/" + long_name;
            },
            Folder::Temporary},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own numbered folder, so no case sees another's lock, socket or modes.
        InstancePlaces places = places_in(std::to_string(index++));
        c.setup(places);
        auto instance = started(SingleInstance::acquire_or_activate(places, quick()));
        ASSERT_TRUE(instance);

        std::string socket = endpoint_path(places.data_dir);
        // On failure, the lock file's contents are printed.
        ASSERT_FALSE(socket.empty()) << read_file(places.data_dir + "/instance.lock");
        std::string folder = fs::path(socket).parent_path().string();
        std::string name = fs::path(socket).filename().string();
        switch (c.expected) {
        case Folder::Runtime: {
            EXPECT_EQ(folder, *places.runtime_dir + "/" + kIdentifier);
            // instance-<16 hexadecimal digits>.sock
            ASSERT_EQ(name.size(), 30u) << name;
            EXPECT_TRUE(name.starts_with("instance-") && name.ends_with(".sock")) << name;
            // Index 9 is just past "instance-", and the 16 digits end at 25, where the dot of
            // ".sock" is the first character that is not a hex digit: 9 + 16 + 5 = 30.
            EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 9), 25u) << name;
            break;
        }
        case Folder::DataStore:
            EXPECT_EQ(folder, places.data_dir + "/instance");
            EXPECT_EQ(name, "socket");
            break;
        case Folder::Temporary:
            // The temporary choice is a fresh folder under tmp_dir whose name is the identifier
            // followed by a dash.
            EXPECT_EQ(fs::path(folder).parent_path().string(), places.tmp_dir);
            EXPECT_TRUE(fs::path(folder).filename().string().starts_with(std::string(kIdentifier) + "-"))
                << folder;
            EXPECT_EQ(name, "socket");
            break;
        }
        auto folder_status = status_of(folder);
        ASSERT_TRUE(folder_status);
        EXPECT_TRUE(S_ISDIR(folder_status->st_mode));
        EXPECT_EQ(folder_status->st_uid, getuid());
        // Whichever folder was chosen, it must be a directory owned by this user with mode exactly
        // 0700.
        EXPECT_EQ(folder_status->st_mode & 07777, 0700u);
        auto socket_status = status_of(socket);
        ASSERT_TRUE(socket_status);
        EXPECT_TRUE(S_ISSOCK(socket_status->st_mode));
        auto lock_status = status_of(places.data_dir + "/instance.lock");
        ASSERT_TRUE(lock_status);
        // The lock file gives the group and others no permissions at all.
        EXPECT_EQ(lock_status->st_mode & 077, 0u);

        int fd = instance->listen_fd();
        ASSERT_GE(fd, 0);
        // The listening descriptor must be close-on-exec and non-blocking.
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
        EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);

        // Ending the instance removes the socket, and in the temporary case its folder as well.
        instance.reset();
        EXPECT_FALSE(status_of(socket)) << "the socket is removed at the end";
        if (c.expected == Folder::Temporary) {
            EXPECT_FALSE(status_of(folder)) << "the temporary folder is removed at the end";
        }
    }
}

TEST_F(SingleInstanceTest, MissingDataStoreIsMadePrivateWithItsParents)
{
    InstancePlaces places = places_in("store");
    places.data_dir += "/a/b";
    auto instance = started(SingleInstance::acquire_or_activate(places, quick()));
    ASSERT_TRUE(instance);
    // Both the data store and the folder made above it must give the group and others no
    // permissions.
    for (const auto& folder : {places.data_dir, fs::path(places.data_dir).parent_path().string()}) {
        auto info = status_of(folder);
        ASSERT_TRUE(info) << folder;
        EXPECT_EQ(info->st_mode & 077, 0u) << folder;
    }
    EXPECT_FALSE(endpoint_path(places.data_dir).empty());
}

TEST_F(SingleInstanceTest, SecondCopyOnTheSameStoreAsksTheFirstAndStops)
{
    InstancePlaces places = places_in("store");
    auto first = started(SingleInstance::acquire_or_activate(places, quick()));
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->take_activations()) << "nobody has asked yet";

    // The second start succeeds as AnotherCopyRuns because it reached the first copy through the
    // socket named in the lock file.
    auto second = SingleInstance::acquire_or_activate(places, quick());
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_TRUE(std::holds_alternative<AnotherCopyRuns>(second.value()));
    EXPECT_TRUE(first->take_activations());
    EXPECT_FALSE(first->take_activations()) << "each request counts once";

    // Once the first has ended, the store is free for the next copy.
    first.reset();
    auto next = started(SingleInstance::acquire_or_activate(places, quick()));
    ASSERT_TRUE(next);
    EXPECT_GE(next->listen_fd(), 0);
}

TEST_F(SingleInstanceTest, ConnectionsThatSendNothingAreAllTakenAtOnce)
{
    InstancePlaces places = places_in("store");
    auto instance = started(SingleInstance::acquire_or_activate(places, quick()));
    ASSERT_TRUE(instance);
    std::string socket = endpoint_path(places.data_dir);
    // Three connections that send nothing count together as a single true from take_activations,
    // which then resets.
    int connections[3];
    for (int& fd : connections) {
        fd = connect_to(socket);
        ASSERT_GE(fd, 0);
    }
    EXPECT_TRUE(instance->take_activations());
    EXPECT_FALSE(instance->take_activations());
    for (int fd : connections) {
        char byte;
        // read returning 0 is end of file: the first copy closed each connection after taking it.
        EXPECT_EQ(read(fd, &byte, 1), 0) << "the first copy hung up";
        close(fd);
    }
}

TEST_F(SingleInstanceTest, StoresSharingARuntimeFolderEachHaveTheirOwnSocket)
{
    InstancePlaces one = places_in("shared");
    // Same runtime folder, different data store.
    InstancePlaces two = one;
    two.data_dir += "-two";
    auto first = started(SingleInstance::acquire_or_activate(one, quick()));
    auto second = started(SingleInstance::acquire_or_activate(two, quick()));
    ASSERT_TRUE(first && second);
    // Each store has its own socket name, yet both sockets sit in the program's one runtime
    // folder.
    EXPECT_NE(endpoint_path(one.data_dir), endpoint_path(two.data_dir));
    EXPECT_EQ(fs::path(endpoint_path(one.data_dir)).parent_path(),
        fs::path(endpoint_path(two.data_dir)).parent_path());

    auto again = SingleInstance::acquire_or_activate(two, quick());
    ASSERT_TRUE(again) << again.error().message;
    // Asking through two's store reaches only the second copy.
    EXPECT_TRUE(std::holds_alternative<AnotherCopyRuns>(again.value()));
    EXPECT_FALSE(first->take_activations());
    EXPECT_TRUE(second->take_activations());
}

TEST_F(SingleInstanceTest, ReachesAFirstCopyThatWritesWhereItListensLate)
{
    InstancePlaces places = places_in("store");
    auto first = started(SingleInstance::acquire_or_activate(places, quick()));
    ASSERT_TRUE(first);
    std::string lock_path = places.data_dir + "/instance.lock";
    std::string line = read_file(lock_path);
    write_file(lock_path, ""); // as if the first copy were still starting
    int pauses = 0;
    // Five tries are allowed; the second pause puts the line back, so the third try reaches the
    // first copy and no further pause runs.
    ReachAttempts attempts {5, [&] {
                                if (++pauses == 2)
                                    write_file(lock_path, line);
                            }};
    auto second = SingleInstance::acquire_or_activate(places, attempts);
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_TRUE(std::holds_alternative<AnotherCopyRuns>(second.value()));
    EXPECT_EQ(pauses, 2);
    EXPECT_TRUE(first->take_activations());
}

TEST_F(SingleInstanceTest, LockHolderThatCannotBeReachedStopsThisCopy)
{
    InstancePlaces places = places_in("store");
    make_folder(places.data_dir, 0700);
    std::string lock_path = places.data_dir + "/instance.lock";
    std::string listening = places.data_dir + "/listening";
    // A real listener, so a well-formed line pointing here could be reached; the cases show that
    // none of the malformed lines leads to it.
    Listener listener(listening);
    struct Case {
        const char* name;
        std::string lock_text;
    };
    const Case cases[] = {
        {"nothing written", ""},
        {"nobody listens there", "unix:" + places.data_dir + "/gone\n"},
        {"line not finished", "unix:" + listening},
        {"not a socket path", "tcp:127.0.0.1:1\n"},
        {"socket path too long", "unix:" + places.data_dir + "/" + std::string(120, 'x') + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(lock_path, c.lock_text);
        // Holds the lock the way a running copy would, so the start under test finds the store
        // taken.
        int holder = open(lock_path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
        int pauses = 0;
        auto outcome = SingleInstance::acquire_or_activate(places, {4, [&] { ++pauses; }});
        // Closing the descriptor releases the lock before the next case rewrites the file.
        close(holder);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().message,
            "another copy is running with the data store " + places.data_dir
                + " but does not answer; this copy does not start");
        EXPECT_EQ(pauses, 3) << "four attempts, a pause between two";
    }
    // Each ended before the holder could be asked: nothing reached the listener.
    int flags = fcntl(listener.fd, F_GETFL);
    ASSERT_EQ(fcntl(listener.fd, F_SETFL, flags | O_NONBLOCK), 0);
    // With the listener non-blocking, a failing accept shows that no connection is waiting.
    EXPECT_LT(accept(listener.fd, nullptr, nullptr), 0);
}

TEST_F(SingleInstanceTest, LockFileOfAnotherUserIsNotBelieved)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs to run as root to give the lock file away";
    InstancePlaces places = places_in("store");
    auto first = started(SingleInstance::acquire_or_activate(places, quick()));
    ASSERT_TRUE(first);
    // Only the file's owner changes; the first copy still holds the lock and still listens.
    ASSERT_EQ(chown((places.data_dir + "/instance.lock").c_str(), 65534, 65534), 0);
    auto second = SingleInstance::acquire_or_activate(places, quick());
    // A lock file owned by someone else is not followed, so the start fails instead of connecting,
    // and the first copy sees no request.
    EXPECT_FALSE(second);
    EXPECT_FALSE(first->take_activations());
}

TEST(InstancePlaces, FromTheEnvironment)
{
    struct Case {
        const char* runtime; // nullptr: not set
        const char* tmp;
        std::optional<std::string> expected_runtime;
        std::string expected_tmp;
    };
    const Case cases[] = {
        {nullptr, nullptr, std::nullopt, "/tmp"},
        {"", "", "", "/tmp"},
        {"/run/user/1000", "/var/tmp/mine", "/run/user/1000", "/var/tmp/mine"},
    };
    auto saved = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    auto put = [](const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    };
    // The real values are saved and restored after the loop, because setenv and unsetenv change
    // the whole process's environment.
    const auto runtime_before = saved("XDG_RUNTIME_DIR");
    const auto tmp_before = saved("TMPDIR");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runtime ? c.runtime : "(unset)");
        put("XDG_RUNTIME_DIR", c.runtime ? std::optional<std::string>(c.runtime) : std::nullopt);
        put("TMPDIR", c.tmp ? std::optional<std::string>(c.tmp) : std::nullopt);
        auto places = InstancePlaces::from_environment("/home/someone/data");
        EXPECT_EQ(places.data_dir, "/home/someone/data");
        EXPECT_EQ(places.runtime_dir, c.expected_runtime);
        EXPECT_EQ(places.tmp_dir, c.expected_tmp);
        // The identifier comes from the generated identity header, not from the environment.
        EXPECT_EQ(places.identifier, TIDEWELL_IDENTIFIER);
    }
    put("XDG_RUNTIME_DIR", runtime_before);
    put("TMPDIR", tmp_before);
}

} // namespace
} // namespace tw::shell
