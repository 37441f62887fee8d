/*
 * Builds the shell's built-in command registry. Each group is a name, a table that maps command
 * names to plain functions, and an optional function that makes the group's page script.
 * make_builtin_command_registry fills in any missing services, freezes them into one shared const
 * GroupServices, and wraps each kBuiltinGroups entry in a BuiltinGroup. When a call arrives,
 * BuiltinGroup::handle finds its command by name and moves the call into a spawned task. There the
 * command function reads its arguments, works through the host, event hub, resource tables or
 * channel data, and answers. An argument or host error becomes a failure that carries the error's
 * message.
 */
#include "bridge/groups.h"

#include <span>
#include <utility>

#include "bridge/command_args.h"
#include "bridge/init_scripts.h"
#include "bridge/js_sources.h"
#include "bridge/templates.h"
#include "support/task_pool.h"

namespace tw::bridge {
namespace {

using nlohmann::json;

using CommandFunction = BridgeResponse (*)(const GroupServices&, const CommandCall&);
using ScriptFunction = Result<std::string> (*)(const ScriptEnvironment&);

// The name must equal the call's command exactly. run is a plain function pointer, which lets the
// tables below be constexpr.
struct CommandEntry {
    std::string_view name;
    CommandFunction run;
};

// Turns an outcome with no value into an answer: an error becomes a failure with its message, and
// success becomes the JSON text null.
BridgeResponse unit_answer(const Result<void>& result)
{
    if (!result)
        return failure(result.error().message);
    return JsonSuccess {"null"};
}

// Window commands use the caller's window label, and web-view commands (print, zoom) use its
// web-view label. The host marshals each operation to the main thread, and this task waits for the
// outcome.
BridgeResponse start_dragging(const GroupServices& services, const CommandCall& call)
{
    return unit_answer(services.host->start_dragging(call.window_label));
}

BridgeResponse internal_toggle_maximize(const GroupServices& services, const CommandCall& call)
{
    return unit_answer(services.host->toggle_maximize(call.window_label));
}

BridgeResponse print(const GroupServices& services, const CommandCall& call)
{
    return unit_answer(services.host->print(call.webview_label));
}

BridgeResponse set_webview_zoom(const GroupServices& services, const CommandCall& call)
{
    // The argument "value" must be a number. It goes to the host as the zoom factor as it is,
    // where 1 is the normal size.
    auto value = number_argument(call, "value");
    if (!value)
        return failure(value.error().message);
    return unit_answer(services.host->set_zoom(call.webview_label, *value));
}

BridgeResponse default_window_icon(const GroupServices& services, const CommandCall& call)
{
    // With no default icon the answer is null. Otherwise the icon's RGBA bytes, width and height
    // are copied into a new Image, which goes into the calling web view's resource table; the
    // answer is whatever add returns, as JSON.
    if (!services.default_window_icon)
        return JsonSuccess {"null"};
    const auto& icon = *services.default_window_icon;
    Image copy {
        Bytes(reinterpret_cast<const char*>(icon.rgba.data()), icon.rgba.size()),
        icon.width,
        icon.height,
    };
    return success(json(services.resources->add(call.webview_label, std::move(copy))));
}

BridgeResponse listen(const GroupServices& services, const CommandCall& call)
{
    // The arguments are read in the order event, target, handler, and the first one that fails
    // gives the failure. EventHub::listen only records the listener once the engine has accepted
    // the install script, so it waits on the engine; that is why commands run on spawned tasks.
    auto event = event_name_argument(call, "event");
    if (!event)
        return failure(event.error().message);
    auto target = addressee_argument(call, "target");
    if (!target)
        return failure(target.error().message);
    auto handler = u32_argument(call, "handler");
    if (!handler)
        return failure(handler.error().message);
    auto id = services.events->listen(call.webview_label, *event, *target, *handler);
    if (!id)
        return failure(id.error().message);
    return success(json(*id));
}

BridgeResponse unlisten(const GroupServices& services, const CommandCall& call)
{
    auto event = event_name_argument(call, "event");
    if (!event)
        return failure(event.error().message);
    auto id = u32_argument(call, "eventId");
    if (!id)
        return failure(id.error().message);
    // No script runs here. Once both arguments parse, the answer is always null.
    services.events->unlisten(*event, *id);
    return JsonSuccess {"null"};
}

BridgeResponse emit_to_targets(
    const GroupServices& services, const CommandCall& call, const EventTargets& targets)
{
    auto event = event_name_argument(call, "event");
    if (!event)
        return failure(event.error().message);
    // The payload is optional. Awaited makes a web view that refuses its script fail the command,
    // while the other web views still receive the event.
    auto payload = optional_argument(call, "payload");
    if (!payload)
        return failure(payload.error().message);
    return unit_answer(services.events->emit(*event, *payload, targets, Evaluation::Awaited));
}

BridgeResponse emit(const GroupServices& services, const CommandCall& call)
{
    return emit_to_targets(services, call, EventTargets::everything());
}

BridgeResponse emit_to(const GroupServices& services, const CommandCall& call)
{
    // The target is read before the event name, so a bad target is reported even when the name is
    // also bad.
    auto target = addressee_argument(call, "target");
    if (!target)
        return failure(target.error().message);
    return emit_to_targets(services, call, EventTargets::to(std::move(*target)));
}

BridgeResponse fetch(const GroupServices& services, const CommandCall& call)
{
    // Hands the request headers to the shared channel data queue. The registry builder guarantees
    // that the queue exists.
    return fetch_channel_data(*services.channel_data, call.request.headers);
}

// Command names as pages send them; handle compares them exactly, one entry after another.
constexpr CommandEntry kEventCommands[] = {
    {"listen", listen},
    {"unlisten", unlisten},
    {"emit", emit},
    {"emit_to", emit_to},
};

constexpr CommandEntry kChannelCommands[] = {
    {"fetch", fetch},
};

constexpr CommandEntry kWindowCommands[] = {
    {"start_dragging", start_dragging},
    {"internal_toggle_maximize", internal_toggle_maximize},
};

constexpr CommandEntry kWebviewCommands[] = {
    {"print", print},
    {"set_webview_zoom", set_webview_zoom},
};

constexpr CommandEntry kAppCommands[] = {
    {"default_window_icon", default_window_icon},
};

Result<std::string> path_script(const ScriptEnvironment&)
{
    // The separator is fixed at "/" and the delimiter at ":", so the environment is ignored. A
    // failure of either value gives one shared error message.
    auto sep = template_value("__TEMPLATE_sep__", json("/"));
    auto delimiter = template_value("__TEMPLATE_delimiter__", json(":"));
    if (!sep || !delimiter)
        return make_error("cannot fill the path script");
    return fill_template(js::path_js, {*sep, *delimiter});
}

Result<std::string> event_script(const ScriptEnvironment&)
{
    auto store = template_value("__TEMPLATE_listeners_object_name__", json(kListenersObjectName));
    if (!store)
        return store.error();
    // The unregister function is first filled with the listener store's name, then inserted raw
    // into the outer event template.
    return fill_template(js::unregister_listener_js,
        {raw_text(
            "__RAW_unregister_listener_function__", fill_template(js::unregister_listener_fn_js, {*store}))});
}

Result<std::string> window_script(const ScriptEnvironment& environment)
{
    // The only group script that depends on the environment: the drag-region script gets the OS
    // name.
    auto os_name = template_value("__TEMPLATE_os_name__", json(environment.os_name));
    if (!os_name)
        return os_name.error();
    return fill_template(js::drag_regions_js, {*os_name});
}

Result<std::string> webview_script(const ScriptEnvironment&)
{
    return std::string(js::print_js);
}

// A group defined by its table of commands and its page script.
class BuiltinGroup final : public CommandGroup {
public:
    BuiltinGroup(std::string_view name, std::span<const CommandEntry> commands, ScriptFunction script,
        std::shared_ptr<const GroupServices> services)
        : m_name(name)
        , m_commands(commands)
        , m_script(script)
        , m_services(std::move(services))
    {
    }

