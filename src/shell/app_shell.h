#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "config/window_spec.h"
#include "menu/app_menu.h"
#include "shell/backend.h"
#include "shell/main_thread_host.h"
#include "shell/open_windows.h"
#include "shell/shell_core.h"
#include "support/result.h"

namespace tw::shell {

// The editing items of the menu, performed by the window's web view.
enum class EditCommand { Undo, Redo, Cut, Copy, Paste, SelectAll };

// One native window with its web view, as the menu, the bridge and the
// program's lifetime act on it. Main thread.
class NativeWindow : public WindowOperations {
public:
    virtual ~NativeWindow() = default;

    // Loads the web view's first page.
    virtual void load(const std::string& url) = 0;
    // Brought to the front on the user's behalf (a second launch).
    virtual void present() = 0;
    // As the user's close control: the page may keep the window open.
    virtual void close() = 0;
    virtual void edit(EditCommand command) = 0;
    virtual void show_about(const menu::AboutData& about) = 0;
    virtual void minimize() = 0;
    virtual void toggle_fullscreen() = 0;
};

// What a backend's window tells the application.
struct WindowHooks {
    // The window and its web view are gone (the window system's destroy).
    std::function<void()> destroyed;
    // A menu item of this window's menu bar was chosen.
    std::function<void(const menu::MenuItem& item)> menu_item;
};

// The part of a backend that is the same whatever the toolkit: the shell
// core and the bridge host made in order, the loop's start and end, the
// windows built from their definitions and kept by label, and what each menu
// item does. A toolkit adds its loop and makes its windows. Main thread.
class AppShell : public Backend, public WindowFinder {
public:
    ~AppShell() override;
    AppShell(const AppShell&) = delete;
    AppShell& operator=(const AppShell&) = delete;

    // Posts `ready` to the loop, runs it, then tells what the wrong-key log
    // left out and lets the windows go. Returns the exit status.
    int run(std::function<void()> ready) final;
    void quit(int status) final;
    Result<void> build_windows(const WindowStep& extra_step = {}) final;

    NativeWindow* find_window(std::string_view label) const final;

    // Another copy of the program was started: the first window comes forward.
    void another_copy_started() const { m_windows.another_copy_started(); }

protected:
    explicit AppShell(MainThread main_thread);

    // Builds the menu and the command groups with this shell's windows as the
    // bridge's host. Once, before the loop runs.
    Result<void> start_core(CoreInputs inputs, const CoreExtras& extras);
    const ShellCore& core() const { return *m_core; }

    // The toolkit's loop: runs until stop_loop().
    virtual void run_loop() = 0;
    virtual void stop_loop() = 0;
    // A native window with its menu bar and web view, from its definition
    // and the core's wiring; the window calls `hooks` as things happen.
    virtual Result<std::unique_ptr<NativeWindow>> make_window(
        const config::WindowSpec& definition, WindowWiring wiring, WindowHooks hooks)
        = 0;

private:
    void menu_item_chosen(std::string_view window_label, const menu::MenuItem& item);

    MainThread m_main_thread;
    std::shared_ptr<MainThreadHost> m_host;
    std::unique_ptr<const ShellCore> m_core;
    OpenWindows<NativeWindow> m_windows;
    int m_exit_status = 0;
    bool m_running = false;
};

} // namespace tw::shell
