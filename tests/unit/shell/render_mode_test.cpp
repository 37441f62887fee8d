/*
 * Checks choose_render_mode against a table of detected facts, where each row lists the kernel
 * driver behind each render node, four optional environment values and the expected compositing
 * mode. The loop turns each row into a RenderFacts and names the nodes renderD128, renderD129 and
 * so on in order. On a mismatch it reports the row's description. Per the rows, no node or only
 * vgem and vkms nodes gives Off, while any other driver, even one that cannot be read, gives
 * EngineDefault. Forced software GL or a software gallium driver also gives Off, and either engine
 * variable set to a value other than "0" leaves the choice to the engine.
 */
#include "shell/render_mode.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tw::shell {
namespace {

using Env = std::optional<std::string>;
// An empty optional means the variable is absent, which is not the same as a variable set to an
// empty string.
const Env unset;

struct ModeCase {
    const char* what;
    std::vector<const char*> drivers; // one render node each
    // An unset field means the variable is absent; a set value, even "0" or "", is passed through
    // as it stands.
    Env libgl_always_software, gallium_driver, webkit_disable, webkit_force;
    Compositing expected;
};

TEST(RenderMode, ChoosesFromTheDetectedFacts)
{
    const ModeCase cases[] = {
        {"no render node", {}, unset, unset, unset, unset, Compositing::Off},
        {"a GPU", {"i915"}, unset, unset, unset, unset, Compositing::EngineDefault},
        {"a GPU whose driver cannot be read", {""}, unset, unset, unset, unset, Compositing::EngineDefault},
        {"only a virtual GEM device", {"vgem"}, unset, unset, unset, unset, Compositing::Off},
        {"two software nodes", {"vgem", "vkms"}, unset, unset, unset, unset, Compositing::Off},
        {"a software node beside a GPU", {"vkms", "amdgpu"}, unset, unset, unset, unset,
            Compositing::EngineDefault},
        {"software GL forced", {"amdgpu"}, "1", unset, unset, unset, Compositing::Off},
        {"software GL switch at 0", {"amdgpu"}, "0", unset, unset, unset, Compositing::EngineDefault},
        {"software GL switch false", {"amdgpu"}, "false", unset, unset, unset, Compositing::EngineDefault},
        {"software GL switch empty", {"amdgpu"}, "", unset, unset, unset, Compositing::EngineDefault},
        {"llvmpipe named", {"amdgpu"}, unset, "llvmpipe", unset, unset, Compositing::Off},
        {"softpipe named", {"amdgpu"}, unset, "softpipe", unset, unset, Compositing::Off},
        {"a hardware gallium driver named", {"amdgpu"}, unset, "radeonsi", unset, unset,
            Compositing::EngineDefault},
        {"the engine told to composite, no GPU", {}, unset, unset, unset, "1", Compositing::EngineDefault},
        {"the engine told not to composite", {}, unset, unset, "1", unset, Compositing::EngineDefault},
        {"the engine's variable over forced software GL", {}, "1", unset, unset, "1",
            Compositing::EngineDefault},
        {"the engine's variable at 0 counts as unset", {}, unset, unset, "0", unset, Compositing::Off},
    };
    for (const auto& c : cases) {
        RenderFacts facts;
        // Minor numbers start at 128 and count up, so a row with two drivers yields renderD128 and
        // renderD129.
        int minor = 128;
        for (const char* driver : c.drivers)
            facts.render_nodes.push_back({"renderD" + std::to_string(minor++), driver});
        facts.libgl_always_software = c.libgl_always_software;
        facts.gallium_driver = c.gallium_driver;
        facts.webkit_disable_compositing = c.webkit_disable;
        facts.webkit_force_compositing = c.webkit_force;
        // The row's description goes into the failure message, so a failing row can be found among
        // the others.
        EXPECT_EQ(choose_render_mode(facts), c.expected) << c.what;
    }
}

} // namespace
} // namespace tw::shell
