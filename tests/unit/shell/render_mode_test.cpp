#include "shell/render_mode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace tw::shell {
namespace {

using Env = std::optional<std::string>;
const Env unset;

struct ModeCase {
    const char* what;
    std::vector<const char*> drivers; // one render node each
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
        int minor = 128;
        for (const char* driver : c.drivers)
            facts.render_nodes.push_back({"renderD" + std::to_string(minor++), driver});
        facts.libgl_always_software = c.libgl_always_software;
        facts.gallium_driver = c.gallium_driver;
        facts.webkit_disable_compositing = c.webkit_disable;
        facts.webkit_force_compositing = c.webkit_force;
        EXPECT_EQ(choose_render_mode(facts), c.expected) << c.what;
    }
}

// A throwaway /dev/dri and /sys/class/drm.
class RenderNodeFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = std::filesystem::temp_directory_path() / ("render-nodes-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root / "dev/dri");
        std::filesystem::create_directories(m_root / "sys/drivers");
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    void add_node(const std::string& name, const std::string& driver)
    {
        std::ofstream(m_root / "dev/dri" / name).put('\0');
        if (driver.empty())
            return;
        auto device = m_root / "sys/class/drm" / name / "device";
        std::filesystem::create_directories(device);
        std::filesystem::create_directories(m_root / "sys/drivers" / driver);
        std::filesystem::create_directory_symlink(m_root / "sys/drivers" / driver, device / "driver");
    }

    std::vector<RenderNode> find() const
    {
        return find_render_nodes(m_root / "dev/dri", m_root / "sys/class/drm");
    }

    std::filesystem::path m_root;
};

TEST_F(RenderNodeFolders, ListsRenderNodesWithTheirDrivers)
{
    add_node("card0", "i915"); // a display node, not a render node
    add_node("renderD129", "vgem");
    add_node("renderD128", "i915");
    add_node("renderD130", ""); // no sysfs entry: driver unknown
    auto nodes = find();
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].name, "renderD128");
    EXPECT_EQ(nodes[0].driver, "i915");
    EXPECT_EQ(nodes[1].name, "renderD129");
    EXPECT_EQ(nodes[1].driver, "vgem");
    EXPECT_EQ(nodes[2].name, "renderD130");
    EXPECT_EQ(nodes[2].driver, "");
}

TEST_F(RenderNodeFolders, NoDeviceFolderMeansNoNode)
{
    std::filesystem::remove_all(m_root / "dev/dri");
    EXPECT_TRUE(find().empty());
}

} // namespace
} // namespace tw::shell
