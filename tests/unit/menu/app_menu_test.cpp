/*
 * Checks the platform-neutral application menu built from a MenuIdentity and its Linux rendering.
 * build_default_menu turns the product name, version and running application name into an AppMenu.
 * Each of its submenus holds items with a kind, text marked with & access keys, an optional
 * shortcut and a system action selector, and display_text strips those marks. linux_menu_bar maps
 * the model to rows that point back into the AppMenu's submenus, picks title mnemonics, moves
 * About into the Help menu, drops kinds with no Linux row and trims separators. linux_rendering
 * gives per-kind accelerators as <Control>-style strings, and rendering leaves the model itself
 * unchanged.
 */
#include "menu/app_menu.h"
#include "menu/linux_menu.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using tw::menu::ItemKind;
using tw::menu::ModifierSet;
using tw::menu::Shortcut;
using enum tw::menu::Modifier;

// Identity shared by most tests; cases copy it and change one field, so every expected text below
// derives from these three values.
tw::menu::MenuIdentity tidewell()
{
    tw::menu::MenuIdentity identity;
    identity.product_name = "Tidewell";
    identity.version_text = "0.1.4";
    identity.running_app_name = "Tidewell";
    return identity;
}

// Builds the default menu and records a failure instead of aborting when the result is not ok; the
// streamed error text is only evaluated when the expectation fails, and the empty AppMenu returned
// then makes the callers' size assertions fail rather than reading a missing value.
tw::menu::AppMenu build(const tw::menu::MenuIdentity& identity)
{
    auto menu = tw::menu::build_default_menu(identity);
    EXPECT_TRUE(menu.ok()) << menu.error().message;
    return menu.ok() ? std::move(menu.value()) : tw::menu::AppMenu {};
}

// One row of the expected menu: kind, shown text without marks, shortcut, and system action
// selector, where an empty action means the item has none.
struct ExpectedItem {
    ItemKind kind;
    const char* text;
    std::optional<Shortcut> shortcut;
    const char* action;
};

// Expected submenu; only Window and Help have fixed ids here, while the generated ones are checked
// for uniqueness in a later test.
struct ExpectedSubmenu {
    const char* title;
    const char* fixed_id; // nullptr: generated
    std::vector<ExpectedItem> items;
};

// Wraps a Shortcut in an optional so table rows can mix it with std::nullopt in one braced
// initializer.
std::optional<Shortcut> keys(ModifierSet modifiers, const char* key)
{
    return Shortcut {modifiers, key};
}

// Pins the whole default menu in order: six submenus holding 21 items with their texts, shortcuts
// and actions. Item positions matter, because other tests index items directly, such as Edit's Cut
// at index 3 and the application menu's Quit at index 7.
TEST(AppMenu, DefaultMenuTitlesItemsTextsAndShortcuts)
{
    const ItemKind sep = ItemKind::Separator;
    const std::vector<ExpectedSubmenu> expected = {
        {"Tidewell", nullptr,
            {{ItemKind::About, "About Tidewell", std::nullopt, ""}, {sep, "", std::nullopt, ""},
                {ItemKind::Services, "Services", std::nullopt, ""}, {sep, "", std::nullopt, ""},
                {ItemKind::Hide, "Hide Tidewell", keys({Command}, "h"), "hide:"},
                {ItemKind::HideOthers, "Hide Others", keys({Command, Option}, "h"), "hideOtherApplications:"},
                {sep, "", std::nullopt, ""},
                {ItemKind::Quit, "Quit Tidewell", keys({Command}, "q"), "terminate:"}}},
        {"File", nullptr, {{ItemKind::CloseWindow, "Close Window", keys({Command}, "w"), "performClose:"}}},
        {"Edit", nullptr,
            {{ItemKind::Undo, "Undo", keys({Command}, "z"), "undo:"},
                {ItemKind::Redo, "Redo", keys({Command, Shift}, "z"), "redo:"}, {sep, "", std::nullopt, ""},
                {ItemKind::Cut, "Cut", keys({Command}, "x"), "cut:"},
                {ItemKind::Copy, "Copy", keys({Command}, "c"), "copy:"},
                {ItemKind::Paste, "Paste", keys({Command}, "v"), "paste:"},
                {ItemKind::SelectAll, "Select All", keys({Command}, "a"), "selectAll:"}}},
        {"View", nullptr,
            {{ItemKind::FullScreen, "Toggle Full Screen", keys({Command, Control}, "f"),
                "toggleFullScreen:"}}},
        {"Window", "__shell_window_menu__",
            {{ItemKind::Minimize, "Minimize", keys({Command}, "m"), "performMiniaturize:"},
                {ItemKind::Zoom, "Zoom", std::nullopt, "performZoom:"}, {sep, "", std::nullopt, ""},
                {ItemKind::CloseWindow, "Close Window", keys({Command}, "w"), "performClose:"}}},
        {"Help", "__shell_help_menu__", {}},
    };

    const auto menu = build(tidewell());
    ASSERT_EQ(menu.submenus.size(), expected.size());
    for (size_t s = 0; s < expected.size(); ++s) {
        const auto& want = expected[s];
        const auto& got = menu.submenus[s];
        // Failures are labelled with the submenu title and, below, the item index.
        SCOPED_TRACE(want.title);
        EXPECT_EQ(got.title, want.title);
        EXPECT_TRUE(got.enabled);
        // Generated ids are not predictable, so only the two fixed ids are compared.
        if (want.fixed_id) {
            EXPECT_EQ(got.id, want.fixed_id);
        }
        ASSERT_EQ(got.items.size(), want.items.size());
        for (size_t i = 0; i < want.items.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got.items[i].kind, want.items[i].kind);
            EXPECT_EQ(got.items[i].text(), want.items[i].text);
            EXPECT_EQ(got.items[i].shortcut, want.items[i].shortcut);
            EXPECT_EQ(got.items[i].system_action, want.items[i].action);
            // Every item of the default menu is enabled, separators included.
            EXPECT_TRUE(got.items[i].enabled);
        }
    }
}

