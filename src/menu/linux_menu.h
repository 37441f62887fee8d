#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "menu/app_menu.h"

// How the menu model is rendered on a Linux desktop.
namespace tw::menu {

enum class LinuxPresence {
    Shown,
    ShownDisabled,
    Omitted, // the item has no meaning there
    // Shown at the end of the Help menu instead, where desktop applications
    // here keep it; in place when the menu has no Help submenu.
    InHelpMenu,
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

// A marked text in the toolkit's mnemonic syntax: the letter after a single
// "&" is the access key ("_"), "&&" is a literal "&", and a literal "_" is
// doubled so that it is not taken for a mark.
std::string linux_mnemonic_text(std::string_view marked);

struct LinuxSubmenu {
    const Submenu* submenu;
    std::string title; // in the toolkit's mnemonic syntax
    // False also for a submenu left with nothing to show, so that it is not
    // offered (and announced) as an empty menu.
    bool sensitive;
    std::vector<const MenuItem*> items;
};

// The menu bar as a Linux desktop shows it: omitted kinds dropped, the kinds
// kept in the Help menu moved there, and separators that would end up
// leading, trailing or doubled left out. The submenu titles carry no marks;
// each gets an access key: the conventional letter for File, Edit, View,
// Window and Help, and for any other title its first letter that no other
// title has taken (none when every letter is taken).
std::vector<LinuxSubmenu> linux_menu_bar(const AppMenu& menu);

} // namespace tw::menu
