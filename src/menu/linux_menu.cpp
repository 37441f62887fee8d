#include "menu/linux_menu.h"

#include <array>
#include <iterator>
#include <optional>

namespace tw::menu {

namespace {

using enum ItemKind;
using enum LinuxPresence;
using enum KeyRouting;

// One row per item kind, in the enumeration's order. Command maps to Control,
// except where the Linux desktop has its own convention.
//
// Services, Hide, Hide Others, Show All and Bring All to Front are left out:
// there is no services menu, and hiding or raising an application's windows
// belongs to the window manager. Leaving Hide out also keeps Ctrl+H, which
// Linux programs use for other things, free for the page.
//
// About is shown in the Help menu, where desktop applications here keep it;
// nothing else fills that menu on this desktop.
constexpr LinuxRendering linux_table[] = {
    {About, InHelpMenu, "", None},
    {Services, Omitted, "", None},
    {Hide, Omitted, "", None},
    {HideOthers, Omitted, "", None},
    {ShowAll, Omitted, "", None},
    {Quit, Shown, "<Control>q", Bind},
    {CloseWindow, Shown, "<Control>w", Bind},
    {Undo, Shown, "<Control>z", LabelOnly},
    {Redo, Shown, "<Control><Shift>z", LabelOnly},
    {Cut, Shown, "<Control>x", LabelOnly},
    {Copy, Shown, "<Control>c", LabelOnly},
    {Paste, Shown, "<Control>v", LabelOnly},
    {SelectAll, Shown, "<Control>a", LabelOnly},
    // Mapped, Command+Control+F would collapse to Ctrl+F, which is Find on Linux;
    // F11 is the desktop's full-screen key.
    {FullScreen, Shown, "F11", Bind},
    {Minimize, Shown, "<Control>m", Bind},
    {Zoom, Shown, "", None},
    {BringAllToFront, Omitted, "", None},
    {Separator, Shown, "", None},
};

constexpr bool table_in_enum_order()
{
    for (size_t i = 0; i < std::size(linux_table); ++i) {
        if (static_cast<size_t>(linux_table[i].kind) != i)
            return false;
    }
    return std::size(linux_table) == static_cast<size_t>(Separator) + 1;
}
static_assert(table_in_enum_order());

// The letters these titles are known by on every desktop here.
constexpr std::pair<std::string_view, char> conventional_title_keys[] = {
    {"File", 'f'},
    {"Edit", 'e'},
    {"View", 'v'},
    {"Window", 'w'},
    {"Help", 'h'},
};

bool is_ascii_alnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::vector<const MenuItem*> without_stray_separators(const std::vector<const MenuItem*>& items)
{
    std::vector<const MenuItem*> kept;
    for (const MenuItem* item : items) {
        if (item->kind == Separator && (kept.empty() || kept.back()->kind == Separator))
            continue;
        kept.push_back(item);
    }
    if (!kept.empty() && kept.back()->kind == Separator)
        kept.pop_back();
    return kept;
}

std::vector<const MenuItem*> shown_items(const Submenu& submenu, bool help_items_move)
{
    std::vector<const MenuItem*> shown;
    for (const MenuItem& item : submenu.items) {
        LinuxPresence presence = linux_rendering(item.kind).presence;
        if (presence == Omitted || (presence == InHelpMenu && help_items_move))
            continue;
        shown.push_back(&item);
    }
    return without_stray_separators(shown);
}

// Where each title's access key is, as a byte offset into the title.
std::vector<std::optional<size_t>> title_access_keys(const AppMenu& menu)
{
    std::vector<std::optional<size_t>> keys(menu.submenus.size());
    std::array<bool, 128> taken {};
    // The conventional letters first, so that no other title takes them.
    for (size_t s = 0; s < menu.submenus.size(); ++s) {
        const std::string& title = menu.submenus[s].title;
        for (const auto& [known, letter] : conventional_title_keys) {
            if (title != known)
                continue;
            for (size_t i = 0; i < title.size() && !keys[s]; ++i)
                if (ascii_lower(title[i]) == letter)
                    keys[s] = i;
            taken[static_cast<unsigned char>(letter)] = true;
        }
    }
    for (size_t s = 0; s < menu.submenus.size(); ++s) {
        const std::string& title = menu.submenus[s].title;
        for (size_t i = 0; i < title.size() && !keys[s]; ++i) {
            if (!is_ascii_alnum(title[i]) || taken[static_cast<unsigned char>(ascii_lower(title[i]))])
                continue;
            keys[s] = i;
            taken[static_cast<unsigned char>(ascii_lower(title[i]))] = true;
        }
    }
    return keys;
}

std::string mnemonic_title(const std::string& title, std::optional<size_t> key)
{
    std::string text;
    for (size_t i = 0; i < title.size(); ++i) {
        if (key == i)
            text += '_';
        text += title[i];
        if (title[i] == '_')
            text += '_';
    }
    return text;
}

} // namespace

const LinuxRendering& linux_rendering(ItemKind kind)
{
    return linux_table[static_cast<size_t>(kind)];
}

std::string linux_mnemonic_text(std::string_view marked)
{
    std::string text;
    bool marked_once = false;
    for (size_t i = 0; i < marked.size(); ++i) {
        if (marked[i] == '_') {
            text += "__";
        } else if (marked[i] != '&') {
            text += marked[i];
        } else if (i + 1 < marked.size() && marked[i + 1] == '&') {
            text += '&';
            ++i;
        } else if (!marked_once && i + 1 < marked.size()) {
            // The toolkit takes one access key; a further mark is only removed.
            text += '_';
            marked_once = true;
        }
    }
    return text;
}

std::vector<LinuxSubmenu> linux_menu_bar(const AppMenu& menu)
{
    static const MenuItem separator; // a default item is a separator
    const Submenu* help = menu.find_submenu(help_menu_id);
    std::vector<const MenuItem*> to_help;
    if (help) {
        for (const Submenu& submenu : menu.submenus)
            for (const MenuItem& item : submenu.items)
                if (linux_rendering(item.kind).presence == InHelpMenu)
                    to_help.push_back(&item);
    }

    auto keys = title_access_keys(menu);
    std::vector<LinuxSubmenu> bar;
    for (size_t s = 0; s < menu.submenus.size(); ++s) {
        const Submenu& submenu = menu.submenus[s];
        LinuxSubmenu shown {
            &submenu, mnemonic_title(submenu.title, keys[s]), false, shown_items(submenu, help != nullptr)};
        if (&submenu == help && !to_help.empty()) {
            shown.items.push_back(&separator);
            shown.items.insert(shown.items.end(), to_help.begin(), to_help.end());
            shown.items = without_stray_separators(shown.items);
        }
        shown.sensitive = submenu.enabled && !shown.items.empty();
        bar.push_back(std::move(shown));
    }
    return bar;
}

} // namespace tw::menu
