// What the user can do in the window: one row an action, giving its id, its
// menu text, where its menu item stands, its keys, what --help says of them
// and what it does. The window builds its menus and shortcuts from the table
// and carries out each row's effect; --help, the README and the man page list
// its keys. Plain data and pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "anim/chunk.h"
#include "texts/catalog.h"

namespace zoetra {

// An action's id: its menu item's user data.
constexpr std::uint32_t MENU_OPEN = 1;
constexpr std::uint32_t MENU_ABOUT = 2;
constexpr std::uint32_t MENU_QUIT = 3;
constexpr std::uint32_t MENU_HIDE = 4;
constexpr std::uint32_t MENU_MUISETTINGS = 5;
constexpr std::uint32_t MENU_PAUSE = 6;
constexpr std::uint32_t MENU_RESTART = 7;
constexpr std::uint32_t MENU_FORWARD = 8;
constexpr std::uint32_t MENU_BACK = 9;
constexpr std::uint32_t MENU_FORWARD_MINUTE = 10;
constexpr std::uint32_t MENU_BACK_MINUTE = 11;
constexpr std::uint32_t MENU_NEXT_FRAME = 12;
constexpr std::uint32_t MENU_PREVIOUS_FRAME = 13;
constexpr std::uint32_t MENU_NEXT_FILE = 14;
constexpr std::uint32_t MENU_PREVIOUS_FILE = 15;
constexpr std::uint32_t MENU_LOOP = 16;
constexpr std::uint32_t MENU_VOLUME_UP = 17;
constexpr std::uint32_t MENU_VOLUME_DOWN = 18;
constexpr std::uint32_t MENU_MUTE = 19;
constexpr std::uint32_t MENU_FULLSCREEN = 20;
constexpr std::uint32_t MENU_LEAVE_FULLSCREEN = 21;
constexpr std::uint32_t MENU_SIZE_1 = 22;
constexpr std::uint32_t MENU_SIZE_2 = 23;
constexpr std::uint32_t MENU_SIZE_3 = 24;
constexpr std::uint32_t MENU_KEEP_ASPECT = 25;
constexpr std::uint32_t MENU_WHOLE_MULTIPLES = 26;
constexpr std::uint32_t MENU_STRETCH = 27;
constexpr std::uint32_t MENU_NEXT_ASPECT = 28;
constexpr std::uint32_t MENU_SMOOTH = 29;
constexpr std::uint32_t MENU_SAVE_FRAME = 30;
constexpr std::uint32_t MENU_CONVERT = 31;
constexpr std::uint32_t MENU_REPEAT_LIST = 32;
constexpr std::uint32_t MENU_SHAPE_FROM_FILE = 33;
constexpr std::uint32_t MENU_SHAPE_SQUARE = 34;
constexpr std::uint32_t MENU_SHAPE_HIRES = 35;
constexpr std::uint32_t MENU_SHAPE_SUPER_HIRES = 36;
constexpr std::uint32_t MENU_OPEN_FOLDER = 37;

// What carrying out an action does; the row's argument says how far or
// which, for the kinds noted.
enum class ActionEffect : std::uint8_t {
    OPEN,              // ask for files and play them as the list
    OPEN_FOLDER,       // ask for a folder and play its CDXL files as the list
    SAVE_FRAME,        // the frame on screen as a PNG in the pictures folder
    CONVERT,           // the file on screen into a video file, asking where, while it plays on
    ABOUT,
    HIDE,              // minimise the window
    QUIT,
    SETTINGS,          // the interface settings
    TOGGLE_PAUSE,
    RESTART,           // play from the first chunk
    SEEK_BY,           // argument: milliseconds, signed
    STEP,              // argument: +1 or -1 chunks; pauses
    NEXT_FILE,
    PREVIOUS_FILE,
    TOGGLE_LOOP,
    TOGGLE_REPEAT_LIST, // after the list's last file, its first again instead of stopping
    VOLUME_BY,         // argument: percent, signed
    TOGGLE_MUTE,
    TOGGLE_FULLSCREEN,
    LEAVE_FULLSCREEN,
    SIZE,              // argument: the scale, 1 to 3
    ASPECT,            // argument: the aspect mode's number, in the order NEXT_ASPECT goes through them
    NEXT_ASPECT,
    TOGGLE_SMOOTH,
    PIXEL_SHAPE,       // argument: the pixel shape choice's number, for the file on screen
};

// Where an action's item stands: under the menu titled by its catalogue id
// (ACTION_NO_MENU: keys only), in table order, a new menu starting where the
// title changes; within it, adjacent rows of the same submenu id (not
// ACTION_NO_MENU) stand in a submenu of that title, whose first row's bar
// stands above the submenu.
constexpr int ACTION_NO_MENU = -1;
// Item flags: a separator bar above it; a tick that follows a state; one of
// the adjacent items of which exactly one is ticked.
constexpr std::uint16_t ACTION_BAR_BEFORE = 1;
constexpr std::uint16_t ACTION_TOGGLE = 2;
constexpr std::uint16_t ACTION_RADIO = 4;

// Keys in Qt's portable key text ("Space", "PgDown", "Ctrl+1"). Letters act
// with or without Shift; so do keys that a layout may only give with Shift,
// such as ">" and "*". help is what --help says the keys do.
struct Action {
    std::uint32_t id;
    int text; // the menu item's text: key character, NUL, label; or the label alone
    int menu;
    std::uint16_t flags;
    std::array<std::string_view, 2> keys;
    std::string_view help;
    ActionEffect effect;
    std::int32_t argument = 0;
    int submenu = ACTION_NO_MENU;
};

constexpr std::int32_t ACTION_SEEK_SHORT_MS = 5000;
constexpr std::int32_t ACTION_SEEK_LONG_MS = 60000;
constexpr std::int32_t ACTION_VOLUME_STEP = 5;

inline constexpr Action ACTIONS[] = {
    { MENU_OPEN, MSG_MENU_OPEN, MSG_MENU_PROGRAM, 0, { "Ctrl+O" }, "open files to play as a list",
      ActionEffect::OPEN },
    { MENU_OPEN_FOLDER, MSG_MENU_OPEN_FOLDER, MSG_MENU_PROGRAM, 0, {}, {}, ActionEffect::OPEN_FOLDER },
    { MENU_SAVE_FRAME, MSG_MENU_SAVE_FRAME, MSG_MENU_PROGRAM, 0, { "S" },
      "save the frame on screen as a PNG in the pictures folder", ActionEffect::SAVE_FRAME },
    { MENU_CONVERT, MSG_MENU_CONVERT, MSG_MENU_PROGRAM, 0, {}, {}, ActionEffect::CONVERT },
    { MENU_ABOUT, MSG_MENU_ABOUT, MSG_MENU_PROGRAM, ACTION_BAR_BEFORE, { "Ctrl+?" }, "about Zoetra",
      ActionEffect::ABOUT },
    { MENU_HIDE, MSG_MENU_HIDE, MSG_MENU_PROGRAM, ACTION_BAR_BEFORE, { "Ctrl+H" }, "hide (minimise) the window",
      ActionEffect::HIDE },
    { MENU_QUIT, MSG_MENU_QUIT, MSG_MENU_PROGRAM, 0, { "Ctrl+Q", "Q" }, "quit", ActionEffect::QUIT },
    { MENU_PAUSE, MSG_MENU_PAUSE, MSG_MENU_PLAY, 0, { "Space", "P" }, "pause or continue",
      ActionEffect::TOGGLE_PAUSE },
    { MENU_RESTART, MSG_MENU_RESTART, MSG_MENU_PLAY, 0, { "Home" }, "play from the first chunk",
      ActionEffect::RESTART },
    { MENU_FORWARD, MSG_MENU_FORWARD, MSG_MENU_PLAY, ACTION_BAR_BEFORE, { "Right" }, "seek 5 seconds forward",
      ActionEffect::SEEK_BY, ACTION_SEEK_SHORT_MS },
    { MENU_BACK, MSG_MENU_BACK, MSG_MENU_PLAY, 0, { "Left" }, "seek 5 seconds back", ActionEffect::SEEK_BY,
      -ACTION_SEEK_SHORT_MS },
    { MENU_FORWARD_MINUTE, MSG_MENU_FORWARD_MINUTE, MSG_MENU_PLAY, 0, { "Up" }, "seek 60 seconds forward",
      ActionEffect::SEEK_BY, ACTION_SEEK_LONG_MS },
    { MENU_BACK_MINUTE, MSG_MENU_BACK_MINUTE, MSG_MENU_PLAY, 0, { "Down" }, "seek 60 seconds back",
      ActionEffect::SEEK_BY, -ACTION_SEEK_LONG_MS },
    { MENU_NEXT_FRAME, MSG_MENU_NEXT_FRAME, MSG_MENU_PLAY, 0, { "." }, "step one frame forward (pauses)",
      ActionEffect::STEP, 1 },
    { MENU_PREVIOUS_FRAME, MSG_MENU_PREVIOUS_FRAME, MSG_MENU_PLAY, 0, { "," }, "step one frame back (pauses)",
      ActionEffect::STEP, -1 },
    { MENU_NEXT_FILE, MSG_MENU_NEXT_FILE, MSG_MENU_PLAY, ACTION_BAR_BEFORE, { "PgDown", ">" },
      "next file of the list (wraps round)", ActionEffect::NEXT_FILE },
    { MENU_PREVIOUS_FILE, MSG_MENU_PREVIOUS_FILE, MSG_MENU_PLAY, 0, { "PgUp", "<" },
      "previous file of the list (wraps round)", ActionEffect::PREVIOUS_FILE },
    { MENU_LOOP, MSG_MENU_LOOP, MSG_MENU_PLAY, ACTION_TOGGLE, { "L" },
      "loop the file, or go on to the next one, on and off", ActionEffect::TOGGLE_LOOP },
    { MENU_REPEAT_LIST, MSG_MENU_REPEAT_LIST, MSG_MENU_PLAY, ACTION_TOGGLE, {}, {}, ActionEffect::TOGGLE_REPEAT_LIST },
    { MENU_VOLUME_UP, MSG_MENU_VOLUME_UP, MSG_MENU_PLAY, ACTION_BAR_BEFORE, { "0", "*" }, "volume up 5 %",
      ActionEffect::VOLUME_BY, ACTION_VOLUME_STEP },
    { MENU_VOLUME_DOWN, MSG_MENU_VOLUME_DOWN, MSG_MENU_PLAY, 0, { "9", "/" }, "volume down 5 %",
      ActionEffect::VOLUME_BY, -ACTION_VOLUME_STEP },
    { MENU_MUTE, MSG_MENU_MUTE, MSG_MENU_PLAY, ACTION_TOGGLE, { "M" }, "mute on and off",
      ActionEffect::TOGGLE_MUTE },
    { MENU_FULLSCREEN, MSG_MENU_FULLSCREEN, MSG_MENU_VIEW, ACTION_TOGGLE, { "F", "F11" },
      "fullscreen on and off (also a double click on the picture)", ActionEffect::TOGGLE_FULLSCREEN },
    { MENU_LEAVE_FULLSCREEN, 0, ACTION_NO_MENU, 0, { "Esc" }, "leave fullscreen", ActionEffect::LEAVE_FULLSCREEN },
    { MENU_SIZE_1, MSG_MENU_SIZE_1, MSG_MENU_VIEW, ACTION_BAR_BEFORE, { "Ctrl+1" },
      "size the window to show the picture at 1x", ActionEffect::SIZE, 1 },
    { MENU_SIZE_2, MSG_MENU_SIZE_2, MSG_MENU_VIEW, 0, { "Ctrl+2" }, "size the window to show the picture at 2x",
      ActionEffect::SIZE, 2 },
    { MENU_SIZE_3, MSG_MENU_SIZE_3, MSG_MENU_VIEW, 0, { "Ctrl+3" }, "size the window to show the picture at 3x",
      ActionEffect::SIZE, 3 },
    { MENU_KEEP_ASPECT, MSG_MENU_KEEP_ASPECT, MSG_MENU_VIEW, ACTION_BAR_BEFORE | ACTION_RADIO, {}, {},
      ActionEffect::ASPECT, 0 },
    { MENU_WHOLE_MULTIPLES, MSG_MENU_WHOLE_MULTIPLES, MSG_MENU_VIEW, ACTION_RADIO, {}, {}, ActionEffect::ASPECT, 1 },
    { MENU_STRETCH, MSG_MENU_STRETCH, MSG_MENU_VIEW, ACTION_RADIO, {}, {}, ActionEffect::ASPECT, 2 },
    { MENU_NEXT_ASPECT, MSG_MENU_NEXT_ASPECT, MSG_MENU_VIEW, 0, { "A" },
      "next aspect mode: keep aspect, whole multiples, stretch to fill", ActionEffect::NEXT_ASPECT },
    { MENU_SMOOTH, MSG_MENU_SMOOTH, MSG_MENU_VIEW, ACTION_TOGGLE, {}, {}, ActionEffect::TOGGLE_SMOOTH },
    { MENU_SHAPE_FROM_FILE, MSG_MENU_SHAPE_FROM_FILE, MSG_MENU_VIEW, ACTION_BAR_BEFORE | ACTION_RADIO, {}, {},
      ActionEffect::PIXEL_SHAPE, static_cast<std::int32_t>(PixelShapeChoice::FROM_FILE), MSG_MENU_PIXEL_SHAPE },
    { MENU_SHAPE_SQUARE, MSG_MENU_SHAPE_SQUARE, MSG_MENU_VIEW, ACTION_RADIO, {}, {}, ActionEffect::PIXEL_SHAPE,
      static_cast<std::int32_t>(PixelShapeChoice::SQUARE), MSG_MENU_PIXEL_SHAPE },
    { MENU_SHAPE_HIRES, MSG_MENU_SHAPE_HIRES, MSG_MENU_VIEW, ACTION_RADIO, {}, {}, ActionEffect::PIXEL_SHAPE,
      static_cast<std::int32_t>(PixelShapeChoice::HIRES), MSG_MENU_PIXEL_SHAPE },
    { MENU_SHAPE_SUPER_HIRES, MSG_MENU_SHAPE_SUPER_HIRES, MSG_MENU_VIEW, ACTION_RADIO, {}, {},
      ActionEffect::PIXEL_SHAPE, static_cast<std::int32_t>(PixelShapeChoice::SUPER_HIRES), MSG_MENU_PIXEL_SHAPE },
    { MENU_MUISETTINGS, MSG_MENU_INTERFACE_SETTINGS, MSG_MENU_SETTINGS, 0, {}, {}, ActionEffect::SETTINGS },
};

// The row of an action id; null for an id no row has.
[[nodiscard]] constexpr const Action* findAction(std::uint32_t id)
{
    for (const Action& action : ACTIONS) {
        if (action.id == id)
            return &action;
    }
    return nullptr;
}

// The keys of a row, without the unused places.
[[nodiscard]] constexpr std::span<const std::string_view> keysOf(const Action& action)
{
    std::size_t count = 0;
    while (count < action.keys.size() && !action.keys[count].empty())
        ++count;
    return { action.keys.data(), count };
}

// The key that a menu text's key character stands for: Ctrl and that
// character.
inline constexpr std::string_view ACTION_COMMAND_KEY_PREFIX = "Ctrl+";

// The keys of an action's menu item when its text is text, the catalogue's
// (or the built-in one): the row's keys, but for the one that the built-in
// text's key character names (Ctrl and that character), which follows the
// text: Ctrl and its key character, or no key when it has none, as a
// translation's own choice for that item. A text with a key where the
// built-in text has none adds Ctrl and that key first.
struct MenuItemKeys {
    std::string_view commandKey;          // the character to take with Ctrl, in UTF-8; empty for none
    std::vector<std::string_view> others; // the row's other keys, in order
};

[[nodiscard]] MenuItemKeys menuItemKeys(const Action& action, std::string_view text);

namespace action_detail {

consteval bool rowsAreSound()
{
    for (std::size_t i = 0; i < std::size(ACTIONS); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (ACTIONS[i].id == ACTIONS[j].id)
                return false;
        }
        // A built-in key character is one of the row's keys, with Ctrl.
        const std::string_view builtIn = builtInString(ACTIONS[i].text);
        if (ACTIONS[i].menu != ACTION_NO_MENU && builtIn.size() > 2 && builtIn[1] == '\0') {
            bool listed = false;
            for (std::string_view key : keysOf(ACTIONS[i]))
                listed = listed
                    || (key.size() == ACTION_COMMAND_KEY_PREFIX.size() + 1 && key.starts_with(ACTION_COMMAND_KEY_PREFIX)
                        && key.back() == builtIn[0]);
            if (!listed)
                return false;
        }
    }
    return true;
}

} // namespace action_detail

static_assert(action_detail::rowsAreSound(),
              "action ids are unique, and a built-in menu key is among its row's keys as Ctrl and the key");

} // namespace zoetra
