#pragma once

#include <string_view>
#include <vector>

#include "menu/app_menu.h"

// How the menu model is rendered on a Linux desktop.
namespace tw::menu {

enum class LinuxPresence {
    Shown,
    ShownDisabled,
    Omitted, // the item has no meaning there
};

enum class KeyRouting {
    None, // no accelerator
    Bind, // the shell installs the accelerator
    // Shown next to the item only. The focused web view performs the same
    // editing command for these keys itself, and a window accelerator would
    // take the key away from the page's own key handlers.
    LabelOnly,
};

struct LinuxRendering {
    ItemKind kind;
    LinuxPresence presence;
    std::string_view accelerator; // in the toolkit's accelerator syntax, e.g. "<Control><Shift>z"
    KeyRouting routing;
};

const LinuxRendering& linux_rendering(ItemKind kind);

// The items of a submenu as a Linux menu shows them: omitted kinds dropped and
// separators that would end up leading, trailing or doubled left out.
std::vector<const MenuItem*> linux_visible_items(const Submenu& submenu);

} // namespace tw::menu
