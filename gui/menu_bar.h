// The menu bar and the window's keys, both from the table of actions:
// menuTable, the menus as entries (plain data, any thread), and the building
// of the menu bar's items and of the window's actions for the keys that have
// no item (GUI thread only). The items belong to the menu bar, the other
// actions to the window; both carry out their action through the shell,
// which must outlive them.
#pragma once

#include <QKeySequence>
#include <QList>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "texts/actions.h"

class QAction;
class QMenuBar;
class QWidget;

namespace zoetra {

class ShellApp;

constexpr std::uint8_t NM_END = 0;
constexpr std::uint8_t NM_TITLE = 1;
constexpr std::uint8_t NM_ITEM = 2;
constexpr std::uint8_t NM_SUB = 3;     // a submenu of the menu: the entries up to NM_SUB_END stand in it
constexpr std::uint8_t NM_SUB_END = 4;
constexpr int NM_BARLABEL = -1;

// One menu entry: a title, a submenu's start or end, an item or a separator
// bar (an item whose label is NM_BARLABEL); the label's catalogue id, an
// item's action id as its user data, and an item's flags, its row's
// ACTION_TOGGLE and ACTION_RADIO.
struct NewMenu {
    std::uint8_t type;
    int label;
    std::uint32_t userData = 0;
    std::uint16_t flags = 0;
};

namespace menu_detail {

// Gives visit the menus' entries in order, as the rows place their items:
// a title where the row's menu changes, a submenu's end and start where the
// row's submenu changes, a bar where a row asks for one below another item
// (above the submenu for its first row), the item, and NM_END last. Rows
// without a menu give nothing.
template <typename Visit>
constexpr void forEachMenuEntry(Visit visit)
{
    int title = ACTION_NO_MENU;
    int submenu = ACTION_NO_MENU;
    for (const Action& row : ACTIONS) {
        if (row.menu == ACTION_NO_MENU)
            continue;
        const bool newTitle = row.menu != title;
        if (submenu != ACTION_NO_MENU && (newTitle || row.submenu != submenu))
            visit(NewMenu { NM_SUB_END, 0 });
        const bool newSubmenu = row.submenu != ACTION_NO_MENU && (newTitle || row.submenu != submenu);
        if (newTitle) {
            title = row.menu;
            visit(NewMenu { NM_TITLE, row.menu });
        } else if (row.flags & ACTION_BAR_BEFORE) {
            visit(NewMenu { NM_ITEM, NM_BARLABEL });
        }
        if (newSubmenu)
            visit(NewMenu { NM_SUB, row.submenu });
        submenu = row.submenu;
        const auto flags = static_cast<std::uint16_t>(row.flags & (ACTION_TOGGLE | ACTION_RADIO));
        visit(NewMenu { NM_ITEM, row.text, row.id, flags });
    }
    if (submenu != ACTION_NO_MENU)
        visit(NewMenu { NM_SUB_END, 0 });
    visit(NewMenu { NM_END, 0 });
}

template <std::size_t N>
constexpr std::array<NewMenu, N> menuEntries()
{
    std::array<NewMenu, N> entries {};
    std::size_t count = 0;
    forEachMenuEntry([&entries, &count](const NewMenu& entry) { entries[count++] = entry; });
    return entries;
}

constexpr std::size_t menuEntryCount()
{
    std::size_t count = 0;
    forEachMenuEntry([&count](const NewMenu&) { ++count; });
    return count;
}

} // namespace menu_detail

// The menus of the action table, up to their NM_END.
inline constexpr std::array<NewMenu, menu_detail::menuEntryCount()> menuTable
    = menu_detail::menuEntries<menu_detail::menuEntryCount()>();

// Fills menuBar from table up to its NM_END: localised labels, submenus,
// each item's keys as menuItemKeys gives them for its text as shortcuts, ticks and
// groups of adjacent radio items by the flags, each item's user data as its
// data, sent to shell as MM_ShellApp_MenuAction and given to
// shell.addAction. After Open folder comes the Open recent submenu of the
// shell's recent files, which opens one alone.
void buildMenuBar(QMenuBar& menuBar, std::span<const NewMenu> table, const Catalog* catalog, ShellApp& shell);

// The items of the menu that buildMenuBar titled with the catalogue id
// title, separators included, in order; none for a title it did not make.
[[nodiscard]] QList<QAction*> menuItems(const QMenuBar& menuBar, int title);

// The action table's action for a key that no shortcut took, as a key press
// gives it: letters and the keys a layout gives with Shift act with or
// without it, keypad keys as the others. 0 for none.
[[nodiscard]] std::uint32_t actionForKey(int key, Qt::KeyboardModifiers modifiers);

// Gives window an action for each row without a menu item, with the row's
// keys, so that those keys work wherever the window has the focus.
void addActionsWithoutItems(QWidget& window, ShellApp& shell);

} // namespace zoetra
