#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "bridge/channels.h"
#include "bridge/command_group.h"
#include "bridge/events.h"
#include "bridge/host.h"
#include "bridge/resources.h"
#include "content/icon.h"

// The shell's built-in command groups.
namespace tw::bridge {

inline constexpr std::string_view kChannelGroupName = "__SHELL_CHANNEL__";

// Runs a command off the main thread.
using TaskSpawner = std::function<void(std::function<void()>)>;

struct GroupServices {
    std::shared_ptr<BridgeHost> host;
    std::shared_ptr<ResourceTables> resources;
    // Copied into a page's resource table on request; nullopt when the program
    // has no default window icon.
    std::optional<content::IconImage> default_window_icon;
    // The shared task pool unless a caller (a test) runs tasks its own way.
    TaskSpawner spawn;
    // Made over `host` when not given.
    std::shared_ptr<EventHub> events = nullptr;
    std::shared_ptr<ChannelDataQueue> channel_data = nullptr;
};

// Runs on tw::TaskPool::shared().
TaskSpawner task_pool_spawner();

// Registers more groups after the built-in ones (a test program's own).
using ExtraGroups = std::function<Result<void>(CommandRegistry&, const GroupServices&)>;

// The channel named by the call's argument `name`, to the calling web view.
Result<Channel> channel_for(const GroupServices& services, const CommandCall& call, std::string_view name);

// "path", "event", "window", "webview", "app", "resources", "image", "menu",
// then the channel group, in this order.
CommandRegistry make_builtin_command_registry(GroupServices services);

} // namespace tw::bridge
