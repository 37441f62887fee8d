#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/dispatch.h"
#include "bridge/events.h"
#include "bridge/groups.h"
#include "bridge/host.h"
#include "bridge/resources.h"
#include "config/window_spec.h"
#include "menu/app_menu.h"
#include "shell/built_in_config.h"
#include "shell/web_view_handlers.h"
#include "shell/window_events.h"
#include "support/result.h"

namespace tw::shell {

// What start-up has made before the shell is built.
struct CoreInputs {
    std::shared_ptr<const BuiltInConfig> config;
    std::string invoke_key;
    std::string transport_script; // made from the key
};

// What the core asks of a backend.
struct BackendLinks {
    // The backend's windows and web views, as the bridge's commands see them.
    std::shared_ptr<bridge::BridgeHost> host;
    // Queues a task on the main thread; callable from any thread, never runs
    // the task before returning.
    bridge::TaskSpawner post_to_main;
    // Runs a task off the main thread; the shared task pool when empty.
    bridge::TaskSpawner spawn = {};
};

// Test programs' additions; empty in the program.
struct CoreExtras {
    // Runs after the command groups are registered and before they are
    // initialised (tests make it fail).
    std::function<Result<void>()> step;
    // A test program's own groups, registered after the built-in ones.
    bridge::ExtraGroups groups;
};

// One window as the core has prepared it; the backend makes the native
// window and web view from it.
struct WindowWiring {
    std::string start_url;
    // The bridge's scripts, in order, before any page script; the web-view
    // layer may put its own message-channel script first.
    std::vector<std::string> init_scripts;
    WebViewHandlers handlers;
    // The window's built-in events; the same object the handlers report file
    // drags to.
    std::shared_ptr<const WindowEventSink> events;
};

// Everything the application decides, whatever draws its windows: the menu,
// the command registry and its services, the event hub, the access policy and
// the bridge context, built once and read-only afterwards; and the wiring of
// a window definition into the handlers its web view calls. A backend adds
// windows, web views, menu rendering and a loop.
class ShellCore {
public:
    // Builds the menu, then registers the command groups (the channel group
    // last) and initialises them with the plugin settings.
    static Result<std::unique_ptr<const ShellCore>> create(
        CoreInputs inputs, BackendLinks backend, const CoreExtras& extras = {});
    ShellCore(const ShellCore&) = delete;
    ShellCore& operator=(const ShellCore&) = delete;

    const BuiltInConfig& config() const { return *m_config; }
    const menu::AppMenu& menu() const { return *m_menu; }
    const bridge::BridgeContext& bridge() const { return *m_bridge; }
    bridge::EventHub& events() const { return *m_events; }

    // The definitions of the windows to build at start, in order.
    std::vector<const config::WindowSpec*> windows_to_create() const;

    // Prepares one window: its start address, its scripts and its handlers.
    // Fails when the scripts cannot be made (a label that is not text).
    Result<WindowWiring> wire_window(const config::WindowSpec& definition) const;

    // A window is gone: what the application kept for its web view goes too.
    void window_closed(std::string_view label) const;

    // What the wrong-key log left out since its last line, for the end of the run.
    std::string flush_mismatch_log() const;

private:
    ShellCore() = default;

    std::shared_ptr<const BuiltInConfig> m_config;
    std::string m_transport_script;
    bridge::TaskSpawner m_post_to_main;
    bridge::TaskSpawner m_spawn;
    std::shared_ptr<const menu::AppMenu> m_menu;
    std::shared_ptr<bridge::ResourceTables> m_resources;
    std::shared_ptr<bridge::EventHub> m_events;
    std::shared_ptr<bridge::CommandRegistry> m_commands;
    std::shared_ptr<const bridge::BridgeContext> m_bridge;
};

// The address a window's web view starts at.
std::string start_url(const config::WindowUrl& url);

} // namespace tw::shell
