#include "shell/render_mode.h"

#include <algorithm>
#include <array>
#include <string_view>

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

} // namespace tw::shell
