/*
 * Checks how the bridge builds the scripts it injects into a page. prepare_transport_script fills
 * in the run key and fixed values. assemble_init_scripts returns an ordered list of scripts whose
 * count, positions and content follow from WebviewScriptOptions. Assembly pairs those options with
 * a built-in command registry, so each test gets the whole list from one call. Other tests map
 * window and security settings to options and turn the bridge pattern setting into a record or a
 * refusal. The last test scans every embedded script source for placeholders that the assembly
 * would leave unfilled.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/groups.h"
#include "bridge/init_scripts.h"
#include "bridge/js_sources.h"
#include "bridge_test_support.h"

namespace tw::bridge {
namespace {

// The run key for every transport script built here; it holds '+', '.' and '/'. OrderAndContent
// checks that it appears in exactly one assembled script, the transport script at index 1.
constexpr char kRunKey[] = "rK3y+that.Is/20chars";

// Holds what assemble_init_scripts needs besides the transport script: the options, and a registry
// of built-in groups over a fake host and empty resource tables. The default options only name the
// window and web view "main". OrderAndContent expects those defaults to give eight scripts, the
// http scheme and no prototype freeze.
struct Assembly {
    explicit Assembly(WebviewScriptOptions script_options = {"main", "main"})
        : options(std::move(script_options))
    {
    }

    // Builds the transport script anew from kRunKey on every call. OrderAndContent's check of
    // list[1] therefore relies on prepare_transport_script giving the same text for the same key.
    Result<std::vector<std::string>> assemble() const
    {
        return assemble_init_scripts(prepare_transport_script(kRunKey), options, registry);
    }

    WebviewScriptOptions options;
    CommandRegistry registry = make_builtin_command_registry(GroupServices {
        std::make_shared<testing::FakeHost>(), std::make_shared<ResourceTables>(), std::nullopt, {}});
};

bool contains(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

// The key, the OS name and the channel command arrive as JSON string text that the page reads back
// with JSON.parse, and the IPC processor function is spliced in as raw code. No unfilled
// placeholder of either prefix may remain, while __SHELL_TO_IPC_KEY__ is an ordinary name that
// stays.
TEST(TransportScript, KeyAndValuesAreFilledIn)
{
    std::string script = prepare_transport_script(kRunKey);
    EXPECT_TRUE(contains(script, "const invokeKey = JSON.parse('\"rK3y+that.Is/20chars\"');"));
    EXPECT_TRUE(contains(script, "const osName = JSON.parse('\"macos\"');"));
    EXPECT_TRUE(contains(
        script, "const fetchChannelDataCommand = JSON.parse('\"plugin:__SHELL_CHANNEL__|fetch\"');"));
    EXPECT_TRUE(contains(script, "return function processIpcMessage(value) {"));
    EXPECT_TRUE(contains(script, "const url = 'ipc://localhost/' + encodeComponent(message.cmd);"));
    EXPECT_TRUE(contains(script, "__SHELL_TO_IPC_KEY__"));
    EXPECT_FALSE(contains(script, "__TEMPLATE_"));
    EXPECT_FALSE(contains(script, "__RAW_"));
}

// With default options the list holds eight scripts in a fixed order: shell flag, transport,
// metadata with both labels, core bundle, path, event internals, drag regions and print. The core
// bundle carries the brownfield pattern record, an empty isolation origin and the http scheme, and
// leaves out the prototype freeze.
TEST(InitScripts, OrderAndContent)
{
    Assembly assembly;
    auto scripts = assembly.assemble();
    ASSERT_TRUE(scripts) << scripts.error().message;
    ASSERT_EQ(scripts->size(), 8u);
    const auto& list = *scripts;
    EXPECT_EQ(list[0], js::shell_flag_js);
    EXPECT_EQ(list[1], prepare_transport_script(kRunKey));
    EXPECT_TRUE(contains(list[2], "'metadata'"));
    EXPECT_TRUE(contains(list[2], "currentWindow: { label: \"main\" }, currentWebview: { label: \"main\" }"));
    EXPECT_TRUE(contains(list[3], "'__SHELL_PATTERN__'"));
    EXPECT_TRUE(contains(list[3], "deepFreeze(JSON.parse('{\"pattern\":\"brownfield\"}'))"));
    EXPECT_TRUE(contains(list[3], "const isolationOrigin = JSON.parse('\"\"');"));
    EXPECT_TRUE(contains(list[3], "const protocolScheme = JSON.parse('\"http\"');"));
    EXPECT_TRUE(contains(list[3], "JSON.parse('\"__internal_unstable_listeners_function_id__\"')"));
    EXPECT_FALSE(contains(list[3], "Object.freeze(Object.prototype)"));
    EXPECT_TRUE(contains(list[4], "'path'"));
    EXPECT_TRUE(contains(list[5], "__SHELL_EVENT_PLUGIN_INTERNALS__"));
    EXPECT_TRUE(contains(list[6], "data-shell-drag-region"));
    EXPECT_TRUE(contains(list[7], "plugin:webview|print"));

    // Every script is non-empty and fully filled in, and the key check is true only for index 1,
    // so the key is absent from the other seven.
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_FALSE(list[i].empty()) << i;
        EXPECT_FALSE(contains(list[i], "__TEMPLATE_")) << i;
        EXPECT_FALSE(contains(list[i], "__RAW_")) << i;
        // The key lives in the transport script's closure only.
        EXPECT_EQ(contains(list[i], kRunKey), i == 1) << i;
    }
}

TEST(InitScripts, CoreBundlePartsInOrder)
{
    // Https and prototype freezing are switched on so that all five parts of the core bundle are
    // present. The loop then requires each part to start after the one before it, with the freeze
    // first and the function name last.
    Assembly assembly({"main", "main", ZoomHotkeys::Disabled, PageScheme::Https, PrototypeFreeze::On});
    auto scripts = assembly.assemble();
    ASSERT_TRUE(scripts);
    const std::string& bundle = (*scripts)[3];
    std::vector<size_t> positions {
        bundle.find("Object.freeze(Object.prototype)"),
        bundle.find("'__SHELL_PATTERN__'"),
        bundle.find("const isolationOrigin"),
        bundle.find("define('convertFileSrc'"),
        bundle.find("const functionName"),
    };
    for (size_t i = 0; i < positions.size(); ++i) {
        ASSERT_NE(positions[i], std::string::npos) << i;
        if (i) {
            EXPECT_LT(positions[i - 1], positions[i]) << i;
        }
    }
    EXPECT_TRUE(contains(bundle, "const protocolScheme = JSON.parse('\"https\"');"));
}

TEST(InitScripts, ZoomScriptComesLastWhenEnabled)
{
    // Turning zoom hotkeys on adds a ninth script at the end, which is itself templated with the
    // OS name.
    Assembly assembly({"main", "main", ZoomHotkeys::Enabled});
    auto scripts = assembly.assemble();
    ASSERT_TRUE(scripts);
    ASSERT_EQ(scripts->size(), 9u);
    EXPECT_TRUE(contains(scripts->back(), "plugin:webview|set_webview_zoom"));
    EXPECT_TRUE(contains(scripts->back(), "const osName = JSON.parse('\"macos\"');"));
    EXPECT_FALSE(contains(scripts->back(), "__TEMPLATE_"));
}

TEST(InitScripts, LabelsAreJsonStringLiterals)
{
    // Quotes, a backslash, a newline and a closing script tag must appear as escaped JSON string
    // text, so none of them can end the label string or the surrounding script early. A label that
    // is not valid UTF-8, here the lone byte 0xff, makes the whole assembly fail.
    Assembly assembly({"w'in\"dow\\", "view\n</script>"});
    auto scripts = assembly.assemble();
    ASSERT_TRUE(scripts);
    EXPECT_TRUE(contains((*scripts)[2],
        "currentWindow: { label: \"w'in\\\"dow\\\\\" }, currentWebview: { label: \"view\\n</script>\" }"))
        << (*scripts)[2];

    Assembly broken({"main", "\xff"});
    EXPECT_FALSE(broken.assemble());
}

TEST(InitScripts, OptionsFromTheWindowDefinition)
{
    // webview_script_options copies the window label into both labels and turns each boolean
    // setting into its enum. Default WindowSpec and SecuritySettings give zoom off, http, no
    // freeze and the brownfield pattern.
    config::WindowSpec window;
    window.label = "main";
    window.zoomHotkeysEnabled = true;
    window.useHttpsScheme = true;
    config::SecuritySettings security;
    security.freezePrototype = true;
    auto options = webview_script_options(window, security);
    EXPECT_EQ(options.window_label, "main");
    EXPECT_EQ(options.webview_label, "main");
    EXPECT_EQ(options.zoom_hotkeys, ZoomHotkeys::Enabled);
    EXPECT_EQ(options.page_scheme, PageScheme::Https);
    EXPECT_EQ(options.prototype_freeze, PrototypeFreeze::On);

    auto defaults = webview_script_options(config::WindowSpec {}, config::SecuritySettings {});
    EXPECT_EQ(defaults.zoom_hotkeys, ZoomHotkeys::Disabled);
    EXPECT_EQ(defaults.page_scheme, PageScheme::Http);
    EXPECT_EQ(defaults.prototype_freeze, PrototypeFreeze::Off);
    EXPECT_TRUE(std::holds_alternative<config::BrownfieldPattern>(defaults.bridge_pattern));
}

// The pattern record comes from the bridgePattern setting; the isolation
// pattern, which would need a frame this shell does not build, stops the
// assembly instead of telling pages something untrue.
TEST(InitScripts, PatternRecordFromTheSetting)
{
    auto brownfield = bridge_pattern_record(config::BrownfieldPattern {});
    ASSERT_TRUE(brownfield);
    EXPECT_EQ(brownfield->dump(), "{\"pattern\":\"brownfield\"}");
    // The record builder turns the isolation pattern down on its own, before any assembly is
    // tried.
    EXPECT_FALSE(bridge_pattern_record(config::IsolationPattern {"isolation"}));

    config::SecuritySettings security;
    security.bridgePattern = config::IsolationPattern {"isolation"};
    auto options = webview_script_options(config::WindowSpec {}, security);
    ASSERT_TRUE(std::holds_alternative<config::IsolationPattern>(options.bridge_pattern));
    EXPECT_EQ(std::get<config::IsolationPattern>(options.bridge_pattern).directory, "isolation");

    // The options keep the isolation pattern that was copied from the security settings, so the
    // assembly below must stop at the pattern.
    options.window_label = options.webview_label = "main";
    Assembly isolated(options);
    auto scripts = isolated.assemble();
    ASSERT_FALSE(scripts);
    EXPECT_EQ(scripts.error().message, "the isolation bridge pattern is not supported");
}

// Every placeholder a script file names is one that the assembly fills.
TEST(ScriptSources, PlaceholdersAreKnown)
{
    // Lists every placeholder that any script source may contain. A name missing from this list
    // fails the test, so each new placeholder in a source needs an entry here.
    const std::vector<std::string_view> known {
        "__TEMPLATE_os_name__",
        "__TEMPLATE_protocol_scheme__",
        "__TEMPLATE_invoke_key__",
        "__TEMPLATE_fetch_channel_data_command__",
        "__RAW_process_ipc_message_fn__",
        "__TEMPLATE_pattern__",
        "__TEMPLATE_isolation_origin__",
        "__RAW_freeze_prototype__",
        "__RAW_pattern_script__",
        "__RAW_ipc_script__",
        "__RAW_core_script__",
        "__RAW_event_initialization_script__",
        "__TEMPLATE_sep__",
        "__TEMPLATE_delimiter__",
        "__RAW_unregister_listener_function__",
        "__RAW_ipc_scheme__",
        "__RAW_window_label__",
        "__RAW_webview_label__",
        "__RAW_escaped_json__",
        "__RAW_callback_id__",
        "__RAW_value__",
        "__RAW_text__",
        "__RAW_message__",
        "__RAW_index__",
        "__RAW_bytes__",
        "__TEMPLATE_listeners_function_name__",
        "__TEMPLATE_listeners_object_name__",
    };
    for (std::string_view source :
        {js::shell_flag_js, js::transport_js, js::process_ipc_message_js, js::core_bundle_js,
            js::freeze_prototype_js, js::pattern_js, js::ipc_js, js::core_js, js::event_dispatch_js,
            js::path_js, js::unregister_listener_js, js::unregister_listener_fn_js, js::drag_regions_js,
            js::print_js, js::zoom_js, js::metadata_js, js::json_parse_js, js::answer_js,
            js::console_error_js, js::channel_message_js, js::channel_end_js, js::array_buffer_js}) {
        for (std::string_view prefix : {"__TEMPLATE_", "__RAW_"}) {
            // The search resumes one byte past each match, so consecutive placeholders in a source
            // are each checked.
            for (size_t at = source.find(prefix); at != std::string_view::npos;
                 at = source.find(prefix, at + 1)) {
                // A placeholder runs up to the first "__" after its prefix, closing underscores
                // included. For __TEMPLATE_sep__ found at p, the search starts at p + 11, finds
                // "__" at p + 14, and the substring is 14 + 2 = 16 characters long.
                size_t end = source.find("__", at + prefix.size());
                // A prefix with no closing "__" is an unterminated placeholder and stops the test
                // at once.
                ASSERT_NE(end, std::string_view::npos);
                std::string_view placeholder = source.substr(at, end + 2 - at);
                EXPECT_NE(std::find(known.begin(), known.end(), placeholder), known.end()) << placeholder;
            }
        }
    }
}

} // namespace
} // namespace tw::bridge
