#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "menu/app_menu.h"

namespace tw::gtk {

// What the menu's items do; the shell binds them to the window that shows
// the menu bar. All run on the main thread.
struct MenuActions {
    std::function<void(const menu::MenuItem&)> activate;
};

// Renders the application menu as a GTK menu bar for one window. Items whose
// shortcut the shell binds get their accelerator in `accel_group`; editing
// shortcuts are only shown, since the focused web view performs them itself
// (and a window accelerator would take the key from the page).
GtkWidget* build_menu_bar(const menu::AppMenu& app_menu, GtkAccelGroup* accel_group, MenuActions actions);

} // namespace tw::gtk