// Marked texts keep one & before the access key letter, which is not always the first one: Cut
// uses t and Close Window uses l.
TEST(AppMenu, TextsAreStoredWithAccessKeyMarks)
{
    const auto menu = build(tidewell());
    const auto& edit = menu.submenus[2].items;
    EXPECT_EQ(edit[3].marked_text, "Cu&t");
    EXPECT_EQ(edit[4].marked_text, "&Copy");
    EXPECT_EQ(edit[5].marked_text, "&Paste");
    EXPECT_EQ(edit[6].marked_text, "Select &All");
    // Looks the Window submenu up by its fixed id rather than its position; a null result would
    // mean the id was never assigned.
    const auto* window = menu.find_submenu(tw::menu::window_menu_id);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->items[0].marked_text, "&Minimize");
    EXPECT_EQ(window->items[3].marked_text, "C&lose Window");
}

// display_text drops each single & and turns each && into one literal &. Tracing &&&x: the first
// pair yields &, the third & marks x, giving &x. A trailing & has nothing to mark and disappears,
// so a lone & gives an empty text.
TEST(AppMenu, MarkRemoval)
{
    const struct {
        const char* marked;
        const char* shown;
    } cases[] = {
        {"", ""},
        {"Plain", "Plain"},
        {"&Copy", "Copy"},
        {"Cu&t", "Cut"},
        {"Salt && Pepper", "Salt & Pepper"},
        {"&&&x", "&x"},
        {"a&&&&b", "a&&b"},
        {"Trailing&", "Trailing"},
        {"&", ""},
        {"&&", "&"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marked);
        EXPECT_EQ(tw::menu::display_text(c.marked), c.shown);
    }
}

// The running application name feeds About, Hide and Quit, while the application submenu's title
// comes from the product name in every case here. An absent or empty name leaves just the bare
// verb, with no trailing space.
TEST(AppMenu, RunningApplicationNameInAboutHideAndQuit)
{
    const struct {
        std::optional<std::string> name;
        const char* about;
        const char* hide;
        const char* quit;
    } cases[] = {
        {"Tidewell", "About Tidewell", "Hide Tidewell", "Quit Tidewell"},
        {std::nullopt, "About", "Hide", "Quit"},
        {"", "About", "Hide", "Quit"},
        // A literal "&" in the name survives the mark removal.
        {"Salt & Co", "About Salt & Co", "Hide Salt & Co", "Quit Salt & Co"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.about);
        auto identity = tidewell();
        identity.running_app_name = c.name;
        const auto menu = build(identity);
        ASSERT_FALSE(menu.submenus.empty());
        const auto& app = menu.submenus[0];
        EXPECT_EQ(app.title, "Tidewell");
        EXPECT_EQ(app.items[0].text(), c.about);
        // Indices 0, 4 and 7 follow the application menu layout pinned in the first test.
        EXPECT_EQ(app.items[4].text(), c.hide);
        EXPECT_EQ(app.items[7].text(), c.quit);
    }
}

