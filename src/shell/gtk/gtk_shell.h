#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge/command_group.h"
#include "bridge/groups.h"
#include "shell/app_state.h"
#include "shell/gtk/gtk_window.h"
#include "support/result.h"

namespace tw::gtk {

class GtkBridgeHost;
class SingleInstance;

// The desktop application shell on GTK: event loop, menu bar, windows and
// their web views, and the platform side of the page bridge.
class GtkShell {
public:
    // Creates the event loop (GTK on the calling, main, thread), the menu
    // and the command groups, in that order. Returns no shell (and no error)
    // when another copy of the program runs on the same data store: that
    // copy has been asked to come to the front instead. `extra_step` runs after the
    // groups are registered and before they are initialised (tests make it
    // fail); empty in the program. `extra_groups` registers a test program's
    // own groups after the built-in ones.
    static Result<std::unique_ptr<GtkShell>> create(std::shared_ptr<shell::AppState> state,
        const std::function<Result<void>()>& extra_step = {}, const bridge::ExtraGroups& extra_groups = {});
    ~GtkShell();
    GtkShell(const GtkShell&) = delete;
    GtkShell& operator=(const GtkShell&) = delete;

    // Runs the loop; `ready` is called once the loop is running. Returns the
    // exit status: 0 once the last window is gone or on quit.
    int run(std::function<void()> ready);
    void quit(int status);

    // Builds every window whose definition asks for it; `extra_step` runs
    // before each (tests make it fail).
    Result<void> build_windows(const std::function<Result<void>(const config::WindowSpec&)>& extra_step = {});

    ShellWindow* find_window(std::string_view label) const;
    ShellWebView* find_web_view(std::string_view label) const;

    // Window and web-view operations behind the bridge's commands.
    Result<void> start_dragging(std::string_view window_label);
    Result<void> toggle_maximize(std::string_view window_label);
    Result<void> print(std::string_view webview_label);
    Result<void> set_zoom(std::string_view webview_label, double factor);

private:
    explicit GtkShell(std::shared_ptr<shell::AppState> state);
    Result<void> build_window(const config::WindowSpec& definition);
    void window_destroyed(const std::string& label);
    void menu_item_activated(const std::string& window_label, const menu::MenuItem& item);

    std::shared_ptr<shell::AppState> m_state;
    std::unique_ptr<SingleInstance> m_instance;
    std::shared_ptr<GtkBridgeHost> m_host;
    std::shared_ptr<bridge::EventHub> m_events;
    std::shared_ptr<bridge::CommandRegistry> m_commands;
    std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>> m_windows;
    std::vector<std::unique_ptr<ShellWindow>> m_closed_windows; // released once their signals are done
    int m_exit_status = 0;
    bool m_running = false;
};

} // namespace tw::gtk
