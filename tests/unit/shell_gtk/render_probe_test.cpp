/*
 * Builds a throwaway device folder and a sysfs-like folder under a per-process temporary root,
 * then checks what find_render_nodes lists. In these cases, display nodes such as card0 are left
 * out, results come ordered by name, and each driver is the name of the folder that device/driver
 * links to. A node with no sysfs entry gets an empty driver. SetUp recreates the root from nothing
 * and TearDown deletes it.
 */
#include "shell/gtk/render_probe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tw::gtk {
namespace {

// A throwaway /dev/dri and /sys/class/drm.
class RenderNodeFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps parallel test processes apart; remove_all clears anything left by
        // an earlier run.
        m_root = std::filesystem::temp_directory_path() / ("render-nodes-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root / "dev/dri");
        std::filesystem::create_directories(m_root / "sys/drivers");
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    void add_node(const std::string& name, const std::string& driver)
    {
        // Each node file holds one zero byte. An empty driver returns early, leaving the node
        // without a sysfs entry.
        std::ofstream(m_root / "dev/dri" / name).put('\0');
        if (driver.empty())
            return;
        auto device = m_root / "sys/class/drm" / name / "device";
        std::filesystem::create_directories(device);
        std::filesystem::create_directories(m_root / "sys/drivers" / driver);
        // The driver link points at sys/drivers/<driver>, whose last path component is the driver
        // name the test expects.
        std::filesystem::create_directory_symlink(m_root / "sys/drivers" / driver, device / "driver");
    }

    std::vector<shell::RenderNode> find() const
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
    // Without the device folder, the result is an empty list rather than an error.
    std::filesystem::remove_all(m_root / "dev/dri");
    EXPECT_TRUE(find().empty());
}

} // namespace
} // namespace tw::gtk