// Only the About item carries about data; the loop checks every item of every submenu so that no
// other kind gains it.
TEST(AppMenu, AboutData)
{
    const auto menu = build(tidewell());
    const auto& about = menu.submenus[0].items[0];
    ASSERT_TRUE(about.about.has_value());
    EXPECT_EQ(about.about->application_name, "Tidewell");
    EXPECT_EQ(about.about->version, "0.1.4");
    EXPECT_FALSE(about.about->copyright.has_value());
    EXPECT_FALSE(about.about->authors.has_value());
    for (const auto& submenu : menu.submenus)
        for (const auto& item : submenu.items)
            EXPECT_EQ(item.about.has_value(), item.kind == ItemKind::About);

    auto identity = tidewell();
    identity.copyright = "(c) Brinaco";
    identity.publisher = "Brinaco";
    const auto with_owner = build(identity);
    const auto& data = with_owner.submenus[0].items[0].about;
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->copyright, "(c) Brinaco");
    EXPECT_EQ(data->authors, std::vector<std::string> {"Brinaco"});
}

// Each of these version texts is rejected: empty, a leading v, only two components, and a trailing
// space, so the check neither trims nor strips a prefix.
TEST(AppMenu, VersionMustBeSemantic)
{
    for (const char* text : {"", "v0.1.4", "0.1", "0.1.4 "}) {
        SCOPED_TRACE(text);
        auto identity = tidewell();
        identity.version_text = text;
        EXPECT_FALSE(tw::menu::build_default_menu(identity).ok());
    }
}

// Builds two menus and collects every generated id: the bar's own id, each submenu id except the
// two fixed ones, and each item id. All must be non-empty, distinct across both builds and
// different from the fixed ids, so no id is reused from one build to the next.
TEST(AppMenu, GeneratedIdsAreUniqueAcrossMenus)
{
    std::vector<std::string> generated;
    for (int round = 0; round < 2; ++round) {
        const auto menu = build(tidewell());
        generated.push_back(menu.id);
        for (const auto& submenu : menu.submenus) {
            if (submenu.id != tw::menu::window_menu_id && submenu.id != tw::menu::help_menu_id)
                generated.push_back(submenu.id);
            for (const auto& item : submenu.items)
                generated.push_back(item.id);
        }
    }
    // Two menus of 1 bar, 4 unnamed submenus and 21 items each.
    ASSERT_EQ(generated.size(), 52u);
    const std::set<std::string> distinct(generated.begin(), generated.end());
    EXPECT_EQ(distinct.size(), generated.size());
    EXPECT_EQ(distinct.count(""), 0u);
    // The fixed ids must never be handed out by the generator.
    EXPECT_EQ(distinct.count(std::string(tw::menu::window_menu_id)), 0u);
    EXPECT_EQ(distinct.count(std::string(tw::menu::help_menu_id)), 0u);
}

// The loop treats Separator as the highest kind value; each returned row must carry the kind it
// was looked up for, which keeps the rendering table in enum order.
TEST(LinuxMenu, EveryKindHasItsRow)
{
    for (int k = 0; k <= static_cast<int>(ItemKind::Separator); ++k) {
        auto kind = static_cast<ItemKind>(k);
        EXPECT_EQ(tw::menu::linux_rendering(kind).kind, kind);
    }
}

