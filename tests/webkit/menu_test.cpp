// The application menu as GTK shows it, and what its About and Quit items do.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "shell_fixture.h"

namespace {

using tw::webkit_tests::ShellFixture;

// Copies the container's children into a vector in the toolkit's order. The widgets gain no
// reference, so the vector is only good while the container still holds them.
std::vector<GtkWidget*> children(GtkWidget* container)
{
    std::vector<GtkWidget*> result;
    GList* list = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList* it = list; it; it = it->next)
        result.push_back(GTK_WIDGET(it->data));
    // Only the list nodes are freed here; the widgets stay owned by their container.
    g_list_free(list);
    return result;
}

// The label as written, "_" marking the access key; a label shown as written
// (no access key) says so.
std::string label_of(GtkWidget* item)
{
    const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
    std::string text = label ? label : "";
    return gtk_menu_item_get_use_underline(GTK_MENU_ITEM(item)) ? text : "(literal) " + text;
}

// Gives the item's accelerator as the toolkit names it, for example "<Primary>q". It gives an
// empty string when the item's child is not an accelerator label or when no key is found either on
// the label or in an accel group.
std::string accel_of(GtkWidget* item)
{
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
    if (!GTK_IS_ACCEL_LABEL(child))
        return "";
    guint key = 0;
    GdkModifierType modifiers {};
    gtk_accel_label_get_accel(GTK_ACCEL_LABEL(child), &key, &modifiers);
    // A zero key means the label itself carries no accelerator, so the key is looked up through
    // the item's accel closures instead.
    if (key == 0) {
        // A bound accelerator lives in the window's accel group, found through
        // the item's closure.
        GList* closures = gtk_widget_list_accel_closures(item);
        // The loop stops at the first closure whose group holds a key for it.
        for (GList* it = closures; it && key == 0; it = it->next) {
            auto* closure = static_cast<GClosure*>(it->data);
            GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
            // The predicate matches only the closure passed as user data, so the find returns this
            // item's own key entry, or null when the group has none.
            GtkAccelKey* found = group ? gtk_accel_group_find(
                                     group,
                                     +[](GtkAccelKey*, GClosure* candidate, gpointer wanted) -> gboolean {
                                         return candidate == wanted;
                                     },
                                     closure)
                                       : nullptr;
            if (found) {
                key = found->accel_key;
                modifiers = found->accel_mods;
            }
        }
        g_list_free(closures);
    }
    if (key == 0)
        return "";
    // The toolkit allocates the name string, so it is copied into the result and then freed.
    gchar* name = gtk_accelerator_name(key, modifiers);
    std::string text = name;
    g_free(name);
    return text;
}

