#include "shell/render_mode.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace tw::shell {
namespace {

// Kernel drivers that expose a render node without any rendering hardware.
constexpr std::array<std::string_view, 2> kSoftwareDrivers = {"vgem", "vkms"};

// Mesa's software rasterisers, as GALLIUM_DRIVER names them.
constexpr std::array<std::string_view, 3> kSoftwareGallium = {"llvmpipe", "softpipe", "swr"};

// Set and not "0" or "false": how Mesa and the engine read a switch.
bool switched_on(const std::optional<std::string>& value)
{
    return value && !value->empty() && *value != "0" && *value != "false";
}

template <size_t N> bool is_one_of(std::string_view text, const std::array<std::string_view, N>& names)
{
    return std::find(names.begin(), names.end(), text) != names.end();
}

std::optional<std::string> environment(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

} // namespace

Compositing choose_render_mode(const RenderFacts& facts)
{
    if (switched_on(facts.webkit_disable_compositing) || switched_on(facts.webkit_force_compositing))
        return Compositing::EngineDefault;
    if (switched_on(facts.libgl_always_software))
        return Compositing::Off;
    if (facts.gallium_driver && is_one_of(*facts.gallium_driver, kSoftwareGallium))
        return Compositing::Off;
    if (facts.render_nodes.empty())
        return Compositing::Off;
    bool all_software = std::all_of(facts.render_nodes.begin(), facts.render_nodes.end(),
        [](const RenderNode& node) { return is_one_of(node.driver, kSoftwareDrivers); });
    if (all_software)
        return Compositing::Off;
    return Compositing::EngineDefault;
}

std::vector<RenderNode> find_render_nodes(
    const std::filesystem::path& dev_dri, const std::filesystem::path& sys_drm)
{
    std::vector<RenderNode> nodes;
    std::error_code error;
    for (std::filesystem::directory_iterator it(dev_dri, error), end; !error && it != end;
         it.increment(error)) {
        std::string name = it->path().filename().string();
        if (!name.starts_with("renderD"))
            continue;
        std::error_code link_error;
        auto driver = std::filesystem::read_symlink(sys_drm / name / "device" / "driver", link_error);
        nodes.push_back({name, link_error ? std::string() : driver.filename().string()});
    }
    std::sort(
        nodes.begin(), nodes.end(), [](const RenderNode& a, const RenderNode& b) { return a.name < b.name; });
    return nodes;
}

RenderFacts probe_render_facts()
{
    RenderFacts facts;
    facts.render_nodes = find_render_nodes();
    facts.libgl_always_software = environment("LIBGL_ALWAYS_SOFTWARE");
    facts.gallium_driver = environment("GALLIUM_DRIVER");
    facts.webkit_disable_compositing = environment("WEBKIT_DISABLE_COMPOSITING_MODE");
    facts.webkit_force_compositing = environment("WEBKIT_FORCE_COMPOSITING_MODE");
    return facts;
}

} // namespace tw::shell