// Renders the default menu for Linux. The application menu shows only Quit, because About moves to
// Help and Services, Hide and Hide Others have no row. The Command modifier becomes <Control>,
// full screen uses F11 instead, and each default title gets its first letter as mnemonic.
TEST(LinuxMenu, MenuBarTitlesItemsAccessKeysAndAccelerators)
{
    using tw::menu::KeyRouting;
    const struct {
        const char* title;
        std::vector<std::pair<const char*, const char*>> items; // text with its mnemonic, accelerator
    } expected[] = {
        {"_Tidewell", {{"Quit Tidewell", "<Control>q"}}},
        {"_File", {{"C_lose Window", "<Control>w"}}},
        {"_Edit",
            {{"Undo", "<Control>z"}, {"Redo", "<Control><Shift>z"}, {"", ""}, {"Cu_t", "<Control>x"},
                {"_Copy", "<Control>c"}, {"_Paste", "<Control>v"}, {"Select _All", "<Control>a"}}},
        {"_View", {{"Toggle Full Screen", "F11"}}},
        {"_Window", {{"_Minimize", "<Control>m"}, {"Zoom", ""}, {"", ""}, {"C_lose Window", "<Control>w"}}},
        {"_Help", {{"About Tidewell", ""}}},
    };
    const auto menu = build(tidewell());
    const auto bar = tw::menu::linux_menu_bar(menu);
    ASSERT_EQ(bar.size(), std::size(expected));
    for (size_t s = 0; s < bar.size(); ++s) {
        SCOPED_TRACE(expected[s].title);
        // Each rendered submenu points at the model submenu with the same index, so the AppMenu
        // must outlive the bar.
        EXPECT_EQ(bar[s].submenu, &menu.submenus[s]);
        EXPECT_EQ(bar[s].title, expected[s].title);
        EXPECT_TRUE(bar[s].sensitive);
        ASSERT_EQ(bar[s].items.size(), expected[s].items.size());
        for (size_t i = 0; i < bar[s].items.size(); ++i) {
            SCOPED_TRACE(i);
            // The rendering is looked up by kind alone, so accelerators depend on the kind and not
            // on the item's own shortcut.
            const auto& rendering = tw::menu::linux_rendering(bar[s].items[i]->kind);
            EXPECT_EQ(
                tw::menu::linux_mnemonic_text(bar[s].items[i]->marked_text), expected[s].items[i].first);
            EXPECT_EQ(rendering.accelerator, expected[s].items[i].second);
            EXPECT_NE(rendering.presence, tw::menu::LinuxPresence::ShownDisabled);
            // An accelerator exists exactly when the kind has key routing, and no row rendered
            // here is shown disabled.
            EXPECT_EQ(rendering.routing == KeyRouting::None, rendering.accelerator.empty());
        }
    }
    // The model keeps the system's contents: only the rendering moves About.
    EXPECT_TRUE(menu.find_submenu(tw::menu::help_menu_id)->items.empty());
    EXPECT_EQ(menu.submenus[0].items[0].kind, ItemKind::About);
}

// linux_mnemonic_text converts & marks to underscores. Only the first mark becomes an underscore;
// later single marks are dropped, && still gives a literal &, and a literal underscore is doubled
// so it is not read as a mnemonic. Bytes around the mark pass through unchanged, as the last case
// with non-ASCII text shows.
TEST(LinuxMenu, MnemonicText)
{
    const struct {
        const char* marked;
        const char* mnemonic;
    } cases[] = {
        {"", ""},
        {"Plain", "Plain"},
        {"&Copy", "_Copy"},
        {"Cu&t", "Cu_t"},
        {"Salt && Pepper", "Salt & Pepper"},
        {"&&&x", "&_x"},
        {"a&&&&b", "a&&b"},
        {"Trailing&", "Trailing"},
        {"&", ""},
        {"&&", "&"},
        // A literal underscore is not a mark; only the first mark is the key.
        {"snake_case", "snake__case"},
        {"&Save_as", "_Save__as"},
        {"&One &Two", "_One Two"},
        {"\xe1\xba\xa2&nh \xe1\xba\xa2o", "\xe1\xba\xa2_nh \xe1\xba\xa2o"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marked);
        EXPECT_EQ(tw::menu::linux_mnemonic_text(c.marked), c.mnemonic);
    }
}

// Title mnemonics are chosen for the bar as a whole: File, Edit, View, Window and Help keep their
// first letters, and other titles take the first ASCII letter or digit not yet taken. So Fish Farm
// skips the reserved F and gets i, Tools loses T to the earlier title and gets o, and Fe finds
// both F and e reserved and gets no key.
TEST(LinuxMenu, TitleAccessKeys)
{
    const struct {
        std::vector<const char*> titles;
        std::vector<const char*> shown;
    } cases[] = {
        // The conventional letters are kept whatever comes before them.
        {{"Fish Farm", "File", "Edit", "Help"}, {"F_ish Farm", "_File", "_Edit", "_Help"}},
        {{"Weave", "View", "Window"}, {"W_eave", "_View", "_Window"}},
        {{"Tidewell", "Tools"}, {"_Tidewell", "T_ools"}},
        // Every letter taken: no key rather than a clash.
        {{"Fe", "File", "Edit"}, {"Fe", "_File", "_Edit"}},
        // Only ASCII letters and digits; underscores stay literal.
        {{"\xc3\x81o 2", "my_app"}, {"\xc3\x81_o 2", "_my__app"}},
        {{"", "Help"}, {"", "_Help"}},
    };
    for (const auto& c : cases) {
        // Each title gets one Quit item so its submenu has something to show.
        tw::menu::AppMenu menu;
        for (const char* title : c.titles) {
            tw::menu::Submenu submenu;
            submenu.title = title;
            submenu.items.resize(1);
            submenu.items[0].kind = ItemKind::Quit;
            menu.submenus.push_back(submenu);
        }
        std::vector<std::string> shown;
        for (const auto& submenu : tw::menu::linux_menu_bar(menu))
            shown.push_back(submenu.title);
        EXPECT_EQ(shown, std::vector<std::string>(c.shown.begin(), c.shown.end()));
    }
}

