#include "shell/gtk/gtk_shell.h"

#include <gtk/gtk.h>

#include <malloc.h>

#include <cstdio>

#include "bridge/groups.h"
#include "bridge/init_scripts.h"
#include "bridge/ipc_scheme.h"
#include "bridge/script_message.h"
#include "content/scheme_handler.h"
#include "shell/gtk/gtk_bridge_host.h"
#include "shell/gtk/gtk_menu.h"
#include "shell/gtk/gtk_single_instance.h"
#include "shell/gtk/gtk_window_events.h"
#include "shell/gtk/main_thread.h"

namespace tw::gtk {
namespace {

std::string start_url(const config::WindowUrl& url)
{
    if (const auto* external = std::get_if<config::ExternalUrl>(&url))
        return external->url.href();
    return std::string(content::k_content_origin) + "/" + std::get<config::AppPage>(url).path;
}

Result<std::shared_ptr<const menu::AppMenu>> build_app_menu(const shell::BuiltInConfig& config)
{
    const auto& identity = config.identity;
    menu::MenuIdentity menu_identity;
    menu_identity.product_name = identity.productName;
    menu_identity.version_text = identity.version.to_string();
    menu_identity.publisher = config.settings.packaging.publisher;
    menu_identity.running_app_name = identity.productName;
    auto built = menu::build_default_menu(menu_identity);
    if (!built)
        return built.error();
    return std::make_shared<const menu::AppMenu>(std::move(built.value()));
}

} // namespace

GtkShell::GtkShell(std::shared_ptr<shell::AppState> state)
    : m_state(std::move(state))
{
}

GtkShell::~GtkShell()
{
    if (m_host)
        m_host->detach();
    m_windows.clear();
    m_closed_windows.clear();
}

Result<std::unique_ptr<GtkShell>> GtkShell::create(std::shared_ptr<shell::AppState> state,
    const std::function<Result<void>()>& extra_step, const bridge::ExtraGroups& extra_groups)
{
    // The event loop: GTK on this, the process's first, thread. Arguments
    // are not passed on, so none is interpreted.
    const auto& config = *state->config;
    g_set_prgname(config.identity.packageName.c_str()); // the window class desktop entries match
    g_set_application_name(config.identity.productName.c_str());
    if (!gtk_init_check(nullptr, nullptr))
        return make_error("cannot open the display");
    auto instance = SingleInstance::acquire_or_activate(data_store_dir());
    if (!instance)
        return instance.error();
    if (!instance.value())
        return std::unique_ptr<GtkShell>(); // the running copy has been brought to the front
    std::unique_ptr<GtkShell> shell(new GtkShell(state));
    shell->m_instance = std::move(instance.value());
    shell->m_instance->listen([shell = shell.get()] {
        if (!shell->m_windows.empty())
            shell->m_windows.begin()->second->present();
    });

    // Menu events reach the loop through its queue (gtk_menu.cpp posts each
    // activation); then the menu itself.
    auto app_menu = build_app_menu(config);
    if (!app_menu)
        return app_menu.error();
    state->menu = std::move(app_menu.value());

    // The command groups, registered in order; the channel group last.
    shell->m_host = std::make_shared<GtkBridgeHost>(shell.get());
    state->resources = std::make_shared<bridge::ResourceTables>();
    bridge::GroupServices services;
    services.host = shell->m_host;
    services.resources = state->resources;
    services.default_window_icon = config.default_window_icon;
    services.spawn = bridge::task_pool_spawner();
    services.events = shell->m_events = std::make_shared<bridge::EventHub>(shell->m_host);
    services.channel_data = std::make_shared<bridge::ChannelDataQueue>();
    shell->m_commands
        = std::make_shared<bridge::CommandRegistry>(bridge::make_builtin_command_registry(services));
    if (extra_groups)
        if (auto added = extra_groups(*shell->m_commands, services); !added)
            return added.error();
    if (extra_step)
        if (auto step = extra_step(); !step)
            return step.error();
    if (auto initialised = shell->m_commands->initialise(config.settings.plugins.pluginSettings);
        !initialised)
        return initialised.error();

    auto policy
        = std::shared_ptr<const policy::GuardedPolicy>(new policy::GuardedPolicy {{}, config.access_policy});
    state->bridge = std::make_shared<const bridge::BridgeContext>(
        bridge::BridgeContext {state->invoke_key, bridge::app_base_url(config.settings.build.frontendSource),
            std::move(policy), shell->m_commands, shell->m_host});
    return shell;
}

int GtkShell::run(std::function<void()> ready)
{
    auto* boxed = new std::function<void()>(std::move(ready));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    m_running = true;
    gtk_main();
    m_running = false;
    // Wrong keys left out of the log since its last line are told now.
    if (m_state->bridge)
        if (auto left_out = m_state->bridge->mismatch_log->flush(); !left_out.empty())
            std::fwrite(left_out.data(), 1, left_out.size(), stderr);
    m_host->detach();
    m_windows.clear();
    m_closed_windows.clear();
    return m_exit_status;
}

void GtkShell::quit(int status)
{
    m_exit_status = status;
    if (m_running)
        gtk_main_quit();
}

Result<void> GtkShell::build_windows(const std::function<Result<void>(const config::WindowSpec&)>& extra_step)
{
    for (const auto& definition : m_state->config->windows()) {
        if (!definition.create)
            continue;
        if (extra_step)
            if (auto step = extra_step(definition); !step)
                return step;
        if (auto built = build_window(definition); !built)
            return built;
    }
    return {};
}

Result<void> GtkShell::build_window(const config::WindowSpec& definition)
{
    const auto& config = *m_state->config;
    const std::string url = start_url(definition.url);
    auto parsed_url = Url::parse(url);

    // The bridge's scripts, before any page script of this web view.
    auto scripts = bridge::assemble_init_scripts(m_state->transport_script,
        bridge::webview_script_options(definition, config.settings.security), *m_commands);
    if (!scripts)
        return scripts.error();

    auto schemes = std::make_shared<policy::SchemeRegistry>();
    schemes->add(std::string(content::k_content_scheme));
    schemes->add(std::string(bridge::kIpcScheme));
    auto binding = std::make_shared<const bridge::WebviewBinding>(bridge::WebviewBinding {definition.label,
        std::shared_ptr<const policy::WindowRef>(new policy::WindowRef {{}, definition.label}),
        std::move(schemes)});
    auto content = std::make_shared<const content::ContentContext>(content::ContentContext {
        config.assets, parsed_url ? content::window_origin_of(*parsed_url) : "null", {}});
    auto bridge_context = m_state->bridge;
    auto commands = m_commands;

    WebViewHandlers handlers;
    handlers.content_request = [content](SchemeRequest request, SchemeResponder respond) {
        content::serve_content_request(content, std::move(request), std::move(respond));
    };
    handlers.ipc_request = [bridge_context, binding](SchemeRequest request, SchemeResponder respond) {
        bridge::handle_ipc_request(*bridge_context, *binding, std::move(request), std::move(respond));
    };
    // A long message decoded on a pool thread leaves its memory in that
    // thread's allocator arena, which the allocator does not give back to the
    // system by itself; a page sending such messages would keep it.
    auto decode_and_trim = [spawn = bridge::task_pool_spawner()](std::function<void()> task) {
        spawn([task = std::move(task)] {
            task();
            malloc_trim(0);
        });
    };
    auto script_messages = bridge::ScriptMessageChannel::create(bridge_context, binding,
        std::move(decode_and_trim), [](std::function<void()> task) { post_to_main(std::move(task)); });
    handlers.script_message = [script_messages](std::string body, std::string document_url) {
        script_messages->post(std::move(body), document_url);
    };
    handlers.script_message_admitted = [script_messages](size_t length, const std::string& document_url) {
        return script_messages->admit(length, document_url);
    };
    handlers.navigation_allowed = [commands, label = definition.label](const std::string& target) {
        auto parsed = Url::parse(target);
        return !parsed || commands->on_navigation(label, *parsed) == bridge::NavigationVerdict::Allow;
    };
    auto page_load = [commands, label = definition.label](bridge::PageLoadStage stage) {
        return [commands, label, stage](const std::string& page) {
            if (auto parsed = Url::parse(page))
                commands->on_page_load(label, *parsed, stage);
        };
    };
    handlers.page_load_started = page_load(bridge::PageLoadStage::Started);
    handlers.page_load_finished = page_load(bridge::PageLoadStage::Finished);
    auto window_events = std::make_shared<WindowEvents>(m_events, definition.label);
    handlers.file_drag = [window_events](const DragReport& report) { window_events->file_drag(report); };

    auto web_view = std::make_unique<ShellWebView>(
        definition.label, definition, std::move(scripts.value()), std::move(handlers));
    ShellWebView* view = web_view.get();

    GtkAccelGroup* accel_group = gtk_accel_group_new();
    GtkWidget* menu_bar = build_menu_bar(*m_state->menu, accel_group,
        MenuActions {[this, label = definition.label](
                         const menu::MenuItem& item) { menu_item_activated(label, item); }});

    WindowCallbacks callbacks;
    callbacks.destroyed = [this, label = definition.label] { window_destroyed(label); };
    callbacks.close_requested = [window_events] { return window_events->close_requested(); };
    auto window = ShellWindow::create(
        definition, config.default_window_icon, menu_bar, std::move(web_view), std::move(callbacks));
    if (!window) {
        g_object_unref(accel_group);
        gtk_widget_destroy(menu_bar);
        return window.error();
    }
    gtk_window_add_accel_group(window.value()->window(), accel_group);
    g_object_unref(accel_group);
    window_events->attach(*window.value());
    m_windows.emplace(definition.label, std::move(window.value()));
    view->load(url);
    return {};
}

ShellWindow* GtkShell::find_window(std::string_view label) const
{
    auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : it->second.get();
}

ShellWebView* GtkShell::find_web_view(std::string_view label) const
{
    // Each window holds one web view with the window's label.
    ShellWindow* window = find_window(label);
    return window ? &window->web_view() : nullptr;
}

void GtkShell::window_destroyed(const std::string& label)
{
    auto it = m_windows.find(label);
    if (it == m_windows.end())
        return;
    // Not deleted inside its own destroy signal; released on the next idle.
    m_closed_windows.push_back(std::move(it->second));
    m_windows.erase(it);
    if (m_state->resources)
        m_state->resources->drop_webview(label);
    g_idle_add(
        [](gpointer self) -> gboolean {
            static_cast<GtkShell*>(self)->m_closed_windows.clear();
            return G_SOURCE_REMOVE;
        },
        this);
    if (m_windows.empty())
        quit(0); // the last window is gone
}

void GtkShell::menu_item_activated(const std::string& window_label, const menu::MenuItem& item)
{
    using menu::ItemKind;
    if (item.kind == ItemKind::Quit) {
        quit(0);
        return;
    }
    ShellWindow* window = find_window(window_label);
    if (!window)
        return;
    GtkWindow* native = window->window();
    WebKitWebView* view = window->web_view().view();
    switch (item.kind) {
    case ItemKind::About:
        if (item.about)
            gtk_show_about_dialog(native, "program-name", item.about->application_name.c_str(), "version",
                item.about->version.c_str(), "logo", nullptr, nullptr);
        break;
    case ItemKind::CloseWindow:
        window->close();
        break;
    case ItemKind::Minimize:
        gtk_window_iconify(native);
        break;
    case ItemKind::Zoom:
        (void)toggle_maximize(window_label);
        break;
    case ItemKind::FullScreen: {
        GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(native));
        if (gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FULLSCREEN))
            gtk_window_unfullscreen(native);
        else
            gtk_window_fullscreen(native);
        break;
    }
    case ItemKind::Undo:
        webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_UNDO);
        break;
    case ItemKind::Redo:
        webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_REDO);
        break;
    case ItemKind::Cut:
        webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_CUT);
        break;
    case ItemKind::Copy:
        webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_COPY);
        break;
    case ItemKind::Paste:
        webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_PASTE);
        break;
    case ItemKind::SelectAll:
        webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
        break;
    default:
        break; // no meaning on this platform (see menu/linux_menu.cpp)
    }
}

