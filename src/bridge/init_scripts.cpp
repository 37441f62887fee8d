/*
 * Builds the scripts a web view gets at start, in order. First comes a fixed shell flag. Then the
 * transport script, made once from the invoke key and passed in. Then per-view metadata with the
 * window and web-view labels, and the core bundle shaped by the options. After these come each
 * command group's script in registration order, and the zoom hotkey script when it is enabled.
 * Values enter templates through template_value or raw_text, and fallible values are checked
 * before any fill. Empty scripts are removed at the end, so groups without a script leave no gap.
 */
#include "bridge/init_scripts.h"

#include <utility>
#include <variant>

#include "bridge/js_sources.h"
#include "bridge/templates.h"
#include "policy/access_check.h"
#include "support/schemes.h"

namespace tw::bridge {
namespace {

using nlohmann::json;

Result<std::string> metadata_script(const WebviewScriptOptions& options)
{
    // Each label is encoded as JSON text and inserted raw, so it appears in the script as a JSON
    // string literal. If encoding fails, that error is returned.
    auto window = to_json_text(json(options.window_label));
    if (!window)
        return window.error();
    auto webview = to_json_text(json(options.webview_label));
    if (!webview)
        return webview.error();
    return fill_template(js::metadata_js,
        {raw_text("__RAW_window_label__", std::move(*window)),
            raw_text("__RAW_webview_label__", std::move(*webview))});
}

Result<std::string> core_bundle(const WebviewScriptOptions& options)
{
    // Every value is built first, and the loop below returns the first failure, so the fill only
    // ever sees valid values. The isolation origin is always empty. The scheme is "https" or
    // "http" to match the page scheme.
    auto record = bridge_pattern_record(options.bridge_pattern);
    if (!record)
        return record.error();
    auto pattern = template_value("__TEMPLATE_pattern__", *record);
    auto isolation_origin = template_value("__TEMPLATE_isolation_origin__", json(""));
    auto os_name = template_value("__TEMPLATE_os_name__", json(kScriptOsName));
    auto protocol_scheme = template_value(
        "__TEMPLATE_protocol_scheme__", json(options.page_scheme == PageScheme::Https ? "https" : "http"));
    auto function_name = template_value("__TEMPLATE_listeners_function_name__", json(kListenersFunctionName));
    auto object_name = template_value("__TEMPLATE_listeners_object_name__", json(kListenersObjectName));
    for (const auto* value :
        {&pattern, &isolation_origin, &os_name, &protocol_scheme, &function_name, &object_name})
        if (!*value)
            return value->error();

    return fill_template(js::core_bundle_js,
        {
            raw_text("__RAW_freeze_prototype__",
                options.prototype_freeze == PrototypeFreeze::On ? std::string(js::freeze_prototype_js)
                                                                : std::string()),
            raw_text("__RAW_pattern_script__", fill_template(js::pattern_js, {*pattern})),
            raw_text("__RAW_ipc_script__", fill_template(js::ipc_js, {*isolation_origin})),
            raw_text("__RAW_core_script__", fill_template(js::core_js, {*os_name, *protocol_scheme})),
            raw_text("__RAW_event_initialization_script__",
                fill_template(js::event_dispatch_js, {*function_name, *object_name})),
        });
}

} // namespace

Result<json> bridge_pattern_record(const config::BridgePattern& pattern)
{
    // The isolation pattern is refused. Any other pattern is recorded as {"pattern":
    // "brownfield"}.
    if (std::holds_alternative<config::IsolationPattern>(pattern))
        return make_error("the isolation bridge pattern is not supported");
    return json {{"pattern", "brownfield"}};
}

WebviewScriptOptions webview_script_options(
    const config::WindowSpec& window, const config::SecuritySettings& security)
{
    return WebviewScriptOptions {
        .window_label = window.label,
        .webview_label = window.label,
        .zoom_hotkeys = window.zoomHotkeysEnabled ? ZoomHotkeys::Enabled : ZoomHotkeys::Disabled,
        .page_scheme = window.useHttpsScheme ? PageScheme::Https : PageScheme::Http,
        .prototype_freeze = security.freezePrototype ? PrototypeFreeze::On : PrototypeFreeze::Off,
        .bridge_pattern = security.bridgePattern,
    };
}

std::string prepare_transport_script(std::string_view invoke_key)
{
    // Written in replacing mode so that this cannot fail; a Z85 key is ASCII
    // and passes unchanged.
    std::string key_json = json(std::string(invoke_key)).dump(-1, ' ', false, json::error_handler_t::replace);
    // The key's JSON text is escaped for a single-quoted literal before it becomes the
    // substitution.
    Substitution key {"__TEMPLATE_invoke_key__", json_parse_expression(escape_single_quoted(key_json))};
    // Both values are fixed ASCII texts.
    auto os_name = template_value("__TEMPLATE_os_name__", json(kScriptOsName));
    auto fetch_command
        = template_value("__TEMPLATE_fetch_channel_data_command__", json(policy::kChannelFetchCommand));
    return fill_template(js::transport_js,
        {
            std::move(key),
            std::move(*os_name),
            std::move(*fetch_command),
            raw_text("__RAW_process_ipc_message_fn__", std::string(js::process_ipc_message_js)),
            raw_text("__RAW_ipc_scheme__", std::string(tw::kIpcScheme)),
        });
}

Result<std::vector<std::string>> assemble_init_scripts(
    const std::string& transport_script, const WebviewScriptOptions& options, const CommandRegistry& commands)
{
    std::vector<std::string> scripts;
    // The shell flag always comes first, followed by the shared transport script.
    scripts.emplace_back(js::shell_flag_js);
    scripts.push_back(transport_script);

    auto metadata = metadata_script(options);
    if (!metadata)
        return metadata.error();
    scripts.push_back(std::move(*metadata));

    auto bundle = core_bundle(options);
    if (!bundle)
        return bundle.error();
    scripts.push_back(std::move(*bundle));

    // Group scripts see the same OS name as the core bundle. Any group's failure fails the whole
    // list.
    auto group_scripts = commands.init_scripts(ScriptEnvironment {kScriptOsName});
    if (!group_scripts)
        return group_scripts.error();
    for (auto& script : *group_scripts)
        scripts.push_back(std::move(script));

    // The zoom script is added last, and only when hotkeys are enabled.
    if (options.zoom_hotkeys == ZoomHotkeys::Enabled) {
        auto os_name = template_value("__TEMPLATE_os_name__", json(kScriptOsName));
        if (!os_name)
            return os_name.error();
        scripts.push_back(fill_template(js::zoom_js, {*os_name}));
    }

    // Removes the empty results, such as those of groups that have no script.
    std::erase_if(scripts, [](const std::string& script) { return script.empty(); });
    return scripts;
}

} // namespace tw::bridge
