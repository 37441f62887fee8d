/*
 * Assembles the compiled-in configuration from the generated identity, one main window opened at
 * the compiled start address, the settings, assets, default icon and access policy, returning an
 * error before building anything else if the identity or the address fails.
 */
#include "shell/built_in_config.h"

#include "config/identity.generated.h"

namespace tw::shell {

Result<BuiltInConfig> build_builtin_config()
{
    auto identity = config::make_app_identity();
    if (!identity)
        return identity.error();
    auto start_address = Url::parse(TIDEWELL_APP_URL);
    // The message is joined at compile time, so TIDEWELL_APP_URL must be a string literal.
    if (!start_address)
        return make_error("invalid start address \"" TIDEWELL_APP_URL "\"");

    std::vector<config::WindowSpec> windows;
    windows.push_back(config::main_window_spec(std::move(*start_address)));
    return BuiltInConfig {
        std::move(identity.value()),
        config::make_shell_settings(std::move(windows)),
        content::built_in_asset_table(),
        content::default_window_icon(),
        policy::make_builtin_access_policy(),
    };
}

} // namespace tw::shell
