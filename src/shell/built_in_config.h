#pragma once

#include <memory>
#include <vector>

#include "config/identity.h"
#include "config/settings.h"
#include "config/window_spec.h"
#include "content/asset_table.h"
#include "content/icon.h"
#include "policy/access_policy.h"
#include "support/result.h"

namespace tw::shell {

// The whole compiled-in configuration: built once at start, read-only after.
struct BuiltInConfig {
    config::AppIdentity identity;
    config::ShellSettings settings; // settings.app.windows is the window list
    content::AssetTable assets;
    content::IconImage default_window_icon;
    policy::AccessPolicy access_policy;

    const std::vector<config::WindowSpec>& windows() const { return settings.app.windows; }
};

// Assembles the configuration; fails when the version text or the start
// address does not parse.
Result<BuiltInConfig> build_builtin_config();

} // namespace tw::shell