// Builds the main window, records every menu title and every item with its accelerator, and opens
// About. A moment later it reads and destroys the dialog, then activates Quit, which ends the run;
// status 0 shows that Quit ended the program normally.
TEST_F(ShellFixture, MenuBarAboutPanelAndQuit)
{
    std::vector<std::string> titles;
    std::vector<std::vector<std::pair<std::string, std::string>>> items;
    std::string about_name, about_version;
    bool about_has_copyright = true, about_has_authors = true;
    GtkWidget* quit_item = nullptr;

    // An ASSERT in here only leaves this lambda, with the loop still running;
    // the wrapper below then ends the loop, so a failure ends the test at once.
    auto inspect_and_quit = [&] {
        ASSERT_TRUE(m_shell->build_windows().ok());
        GtkWindow* window = m_shell->find_gtk_window("main")->window();
        GtkWidget* box = gtk_bin_get_child(GTK_BIN(window));
        // The menu bar is taken to be the first child of the box that the window holds.
        GtkWidget* bar = children(box).front();
        ASSERT_TRUE(GTK_IS_MENU_BAR(bar));
        GtkWidget* about_item = nullptr;
        for (GtkWidget* title : children(bar)) {
            titles.push_back(label_of(title));
            items.emplace_back();
            GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(title));
            for (GtkWidget* item : children(submenu)) {
                if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
                    // A separator is recorded as "-" with no accelerator, so that its position
                    // shows in the expected lists.
                    items.back().emplace_back("-", "");
                    continue;
                }
                items.back().emplace_back(label_of(item), accel_of(item));
                // Only a label that uses access keys can match this, because label_of prefixes any
                // other label with "(literal) ".
                if (label_of(item) == "About Tidewell")
                    about_item = item;
                if (label_of(item) == "Quit Tidewell")
                    quit_item = item;
            }
        }
        ASSERT_NE(about_item, nullptr);
        ASSERT_NE(quit_item, nullptr);
        gtk_menu_item_activate(GTK_MENU_ITEM(about_item));
        // Menu activations travel through the loop's queue; look a moment later.
        g_timeout_add(
            300,
            +[](gpointer data) -> gboolean {
                // The tuple points at the test's locals. These outlive this callback, because the
                // loop ends only after Quit is activated further down in it.
                auto* self
                    = static_cast<std::tuple<std::string*, std::string*, bool*, bool*, GtkWidget**>*>(data);
                // Each About dialog found is read and then destroyed, so no dialog remains open
                // when Quit runs.
                GList* toplevels = gtk_window_list_toplevels();
                for (GList* it = toplevels; it; it = it->next) {
                    if (!GTK_IS_ABOUT_DIALOG(it->data))
                        continue;
                    auto* dialog = GTK_ABOUT_DIALOG(it->data);
                    *std::get<0>(*self) = gtk_about_dialog_get_program_name(dialog);
                    *std::get<1>(*self) = gtk_about_dialog_get_version(dialog);
                    *std::get<2>(*self) = gtk_about_dialog_get_copyright(dialog) != nullptr;
                    const gchar* const* authors = gtk_about_dialog_get_authors(dialog);
                    *std::get<3>(*self) = authors && authors[0];
                    gtk_widget_destroy(GTK_WIDGET(dialog));
                }
                g_list_free(toplevels);
                gtk_menu_item_activate(GTK_MENU_ITEM(*std::get<4>(*self)));
                // The tuple was allocated with new when the timeout was added. Returning
                // G_SOURCE_REMOVE means the callback runs once, so it is deleted exactly once.
                delete self;
                return G_SOURCE_REMOVE;
            },
            new std::tuple<std::string*, std::string*, bool*, bool*, GtkWidget**>(
                &about_name, &about_version, &about_has_copyright, &about_has_authors, &quit_item));
    };
    constexpr int kInspectionFailed = 1;
    int status = m_shell->run([&] {
        inspect_and_quit();
        // When an ASSERT failed before the timeout was added, nothing else would end the loop, so
        // it is ended here with a status other than 0.
        if (HasFatalFailure())
            m_shell->quit(kInspectionFailed);
    });
    // Stops before comparing results that were only partly collected.
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_EQ(status, 0); // Quit ends the program normally
    // Labels with their access keys, as the toolkit reads them.
    EXPECT_EQ(
        titles, (std::vector<std::string> {"_Tidewell", "_File", "_Edit", "_View", "_Window", "_Help"}));
    using Items = std::vector<std::pair<std::string, std::string>>;
    // This is an ASSERT rather than an EXPECT so that the six indexed lookups below stay in range.
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0], (Items {{"Quit Tidewell", "<Primary>q"}}));
    EXPECT_EQ(items[1], (Items {{"C_lose Window", "<Primary>w"}}));
    EXPECT_EQ(items[2],
        (Items {{"Undo", "<Primary>z"}, {"Redo", "<Primary><Shift>z"}, {"-", ""}, {"Cu_t", "<Primary>x"},
            {"_Copy", "<Primary>c"}, {"_Paste", "<Primary>v"}, {"Select _All", "<Primary>a"}}));
    EXPECT_EQ(items[3], (Items {{"Toggle Full Screen", "F11"}}));
    EXPECT_EQ(items[4],
        (Items {{"_Minimize", "<Primary>m"}, {"Zoom", ""}, {"-", ""}, {"C_lose Window", "<Primary>w"}}));
    // Nothing else fills a Help menu here; About is where users of this desktop look for it.
    EXPECT_EQ(items[5], (Items {{"About Tidewell", ""}}));
    EXPECT_EQ(about_name, "Tidewell");
    EXPECT_EQ(about_version, "0.1.4");
    EXPECT_FALSE(about_has_copyright);
    EXPECT_FALSE(about_has_authors);
}

} // namespace
