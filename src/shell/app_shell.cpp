/*
 * Runs the lifecycle that does not depend on the toolkit. The constructor wires the window
 * registry's callbacks. start_core makes the bridge host and the shell core, and it must succeed
 * before build_windows, run or any registry callback, since all of them dereference m_core.
 * build_windows creates, registers and loads each window. run drives the subclass's loop, then
 * flushes the mismatch log, detaches the host and drops the windows. Chosen menu items are
 * dispatched to the window they came from.
 */
#include "shell/app_shell.h"

#include <cstdio>
#include <optional>
#include <utility>

namespace tw::shell {
namespace {

std::optional<EditCommand> edit_command(menu::ItemKind kind)
{
    using menu::ItemKind;
    switch (kind) {
    case ItemKind::Undo:
        return EditCommand::Undo;
    case ItemKind::Redo:
        return EditCommand::Redo;
    case ItemKind::Cut:
        return EditCommand::Cut;
    case ItemKind::Copy:
        return EditCommand::Copy;
    case ItemKind::Paste:
        return EditCommand::Paste;
    case ItemKind::SelectAll:
        return EditCommand::SelectAll;
    default:
        return std::nullopt;
    }
}

} // namespace

AppShell::AppShell(MainThread main_thread)
    : m_main_thread(std::move(main_thread))
    , m_windows({m_main_thread.post, [this](const std::string& label) { m_core->window_closed(label); },
          [this] { quit(0); }})
{
}

AppShell::~AppShell()
{
    // m_host is null when start_core never ran, hence the check.
    if (m_host)
        m_host->detach();
    m_windows.clear();
}

Result<void> AppShell::start_core(CoreInputs inputs, const CoreExtras& extras)
{
    m_host = std::make_shared<MainThreadHost>(this, m_main_thread);
    auto core = ShellCore::create(std::move(inputs), BackendLinks {m_host, m_main_thread.post}, extras);
    // On failure m_core stays null while m_host is already set.
    if (!core)
        return core.error();
    m_core = std::move(core.value());
    return {};
}

int AppShell::run(std::function<void()> ready)
{
    m_main_thread.post(std::move(ready)); // runs once the loop is iterating
    // quit() calls stop_loop only while this flag is set. A quit before run() only records the
    // status.
    m_running = true;
    run_loop();
    m_running = false;
    // Wrong keys left out of the log since its last line are told now.
    if (auto left_out = m_core->flush_mismatch_log(); !left_out.empty())
        std::fwrite(left_out.data(), 1, left_out.size(), stderr);
    m_host->detach();
    m_windows.clear();
    return m_exit_status;
}

void AppShell::quit(int status)
{
    m_exit_status = status;
    if (m_running)
        stop_loop();
}

Result<void> AppShell::build_windows(const WindowStep& extra_step)
{
    for (const config::WindowSpec* definition : m_core->windows_to_create()) {
        // A failing step stops the build; windows built before it stay registered.
        if (extra_step)
            if (auto step = extra_step(*definition); !step)
                return step;
        auto wiring = m_core->wire_window(*definition);
        if (!wiring)
            return wiring.error();
        // The URL is copied now, because the wiring is moved into make_window below.
        std::string start_url = wiring->start_url;
        // Both hooks capture the label by value, so they do not depend on the definition's
        // lifetime.
        WindowHooks hooks {[this, label = definition->label] { m_windows.destroyed(label); },
            [this, label = definition->label](const menu::MenuItem& item) { menu_item_chosen(label, item); }};
        auto window = make_window(*definition, std::move(wiring.value()), std::move(hooks));
        if (!window)
            return window.error();
        // The raw pointer is taken before ownership moves into the registry, so find_window can
        // already find the window while it loads.
        NativeWindow* made = window.value().get();
        m_windows.emplace(definition->label, std::move(window.value()));
        made->load(start_url);
    }
    return {};
}

NativeWindow* AppShell::find_window(std::string_view label) const
{
    return m_windows.find(label);
}

void AppShell::menu_item_chosen(std::string_view window_label, const menu::MenuItem& item)
{
    using menu::ItemKind;
    // Quit is handled before the window lookup, so it works even if that window is gone.
    if (item.kind == ItemKind::Quit) {
        quit(0);
        return;
    }
    NativeWindow* window = find_window(window_label);
    // A window already destroyed leaves the choice ignored.
    if (!window)
        return;
    // Editing kinds are passed to the window's web view.
    if (auto command = edit_command(item.kind)) {
        window->edit(*command);
        return;
    }
    switch (item.kind) {
    case ItemKind::About:
        // An About item without about data does nothing.
        if (item.about)
            window->show_about(*item.about);
        break;
    case ItemKind::CloseWindow:
        window->close();
        break;
    case ItemKind::Minimize:
        window->minimize();
        break;
    case ItemKind::Zoom:
        window->toggle_maximize();
        break;
    case ItemKind::FullScreen:
        window->toggle_fullscreen();
        break;
    default:
        break; // the system's own items (Services, Hide, ...): a backend that has them binds them itself
    }
}

} // namespace tw::shell
