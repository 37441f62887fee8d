/*
 * Builds a GTK menu bar from the application menu: build_menu_bar walks the Linux layout of
 * submenus, and build_item turns each item into a widget with a mnemonic label, a sensitivity and
 * an optional accelerator. Each item's activate signal carries a heap ItemBinding, which the
 * closure's destroy notify deletes. The handler posts the activation to the main loop, where the
 * MenuActions callback runs. One MenuActions object is shared by every item through a shared_ptr,
 * so it outlives the bar that made it for as long as any binding or posted task holds it.
 */
#include "shell/gtk/gtk_menu.h"

#include <memory>

#include "menu/linux_menu.h"
#include "shell/gtk/main_thread.h"

namespace tw::gtk {
namespace {

// User data of one item's activate signal; its shared_ptr keeps the actions alive as long as the
// connection.
struct ItemBinding {
    menu::MenuItem item;
    std::shared_ptr<MenuActions> actions;
};

GtkWidget* build_item(
    const menu::MenuItem& item, GtkAccelGroup* accel_group, const std::shared_ptr<MenuActions>& actions)
{
    if (item.kind == menu::ItemKind::Separator)
        return gtk_separator_menu_item_new();
    const auto& rendering = menu::linux_rendering(item.kind);
    GtkWidget* widget = gtk_menu_item_new_with_mnemonic(menu::linux_mnemonic_text(item.marked_text).c_str());
    gtk_widget_set_sensitive(
        widget, item.enabled && rendering.presence != menu::LinuxPresence::ShownDisabled);

    // key stays 0 when there is no accelerator or it fails to parse, and then the item gets no
    // shortcut at all.
    guint key = 0;
    GdkModifierType modifiers {};
    if (!rendering.accelerator.empty())
        gtk_accelerator_parse(std::string(rendering.accelerator).c_str(), &key, &modifiers);
    if (key != 0) {
        // Bind makes the key activate the item through the window's accel group; otherwise the
        // label only shows the shortcut and the key stays with whoever else handles it.
        if (rendering.routing == menu::KeyRouting::Bind)
            gtk_widget_add_accelerator(widget, "activate", accel_group, key, modifiers, GTK_ACCEL_VISIBLE);
        else
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(widget))), key, modifiers);
    }

    // Activations go through the main loop's queue, like every menu event.
    g_signal_connect_data(
        widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
            auto* binding = static_cast<ItemBinding*>(data);
            // The task captures its own item and actions, so it does not touch the binding, which
            // the destroy notify may free before the task runs.
            post_to_main([item = binding->item, actions = binding->actions] {
                if (actions->activate)
                    actions->activate(item);
            });
        }),
        new ItemBinding {item, actions},
        [](gpointer data, GClosure*) { delete static_cast<ItemBinding*>(data); }, GConnectFlags {});
    return widget;
}

} // namespace

GtkWidget* build_menu_bar(const menu::AppMenu& app_menu, GtkAccelGroup* accel_group, MenuActions actions)
{
    // One shared copy serves every item of every submenu.
    auto shared_actions = std::make_shared<MenuActions>(std::move(actions));
    GtkWidget* bar = gtk_menu_bar_new();
    for (const auto& submenu : menu::linux_menu_bar(app_menu)) {
        GtkWidget* title = gtk_menu_item_new_with_mnemonic(submenu.title.c_str());
        gtk_widget_set_sensitive(title, submenu.sensitive);
        GtkWidget* items = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(items), accel_group);
        for (const menu::MenuItem* item : submenu.items)
            gtk_menu_shell_append(GTK_MENU_SHELL(items), build_item(*item, accel_group, shared_actions));
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(title), items);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), title);
    }
    return bar;
}

} // namespace tw::gtk
