#pragma once

#include <optional>
#include <string>
#include <vector>

// Whether the web view composites its layers through GL. Without a GPU the
// GL driver is a software rasteriser: compositing then costs the CPU and
// about a fifth of the program's memory, and draws nothing a direct paint
// would not. So the shell turns it off where rendering would be software
// only, and leaves the engine's choice alone everywhere else.
namespace tw::shell {

// A GPU render node (/dev/dri/renderD*) and the kernel driver behind it
// (empty when it cannot be read).
struct RenderNode {
    std::string name;
    std::string driver;
};

// What the decision reads: the render nodes, and the environment variables
// that force a software GL driver or the engine's own mode. An absent
// variable is nullopt; a set one keeps its text, even an empty one.
struct RenderFacts {
    std::vector<RenderNode> render_nodes;
    std::optional<std::string> libgl_always_software; // LIBGL_ALWAYS_SOFTWARE
    std::optional<std::string> gallium_driver; // GALLIUM_DRIVER
    std::optional<std::string> webkit_disable_compositing; // WEBKIT_DISABLE_COMPOSITING_MODE
    std::optional<std::string> webkit_force_compositing; // WEBKIT_FORCE_COMPOSITING_MODE
};

enum class Compositing {
    EngineDefault, // the engine's own policy: composited through GL
    Off, // the engine's hardware acceleration policy "never"
};

// Pure. The engine's own variables win over everything (the shell then sets
// nothing); then a software driver forced by the environment, no render
// node, or only software kernel drivers (vgem, vkms) mean compositing off;
// any other node, also one whose driver is unknown, leaves the engine alone.
Compositing choose_render_mode(const RenderFacts& facts);

} // namespace tw::shell
