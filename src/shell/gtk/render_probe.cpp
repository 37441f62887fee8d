/*
 * Gathers what the rendering choice needs. It lists the GPU render nodes in the device folder,
 * each with the name of the driver its sysfs entry links to, and reads four environment variables.
 * Unset variables are kept apart from empty ones.
 */
#include "shell/gtk/render_probe.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

namespace tw::gtk {
namespace {

std::optional<std::string> environment(const char* name)
{
    // An unset variable gives nullopt, while one set to nothing gives an empty string.
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

} // namespace

std::vector<shell::RenderNode> find_render_nodes(
    const std::filesystem::path& dev_dri, const std::filesystem::path& sys_drm)
{
    std::vector<shell::RenderNode> nodes;
    std::error_code error;
    // An error while opening or stepping ends the loop, so a missing folder gives an empty list.
    for (std::filesystem::directory_iterator it(dev_dri, error), end; !error && it != end;
         it.increment(error)) {
        std::string name = it->path().filename().string();
        if (!name.starts_with("renderD"))
            continue;
        std::error_code link_error;
        auto driver = std::filesystem::read_symlink(sys_drm / name / "device" / "driver", link_error);
        // A node whose driver link can't be read is still listed, with an empty driver; a link
        // ending in a folder named i915 gives "i915".
        nodes.push_back({name, link_error ? std::string() : driver.filename().string()});
    }
    // Directory order is unspecified; sorting by name keeps the result the same from run to run.
    std::sort(nodes.begin(), nodes.end(),
        [](const shell::RenderNode& a, const shell::RenderNode& b) { return a.name < b.name; });
    return nodes;
}

shell::RenderFacts probe_render_facts()
{
    shell::RenderFacts facts;
    facts.render_nodes = find_render_nodes();
    facts.libgl_always_software = environment("LIBGL_ALWAYS_SOFTWARE");
    facts.gallium_driver = environment("GALLIUM_DRIVER");
    facts.webkit_disable_compositing = environment("WEBKIT_DISABLE_COMPOSITING_MODE");
    facts.webkit_force_compositing = environment("WEBKIT_FORCE_COMPOSITING_MODE");
    return facts;
}

} // namespace tw::gtk
