#pragma once

#include <filesystem>
#include <vector>

#include "shell/render_mode.h"

// What this machine has, for the rendering choice: its GPU render nodes and
// the environment variables that decide for GL and the engine.
namespace tw::gtk {

// Reads the render nodes below `dev_dri` and their drivers below `sys_drm`
// (the Linux device and sysfs folders; parameters for tests). Opens no
// device and loads no GL library.
std::vector<shell::RenderNode> find_render_nodes(const std::filesystem::path& dev_dri = "/dev/dri",
    const std::filesystem::path& sys_drm = "/sys/class/drm");

// The facts of this process: its render nodes and its environment.
shell::RenderFacts probe_render_facts();

} // namespace tw::gtk