// About moves to the end of the submenu with the Help id, after a separator when Help has items of
// its own, and stays in place when there is no Help submenu. A submenu left with nothing shown
// becomes insensitive, and a disabled one stays insensitive even with items.
TEST(LinuxMenu, AboutGoesLastInTheHelpMenuAndEmptyMenusAreInsensitive)
{
    using enum ItemKind;
    struct Menu {
        const char* id;
        std::vector<ItemKind> items;
        bool enabled = true;
    };
    struct Shown {
        std::vector<ItemKind> items;
        bool sensitive;
    };
    // In the first case, removing About leaves a leading separator that is trimmed, so the
    // application menu shows only Quit; in the fourth, Services and Hide have no row, so the other
    // submenu empties and turns insensitive.
    const struct {
        const char* name;
        std::vector<Menu> menu;
        std::vector<Shown> shown;
    } cases[] = {
        {"about moves to an empty Help",
            {{"app", {About, Separator, Quit}}, {tw::menu::help_menu_id.data(), {}}},
            {{{Quit}, true}, {{About}, true}}},
        {"after the Help menu's own items, set apart",
            {{tw::menu::help_menu_id.data(), {Zoom}}, {"app", {About}}},
            {{{Zoom, Separator, About}, true}, {{}, false}}},
        {"stays where it is without a Help menu", {{"app", {About, Separator, Quit}}},
            {{{About, Separator, Quit}, true}}},
        {"nothing to show: insensitive",
            {{"app", {Quit}}, {"other", {Services, Separator, Hide}}, {tw::menu::help_menu_id.data(), {}}},
            {{{Quit}, true}, {{}, false}, {{}, false}}},
        {"a disabled submenu stays disabled", {{"app", {Quit}, false}}, {{{Quit}, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tw::menu::AppMenu menu;
        for (const Menu& m : c.menu) {
            tw::menu::Submenu submenu;
            submenu.id = m.id;
            // Titles reuse the id, which for the Help case is the fixed Help id.
            submenu.title = m.id;
            submenu.enabled = m.enabled;
            for (ItemKind kind : m.items) {
                tw::menu::MenuItem item;
                item.kind = kind;
                submenu.items.push_back(item);
            }
            menu.submenus.push_back(submenu);
        }
        const auto bar = tw::menu::linux_menu_bar(menu);
        ASSERT_EQ(bar.size(), c.shown.size());
        for (size_t s = 0; s < bar.size(); ++s) {
            SCOPED_TRACE(s);
            std::vector<ItemKind> kinds;
            for (const auto* item : bar[s].items)
                kinds.push_back(item->kind);
            EXPECT_EQ(kinds, c.shown[s].items);
            EXPECT_EQ(bar[s].sensitive, c.shown[s].sensitive);
        }
    }
}

// Separators are trimmed after hidden kinds are dropped: Services and Hide have no Linux row, so
// {Services, Separator, Hide} empties entirely, while {Copy, Separator, Hide, Separator, Paste}
// keeps one separator between Copy and Paste.
TEST(LinuxMenu, SeparatorsNeverLeadTrailOrDouble)
{
    using enum ItemKind;
    const struct {
        std::vector<ItemKind> items;
        std::vector<ItemKind> shown;
    } cases[] = {
        {{Separator, Copy, Separator}, {Copy}},
        {{Copy, Separator, Hide, Separator, Paste}, {Copy, Separator, Paste}},
        {{Services, Separator, Hide}, {}},
        {{Separator, Separator}, {}},
        {{Quit, Separator, Separator, Zoom}, {Quit, Separator, Zoom}},
    };
    for (const auto& c : cases) {
        tw::menu::AppMenu menu;
        menu.submenus.resize(1);
        for (ItemKind kind : c.items) {
            tw::menu::MenuItem item;
            item.kind = kind;
            menu.submenus[0].items.push_back(item);
        }
        const auto bar = tw::menu::linux_menu_bar(menu);
        std::vector<ItemKind> shown;
        for (const auto* item : bar[0].items)
            shown.push_back(item->kind);
        EXPECT_EQ(shown, c.shown);
    }
}

} // namespace
