#include "menu/linux_menu.h"

#include <iterator>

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
constexpr LinuxRendering linux_table[] = {
    {About, Shown, "", None},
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

} // namespace

const LinuxRendering& linux_rendering(ItemKind kind)
{
    return linux_table[static_cast<size_t>(kind)];
}

std::vector<const MenuItem*> linux_visible_items(const Submenu& submenu)
{
    std::vector<const MenuItem*> visible;
    for (const MenuItem& item : submenu.items) {
        if (linux_rendering(item.kind).presence == Omitted)
            continue;
        if (item.kind == Separator && (visible.empty() || visible.back()->kind == Separator))
            continue;
        visible.push_back(&item);
    }
    if (!visible.empty() && visible.back()->kind == Separator)
        visible.pop_back();
    return visible;
}

} // namespace tw::menu
