/*
 * Builds this program's settings from the given windows, a frontend in "../dist", five icon files
 * and the generated minimum macOS version. Every other field keeps its declared default.
 */
#include "config/settings.h"

#include "config/identity.generated.h"

namespace tw::config {

ShellSettings make_shell_settings(std::vector<WindowSpec> windows)
{
    ShellSettings settings;
    settings.build.frontendSource = FrontendDirectory {"../dist"};
    settings.packaging.iconFiles = {
        "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
    settings.packaging.macMinimumSystemVersion = TIDEWELL_MAC_MINIMUM_SYSTEM_VERSION;
    settings.app.windows = std::move(windows);
    return settings;
}

} // namespace tw::config
