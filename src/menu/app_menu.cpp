/*
 * Builds the default application menu as plain data from a per-kind table of texts, shortcuts and
 * system actions. Each item kind indexes kind_table by its enumeration value, and a compile-time
 * check keeps the two aligned. build_default_menu walks default_menu row by row and creates items
 * through make_item. Every item, submenu and the menu bar take an id from one process-wide
 * counter. Texts keep "&" access-key marks, which display_text strips.
 */
#include "menu/app_menu.h"

#include <algorithm>
#include <atomic>
#include <iterator>

#include "support/semver.h"

namespace tw::menu {

namespace {

enum class AppNameSuffix { No, Yes };

struct KindRow {
    ItemKind kind;
    std::string_view marked_text;
    AppNameSuffix app_name;
    ModifierSet modifiers;
    std::string_view key; // empty: no shortcut
    std::string_view action;
};

using enum Modifier;

// One row per standard item kind, in the enumeration's order. About has no
// system action: the menu layer opens the About panel itself.
constexpr KindRow kind_table[] = {
    {ItemKind::About, "About", AppNameSuffix::Yes, {}, "", ""},
    {ItemKind::Services, "Services", AppNameSuffix::No, {}, "", ""},
    {ItemKind::Hide, "Hide", AppNameSuffix::Yes, {Command}, "h", "hide:"},
    {ItemKind::HideOthers, "Hide Others", AppNameSuffix::No, {Command, Option}, "h",
        "hideOtherApplications:"},
    {ItemKind::ShowAll, "Show All", AppNameSuffix::No, {}, "", "unhideAllApplications:"},
    {ItemKind::Quit, "Quit", AppNameSuffix::Yes, {Command}, "q", "terminate:"},
    {ItemKind::CloseWindow, "C&lose Window", AppNameSuffix::No, {Command}, "w", "performClose:"},
    {ItemKind::Undo, "Undo", AppNameSuffix::No, {Command}, "z", "undo:"},
    {ItemKind::Redo, "Redo", AppNameSuffix::No, {Command, Shift}, "z", "redo:"},
    {ItemKind::Cut, "Cu&t", AppNameSuffix::No, {Command}, "x", "cut:"},
    {ItemKind::Copy, "&Copy", AppNameSuffix::No, {Command}, "c", "copy:"},
    {ItemKind::Paste, "&Paste", AppNameSuffix::No, {Command}, "v", "paste:"},
    {ItemKind::SelectAll, "Select &All", AppNameSuffix::No, {Command}, "a", "selectAll:"},
    {ItemKind::FullScreen, "Toggle Full Screen", AppNameSuffix::No, {Command, Control}, "f",
        "toggleFullScreen:"},
    {ItemKind::Minimize, "&Minimize", AppNameSuffix::No, {Command}, "m", "performMiniaturize:"},
    {ItemKind::Zoom, "Zoom", AppNameSuffix::No, {}, "", "performZoom:"},
    {ItemKind::BringAllToFront, "Bring All to Front", AppNameSuffix::No, {}, "", "arrangeInFront:"},
    {ItemKind::Separator, "", AppNameSuffix::No, {}, "", ""},
};

// Checks that row i holds kind i and that there is exactly one row per kind up to Separator, so
// row_for can index directly. A kind added without a row in the right place fails the build.
constexpr bool table_in_enum_order()
{
    for (size_t i = 0; i < std::size(kind_table); ++i) {
        if (static_cast<size_t>(kind_table[i].kind) != i)
            return false;
    }
    return std::size(kind_table) == static_cast<size_t>(ItemKind::Separator) + 1;
}
static_assert(table_in_enum_order());

const KindRow& row_for(ItemKind kind)
{
    return kind_table[static_cast<size_t>(kind)];
}

// Doubles each "&" so a running application name shows literally: "R&D" becomes "R&&D", which
// display_text turns back into "R&D".
std::string escape_marks(std::string_view text)
{
    std::string escaped;
    for (char c : text) {
        if (c == '&')
            escaped += '&';
        escaped += c;
    }
    return escaped;
}

MenuItem make_item(ItemKind kind, const MenuIdentity& identity)
{
    MenuItem item;
    item.id = generate_menu_id();
    item.kind = kind;
    item.marked_text = marked_item_text(kind, identity.running_app_name);
    item.shortcut = standard_shortcut(kind);
    item.system_action = system_action(kind);
    return item;
}

struct SubmenuRow {
    std::string_view fixed_id; // empty: generated
    std::string_view title; // empty: the product name
    std::initializer_list<ItemKind> items;
};

using enum ItemKind;

// The first row has no title, so it takes the product name; only Window and Help have fixed ids.
// CloseWindow appears in both File and Window, and each copy gets its own id.
const SubmenuRow default_menu[] = {
    {"", "", {About, Separator, Services, Separator, Hide, HideOthers, Separator, Quit}},
    {"", "File", {CloseWindow}},
    {"", "Edit", {Undo, Redo, Separator, Cut, Copy, Paste, SelectAll}},
    {"", "View", {FullScreen}},
    {window_menu_id, "Window", {Minimize, Zoom, Separator, CloseWindow}},
    {help_menu_id, "Help", {}},
};

} // namespace

// Walks the text once: a lone "&" is skipped, "&&" yields one "&", and a "&" at the very end is
// dropped. "C&lose Window" gives "Close Window".
std::string display_text(std::string_view marked)
{
    std::string shown;
    shown.reserve(marked.size());
    for (size_t i = 0; i < marked.size(); ++i) {
        if (marked[i] != '&') {
            shown += marked[i];
        } else if (i + 1 < marked.size() && marked[i + 1] == '&') {
            shown += '&';
            ++i;
        }
    }
    return shown;
}

std::string MenuItem::text() const
{
    return display_text(marked_text);
}

std::string marked_item_text(ItemKind kind, const std::optional<std::string>& running_app_name)
{
    const KindRow& row = row_for(kind);
    std::string text(row.marked_text);
    // The name is added only for About, Hide and Quit, and only when it is present and non-empty.
    // Quit with "Notes" gives "Quit Notes"; with no name it gives just "Quit".
    if (row.app_name == AppNameSuffix::Yes && running_app_name && !running_app_name->empty())
        text += ' ' + escape_marks(*running_app_name);
    return text;
}

std::optional<Shortcut> standard_shortcut(ItemKind kind)
{
    const KindRow& row = row_for(kind);
    // Rows with no key (About, Services, Show All, Zoom, Bring All to Front, Separator) have no
    // shortcut.
    if (row.key.empty())
        return std::nullopt;
    return Shortcut {row.modifiers, std::string(row.key)};
}

std::string_view system_action(ItemKind kind)
{
    return row_for(kind).action;
}

std::string generate_menu_id()
{
    // Relaxed ordering is enough because only uniqueness is needed. The count starts at 1, so ids
    // run "menu-1", "menu-2" and so on across all threads.
    static std::atomic<uint64_t> next {1};
    return "menu-" + std::to_string(next.fetch_add(1, std::memory_order_relaxed));
}

const Submenu* AppMenu::find_submenu(std::string_view submenu_id) const
{
    // Returns the first submenu with that id, or null when none has it.
    auto it = std::find_if(
        submenus.begin(), submenus.end(), [submenu_id](const Submenu& s) { return s.id == submenu_id; });
    return it == submenus.end() ? nullptr : &*it;
}

Result<AppMenu> build_default_menu(const MenuIdentity& identity)
{
    auto version = parse_semver(identity.version_text);
    // Returns before any id is generated, so a failed build uses up no ids.
    if (!version)
        return make_error("cannot build the application menu: " + version.error().message);

    AboutData about;
    about.application_name = identity.product_name;
    // Stores the parsed version's rendering, not the given text.
    about.version = version->to_string();
    about.copyright = identity.copyright;
    if (identity.publisher)
        about.authors = std::vector<std::string> {*identity.publisher};

    // Items first, then their submenu, and the menu bar last, so ids follow creation order.
    std::vector<Submenu> submenus;
    for (const SubmenuRow& row : default_menu) {
        Submenu submenu;
        for (ItemKind kind : row.items) {
            MenuItem item = make_item(kind, identity);
            if (kind == About)
                item.about = about;
            submenu.items.push_back(std::move(item));
        }
        // When no ids were made before, the application submenu's eight items get menu-1 to menu-8
        // and the submenu gets menu-9; File's item is menu-10 and File itself menu-11.
        submenu.id = row.fixed_id.empty() ? generate_menu_id() : std::string(row.fixed_id);
        submenu.title = row.title.empty() ? identity.product_name : std::string(row.title);
        submenus.push_back(std::move(submenu));
    }
    AppMenu menu;
    menu.submenus = std::move(submenus);
    menu.id = generate_menu_id();
    return menu;
}

} // namespace tw::menu
