// Prints what the floor must match: the byte sizes of the bridge's
// initialisation scripts for the main window, as the program assembles them,
// and the size of the opening page the content scheme serves. Output: one
// JSON object on standard output.

#include <cstdio>
#include <memory>
#include <string>

#include "bridge/groups.h"
#include "bridge/init_scripts.h"
#include "common/idle_host.h"
#include "content/resolve_asset.h"
#include "shell/built_in_config.h"

int main()
{
    using namespace tw;
    auto config = shell::build_builtin_config();
    if (!config) {
        std::fprintf(stderr, "shell_facts: %s\n", config.error().message.c_str());
        return 1;
    }
    const auto& windows = config->windows();
    if (windows.empty()) {
        std::fprintf(stderr, "shell_facts: no window\n");
        return 1;
    }
    const config::WindowSpec& window = windows.front();

    bridge::GroupServices services;
    services.host = std::make_shared<bench::IdleHost>(window.label);
    services.resources = std::make_shared<bridge::ResourceTables>();
    services.default_window_icon = config->default_window_icon;
    auto registry = bridge::make_builtin_command_registry(services);
    if (auto initialised = registry.initialise(config->settings.plugins.pluginSettings); !initialised) {
        std::fprintf(stderr, "shell_facts: %s\n", initialised.error().message.c_str());
        return 1;
    }
    // Any key: only its length (20 characters) matters here.
    const std::string transport = bridge::prepare_transport_script("00000000000000000000");
    auto scripts = bridge::assemble_init_scripts(
        transport, bridge::webview_script_options(window, config->settings.security), registry);
    if (!scripts) {
        std::fprintf(stderr, "shell_facts: %s\n", scripts.error().message.c_str());
        return 1;
    }
    std::string sizes;
    for (const auto& script : *scripts) {
        if (!sizes.empty())
            sizes += ',';
        sizes += std::to_string(script.size());
    }
    auto page = content::resolve_asset(config->assets, "/");
    if (!page) {
        std::fprintf(stderr, "shell_facts: %s\n", page.error().message.c_str());
        return 1;
    }
    std::printf("{\"window\": \"%s\", \"scripts\": [%s], \"opening_page_bytes\": %zu}\n",
        window.label.c_str(), sizes.c_str(), page->body.size());
    return 0;
}
