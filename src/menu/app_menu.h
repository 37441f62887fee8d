#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

// The application menu as plain data. The platform layer turns it into native
// menus; nothing here knows about a toolkit.
namespace tw::menu {

// Fixed ids, so the platform layer can find the submenus it registers with the system.
inline constexpr std::string_view window_menu_id = "__shell_window_menu__";
inline constexpr std::string_view help_menu_id = "__shell_help_menu__";

enum class ItemKind {
    About,
    Services,
    Hide,
    HideOthers,
    ShowAll,
    Quit,
    CloseWindow,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    FullScreen,
    Minimize,
    Zoom,
    BringAllToFront,
    Separator, // stays last: per-kind tables are indexed by this enumeration
};

enum class Modifier : uint8_t { Command, Shift, Option, Control };

class ModifierSet {
public:
    constexpr ModifierSet() = default;
    constexpr ModifierSet(std::initializer_list<Modifier> modifiers)
    {
        for (Modifier m : modifiers)
            m_bits = static_cast<uint8_t>(m_bits | bit(m));
    }

    constexpr bool contains(Modifier m) const { return (m_bits & bit(m)) != 0; }
    constexpr bool empty() const { return m_bits == 0; }
    constexpr bool operator==(const ModifierSet&) const = default;

private:
    static constexpr uint8_t bit(Modifier m) { return static_cast<uint8_t>(1u << static_cast<unsigned>(m)); }

    uint8_t m_bits = 0;
};

struct Shortcut {
    ModifierSet modifiers;
    std::string key; // the lower-case letter for letter keys

    bool operator==(const Shortcut&) const = default;
};

// What the standard About panel shows, captured when the menu is built.
struct AboutData {
    std::string application_name;
    std::string version;
    std::optional<std::string> copyright;
    std::optional<std::vector<std::string>> authors;
};

struct MenuItem {
    std::string id;
    ItemKind kind = ItemKind::Separator;
    std::string marked_text; // with "&" access-key marks; see display_text()
    bool enabled = true;
    std::optional<Shortcut> shortcut;
    std::string_view system_action; // the standard action the system performs; empty for none
    std::optional<AboutData> about; // only on the About item

    std::string text() const;
};

struct Submenu {
    std::string id;
    std::string title;
    bool enabled = true;
    std::vector<MenuItem> items;
};

struct AppMenu {
    std::string id;
    std::vector<Submenu> submenus;

    const Submenu* find_submenu(std::string_view submenu_id) const;
};

struct MenuIdentity {
    std::string product_name;
    std::string version_text; // a semantic version; the About panel shows its rendering
    std::optional<std::string> copyright;
    std::optional<std::string> publisher;
    // The name the system reports for the running application, used in the
    // About, Hide and Quit texts; absent or empty gives the bare word.
    std::optional<std::string> running_app_name;
};

// Removes the access-key marks: a single "&" disappears and "&&" stands for a literal "&".
std::string display_text(std::string_view marked);

// The stored (marked) text of an item of this kind, for the given running application name.
std::string marked_item_text(ItemKind kind, const std::optional<std::string>& running_app_name);

// The shortcut and system action that every item of this kind carries.
std::optional<Shortcut> standard_shortcut(ItemKind kind);
std::string_view system_action(ItemKind kind);

// A process-wide unique id for a menu, submenu or item.
std::string generate_menu_id();

// The default menu: the application, File, Edit, View, Window and Help submenus
// of standard items. Fails only when the version text is not a semantic version.
Result<AppMenu> build_default_menu(const MenuIdentity& identity);

} // namespace tw::menu
