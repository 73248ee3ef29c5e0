// The menu bar and the window's keys, both from the table of actions:
// menuTable, the menus as entries, and the building of the menu bar's items
// and of the window's actions for the keys that have no item. GUI thread
// only; the items belong to the menu bar, the other actions to the window,
// and both carry out their action through the shell, which must outlive them.
#pragma once

#include <QKeySequence>

#include <cstdint>
#include <span>
#include <string_view>

#include "texts/actions.h"
#include "texts/catalog.h"

class QMenuBar;
class QWidget;

namespace zoetra {

class ShellApp;

constexpr std::uint8_t NM_END = 0;
constexpr std::uint8_t NM_TITLE = 1;
constexpr std::uint8_t NM_ITEM = 2;
constexpr int NM_BARLABEL = -1;

// Item flags: a toggle with a tick, or one of the adjacent items of which
// exactly one is ticked.
constexpr std::uint16_t NM_CHECKIT = 1;
constexpr std::uint16_t NM_RADIO = 2;

// One menu entry: its catalogue id (or NM_BARLABEL), its built-in text with
// the key convention of the catalogue, its user data and flags. An item's
// keys are those of the catalogue's convention (as Ctrl+key) followed by
// the key table's for its user data.
struct NewMenu {
    std::uint8_t type;
    int label;
    std::string_view builtIn;
    std::uint32_t userData;
    std::uint16_t flags = 0;
};

// A menu entry whose built-in text comes from the catalogue's table.
constexpr NewMenu menuItem(std::uint8_t type, int label, std::uint32_t userData = 0, std::uint16_t flags = 0)
{
    return { type, label, builtInString(label), userData, flags };
}

inline constexpr NewMenu NM_SEPARATOR { NM_ITEM, NM_BARLABEL, {}, 0 };

inline constexpr NewMenu menuTable[] = {
    menuItem(NM_TITLE, MSG_MENU_PROGRAM),
    menuItem(NM_ITEM, MSG_MENU_OPEN, MENU_OPEN),
    menuItem(NM_ITEM, MSG_MENU_SAVE_FRAME, MENU_SAVE_FRAME),
    NM_SEPARATOR,
    menuItem(NM_ITEM, MSG_MENU_ABOUT, MENU_ABOUT),
    NM_SEPARATOR,
    menuItem(NM_ITEM, MSG_MENU_HIDE, MENU_HIDE),
    menuItem(NM_ITEM, MSG_MENU_QUIT, MENU_QUIT),
    menuItem(NM_TITLE, MSG_MENU_PLAY),
    menuItem(NM_ITEM, MSG_MENU_PAUSE, MENU_PAUSE),
    menuItem(NM_ITEM, MSG_MENU_RESTART, MENU_RESTART),
    NM_SEPARATOR,
    menuItem(NM_ITEM, MSG_MENU_FORWARD, MENU_FORWARD),
    menuItem(NM_ITEM, MSG_MENU_BACK, MENU_BACK),
    menuItem(NM_ITEM, MSG_MENU_FORWARD_MINUTE, MENU_FORWARD_MINUTE),
    menuItem(NM_ITEM, MSG_MENU_BACK_MINUTE, MENU_BACK_MINUTE),
    menuItem(NM_ITEM, MSG_MENU_NEXT_FRAME, MENU_NEXT_FRAME),
    menuItem(NM_ITEM, MSG_MENU_PREVIOUS_FRAME, MENU_PREVIOUS_FRAME),
    NM_SEPARATOR,
    menuItem(NM_ITEM, MSG_MENU_NEXT_FILE, MENU_NEXT_FILE),
    menuItem(NM_ITEM, MSG_MENU_PREVIOUS_FILE, MENU_PREVIOUS_FILE),
    menuItem(NM_ITEM, MSG_MENU_LOOP, MENU_LOOP, NM_CHECKIT),
    NM_SEPARATOR,
    menuItem(NM_ITEM, MSG_MENU_VOLUME_UP, MENU_VOLUME_UP),
    menuItem(NM_ITEM, MSG_MENU_VOLUME_DOWN, MENU_VOLUME_DOWN),
    menuItem(NM_ITEM, MSG_MENU_MUTE, MENU_MUTE, NM_CHECKIT),
    menuItem(NM_TITLE, MSG_MENU_VIEW),
    menuItem(NM_ITEM, MSG_MENU_FULLSCREEN, MENU_FULLSCREEN, NM_CHECKIT),
    NM_SEPARATOR,
    menuItem(NM_ITEM, MSG_MENU_SIZE_1, MENU_SIZE_1),
    menuItem(NM_ITEM, MSG_MENU_SIZE_2, MENU_SIZE_2),
    menuItem(NM_ITEM, MSG_MENU_SIZE_3, MENU_SIZE_3),
    NM_SEPARATOR,
    menuItem(NM_ITEM, MSG_MENU_KEEP_ASPECT, MENU_KEEP_ASPECT, NM_RADIO),
    menuItem(NM_ITEM, MSG_MENU_WHOLE_MULTIPLES, MENU_WHOLE_MULTIPLES, NM_RADIO),
    menuItem(NM_ITEM, MSG_MENU_STRETCH, MENU_STRETCH, NM_RADIO),
    menuItem(NM_ITEM, MSG_MENU_NEXT_ASPECT, MENU_NEXT_ASPECT),
    menuItem(NM_ITEM, MSG_MENU_SMOOTH, MENU_SMOOTH, NM_CHECKIT),
    menuItem(NM_TITLE, MSG_MENU_SETTINGS),
    menuItem(NM_ITEM, MSG_MENU_APPEARANCE, MENU_MUISETTINGS),
    { NM_END, 0, {}, 0 },
};

// Fills menuBar from table up to its NM_END: localised labels, a key
// character as Ctrl+key and the key table's keys as shortcuts, ticks and
// groups by the flags, each item's user data as its action's data, sent to
// shell as MM_ShellApp_MenuAction and given to shell.addAction.
void buildMenuBar(QMenuBar& menuBar, std::span<const NewMenu> table, const Catalog* catalog, ShellApp& shell);

// The key table's action for a key that no shortcut took, as a key press
// gives it: letters and the keys a layout gives with Shift act with or
// without it, keypad keys as the others. 0 for none.
[[nodiscard]] std::uint32_t actionForKey(int key, Qt::KeyboardModifiers modifiers);

// Gives window an action for each row without a menu item, with the row's
// keys, so that those keys work wherever the window has the focus.
void addActionsWithoutItems(QWidget& window, ShellApp& shell);

} // namespace zoetra
