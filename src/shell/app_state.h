#pragma once

#include <memory>
#include <string>

#include "bridge/dispatch.h"
#include "bridge/resources.h"
#include "menu/app_menu.h"
#include "shell/built_in_config.h"

namespace tw::shell {

// What the shell shares for the life of the run. The configuration, key and
// transport script are set before the shell is built; the menu and the bridge
// context while it is built; all are read-only afterwards.
struct AppState {
    std::shared_ptr<const BuiltInConfig> config;
    std::string invoke_key;
    std::string transport_script;
    std::shared_ptr<const menu::AppMenu> menu;
    std::shared_ptr<bridge::ResourceTables> resources;
    std::shared_ptr<const bridge::BridgeContext> bridge;
};

} // namespace tw::shell
