/*
 * Builds the application's shared pieces once and wires each window to them. create fills a
 * private ShellCore in order (the menu, the command registry with its services and event hub, any
 * test additions, initialisation, and last the bridge context), and the first failure returns its
 * error and drops the partial core. wire_window only reads those pieces and makes per-window
 * handlers that hold shared pointers to what they use.
 */
#include "shell/shell_core.h"

#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "bridge/init_scripts.h"
#include "bridge/ipc_scheme.h"
#include "bridge/script_message.h"
#include "config/response_headers.h"
#include "content/scheme_handler.h"
#include "support/schemes.h"

namespace tw::shell {
namespace {

// The About panel shows the packaging's publisher and legal notice.
Result<std::shared_ptr<const menu::AppMenu>> build_app_menu(const BuiltInConfig& config)
{
    const auto& identity = config.identity;
    menu::MenuIdentity menu_identity;
    menu_identity.product_name = identity.productName;
    menu_identity.version_text = identity.version.to_string();
    menu_identity.publisher = config.settings.packaging.publisher;
    menu_identity.copyright = config.settings.packaging.legalNotice;
    menu_identity.running_app_name = identity.productName;
    auto built = menu::build_default_menu(menu_identity);
    // A menu that cannot be built fails create before any command group exists.
    if (!built)
        return built.error();
    return std::make_shared<const menu::AppMenu>(std::move(built.value()));
}

// The headers that every content answer of a window carries beyond those the
// content scheme sets itself: the security settings' response headers and
// policy (this configuration has neither, so today there are none).
Headers content_extra_headers(const BuiltInConfig& config)
{
    return config::content_response_headers(config.settings.security);
}

// After a large request or message: what was decoded on a pool thread stays
// in that thread's allocator arena, which glibc's allocator does not give back
// to the system by itself; a page sending large requests would keep it.
void release_memory()
{
#if defined(__GLIBC__)
    // An argument of 0 keeps no spare memory at the top of the heap.
    malloc_trim(0);
#endif
}

} // namespace

std::string start_url(const config::WindowUrl& url)
{
    // An external address is used as written; an app page becomes the content origin, a slash and
    // its path, so a path index.html ends in /index.html.
    if (const auto* external = std::get_if<config::ExternalUrl>(&url))
        return external->url.href();
    return std::string(kContentOrigin) + "/" + std::get<config::AppPage>(url).path;
}

Result<std::unique_ptr<const ShellCore>> ShellCore::create(
    CoreInputs inputs, BackendLinks backend, const CoreExtras& extras)
{
    // The constructor is private, so the core is made with new here rather than make_unique.
    std::unique_ptr<ShellCore> core(new ShellCore);
    core->m_config = std::move(inputs.config);
    core->m_transport_script = std::move(inputs.transport_script);
    core->m_post_to_main = std::move(backend.post_to_main);
    core->m_spawn = backend.spawn ? std::move(backend.spawn) : bridge::task_pool_spawner();
    const auto& config = *core->m_config;

    auto app_menu = build_app_menu(config);
    if (!app_menu)
        return app_menu.error();
    core->m_menu = std::move(app_menu.value());

    // The command groups, registered in order; the channel group last.
    core->m_resources = std::make_shared<bridge::ResourceTables>();
    bridge::GroupServices services;
    services.host = backend.host;
    services.resources = core->m_resources;
    services.default_window_icon = config.default_window_icon;
    // The groups run their work on the shared task pool, whatever backend.spawn holds; only the
    // ingress uses m_spawn.
    services.spawn = bridge::task_pool_spawner();
    // One hub serves the groups, events() and every window's event sink.
    services.events = core->m_events = std::make_shared<bridge::EventHub>(backend.host);
    services.channel_data = std::make_shared<bridge::ChannelDataQueue>();
    core->m_commands
        = std::make_shared<bridge::CommandRegistry>(bridge::make_builtin_command_registry(services));
    // Test groups join after the built-in ones and before step and initialise, so they are
    // initialised with the rest.
    if (extras.groups)
        if (auto added = extras.groups(*core->m_commands, services); !added)
            return added.error();
    if (extras.step)
        if (auto step = extras.step(); !step)
            return step.error();
    // Initialise runs after every registration, test ones included; its failure, like each earlier
    // one, returns the error.
    if (auto initialised = core->m_commands->initialise(config.settings.plugins.pluginSettings); !initialised)
        return initialised.error();

    auto policy
        = std::shared_ptr<const policy::GuardedPolicy>(new policy::GuardedPolicy {{}, config.access_policy});
    // backend.host was copied into services above, so moving it here into the bridge context
    // leaves the groups their own copy.
    core->m_bridge = std::make_shared<const bridge::BridgeContext>(bridge::BridgeContext {
        std::move(inputs.invoke_key), bridge::app_base_url(config.settings.build.frontendSource),
        std::move(policy), core->m_commands, std::move(backend.host)});
    return std::unique_ptr<const ShellCore>(std::move(core));
}

std::vector<const config::WindowSpec*> ShellCore::windows_to_create() const
{
    std::vector<const config::WindowSpec*> definitions;
    // Pointers into m_config's window list; they stay valid while the core holds the
    // configuration.
    for (const auto& definition : m_config->windows())
        if (definition.create)
            definitions.push_back(&definition);
    return definitions;
}

Result<WindowWiring> ShellCore::wire_window(const config::WindowSpec& definition) const
{
    const auto& config = *m_config;
    WindowWiring wiring;
    wiring.start_url = start_url(definition.url);
    // A start address that does not parse gives the content context the origin null.
    auto parsed_url = Url::parse(wiring.start_url);

    // The bridge's scripts, before any page script of this web view; the
    // security settings' bridge pattern is among their options.
    auto scripts = bridge::assemble_init_scripts(m_transport_script,
        bridge::webview_script_options(definition, config.settings.security), *m_commands);
    // A script failure stops the wiring before any handler is made.
    if (!scripts)
        return scripts.error();
    wiring.init_scripts = std::move(scripts.value());

    // Each web view gets its own scheme registry holding the content and IPC schemes.
    auto schemes = std::make_shared<policy::SchemeRegistry>();
    schemes->add(std::string(kContentScheme));
    schemes->add(std::string(kIpcScheme));
    auto binding = std::make_shared<const bridge::WebviewBinding>(bridge::WebviewBinding {definition.label,
        std::shared_ptr<const policy::WindowRef>(new policy::WindowRef {{}, definition.label}),
        std::move(schemes)});
    auto content = std::make_shared<const content::ContentContext>(content::ContentContext {config.assets,
        parsed_url ? content::window_origin_of(*parsed_url) : "null", content_extra_headers(config)});
    // Shared copies for the lambdas below, so the handlers keep the context and registry alive on
    // their own.
    auto bridge_context = m_bridge;
    auto commands = m_commands;

    WebViewHandlers& handlers = wiring.handlers;
    handlers.content_request = [content](SchemeRequest request, SchemeResponder respond) {
        content::serve_content_request(content, std::move(request), std::move(respond));
    };
    // Both transports of the web view share one budget and one line of work.
    auto ingress = bridge::WebviewIngress::create(
        m_spawn, m_post_to_main, {}, bridge::IngressBudget::Clock::now, release_memory);
    handlers.ipc_request = [bridge_context, binding, ingress](
                               DeferredSchemeRequest request, SchemeResponder respond) {
        bridge::handle_ipc_request(bridge_context, binding, ingress, std::move(request), std::move(respond));
    };
    auto script_messages = bridge::ScriptMessageChannel::create(bridge_context, binding, ingress);
    handlers.script_message
        = [script_messages](size_t length, const std::function<std::string()>& take_text) {
              script_messages->receive(length, take_text);
          };
    handlers.document_committed
        = [script_messages](const std::string& url) { script_messages->document_committed(url); };
    // A target that does not parse is allowed; any other needs the registry's Allow for this
    // window's label.
    handlers.navigation_allowed = [commands, label = definition.label](const std::string& target) {
        auto parsed = Url::parse(target);
        return !parsed || commands->on_navigation(label, *parsed) == bridge::NavigationVerdict::Allow;
    };
    // Makes one handler per stage; a page address that does not parse reports nothing.
    auto page_load = [commands, label = definition.label](bridge::PageLoadStage stage) {
        return [commands, label, stage](const std::string& page) {
            if (auto parsed = Url::parse(page))
                commands->on_page_load(label, *parsed, stage);
        };
    };
    handlers.page_load_started = page_load(bridge::PageLoadStage::Started);
    handlers.page_load_finished = page_load(bridge::PageLoadStage::Finished);
    wiring.events = std::make_shared<const WindowEventSink>(m_events, definition.label);
    handlers.file_drag = [events = wiring.events](const DragReport& report) { events->file_drag(report); };
    return wiring;
}

void ShellCore::window_closed(std::string_view label) const
{
    // Frees the resource tables' entries kept for this label.
    m_resources->drop_webview(label);
}

std::string ShellCore::flush_mismatch_log() const
{
    // The log belongs to the bridge context made in create.
    return m_bridge->mismatch_log->flush();
}

} // namespace tw::shell