    std::string_view name() const override { return m_name; }

    bool handle(CommandCall& call) override
    {
        for (const auto& entry : m_commands) {
            if (entry.name != call.command)
                continue;
            // The call is moved into the task, so after a match the caller's call object is
            // moved-from. The task holds its own reference to the services and a copy of the
            // function pointer.
            m_services->spawn([services = m_services, run = entry.run, call = std::move(call)] {
                call.answer(run(*services, call));
            });
            // Returns true as soon as the command is scheduled, before it has run. false means
            // this group has no such command.
            return true;
        }
        return false;
    }

    Result<std::string> init_script(const ScriptEnvironment& environment) const override
    {
        // A group without a script gives an empty string, and assemble_init_scripts drops empty
        // scripts.
        return m_script ? m_script(environment) : std::string();
    }

private:
    // Refers to a name in the static kBuiltinGroups table, which lives as long as the program.
    std::string_view m_name;
    std::span<const CommandEntry> m_commands;
    ScriptFunction m_script;
    std::shared_ptr<const GroupServices> m_services;
};

struct GroupEntry {
    std::string_view name;
    std::span<const CommandEntry> commands;
    ScriptFunction script;
};

// Registration order; it is also the order of the groups' page scripts.
const GroupEntry kBuiltinGroups[] = {
    {"path", {}, path_script},
    {"event", kEventCommands, event_script},
    {"window", kWindowCommands, window_script},
    {"webview", kWebviewCommands, webview_script},
    {"app", kAppCommands, nullptr},
    {"resources", {}, nullptr},
    {"image", {}, nullptr},
    {"menu", {}, nullptr},
    {kChannelGroupName, kChannelCommands, nullptr},
};

} // namespace

Result<Channel> channel_for(const GroupServices& services, const CommandCall& call, std::string_view name)
{
    // Reads the channel id from the argument `name`, then binds the channel to the calling web
    // view, the host and the shared channel data queue.
    auto id = channel_argument(call, name);
    if (!id)
        return id.error();
    return Channel(*id, call.webview_label, services.host, services.channel_data);
}

TaskSpawner task_pool_spawner()
{
    return [](std::function<void()> task) { TaskPool::shared().spawn(std::move(task)); };
}

CommandRegistry make_builtin_command_registry(GroupServices services)
{
    // Defaults are filled in before the services are shared, because once shared they are const.
    // The event hub is built over the same host that the commands use.
    if (!services.spawn)
        services.spawn = task_pool_spawner();
    if (!services.events)
        services.events = std::make_shared<EventHub>(services.host);
    if (!services.channel_data)
        services.channel_data = std::make_shared<ChannelDataQueue>();
    auto shared = std::make_shared<const GroupServices>(std::move(services));
    CommandRegistry registry;
    for (const auto& group : kBuiltinGroups) {
        // Names are distinct, so adding cannot fail.
        auto added
            = registry.add(std::make_unique<BuiltinGroup>(group.name, group.commands, group.script, shared));
        (void)added;
    }
    return registry;
}

} // namespace tw::bridge