Result<void> GtkShell::start_dragging(std::string_view window_label)
{
    ShellWindow* window = find_window(window_label);
    if (!window)
        return make_error("window not found");
    const PointerPress& press = window->web_view().last_press();
    if (press.button == 0)
        return make_error("no mouse press to drag from");
    gtk_window_begin_move_drag(window->window(), press.button, static_cast<int>(press.x_root),
        static_cast<int>(press.y_root), press.time);
    return {};
}

Result<void> GtkShell::toggle_maximize(std::string_view window_label)
{
    ShellWindow* window = find_window(window_label);
    if (!window)
        return make_error("window not found");
    if (gtk_window_is_maximized(window->window()))
        gtk_window_unmaximize(window->window());
    else
        gtk_window_maximize(window->window());
    return {};
}

Result<void> GtkShell::print(std::string_view webview_label)
{
    ShellWindow* window = find_window(webview_label);
    if (!window)
        return make_error("webview not found");
    WebKitPrintOperation* operation = webkit_print_operation_new(window->web_view().view());
    webkit_print_operation_run_dialog(operation, window->window());
    g_object_unref(operation);
    return {};
}

Result<void> GtkShell::set_zoom(std::string_view webview_label, double factor)
{
    ShellWebView* view = find_web_view(webview_label);
    if (!view)
        return make_error("webview not found");
    webkit_web_view_set_zoom_level(view->view(), factor);
    return {};
}

} // namespace tw::gtk
