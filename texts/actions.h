// The keys of the window: one table that the menus, the window's own key
// handling, --help and the README all follow. Plain data; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace zoetra {

// What a menu item or a key does: the items' user data.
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

// One action's keys, in Qt's portable key text ("Space", "PgDown", "Ctrl+1").
// Letters act with or without Shift; so do keys that a layout may only give
// with Shift, such as ">" and "*". help is what --help says the keys do.
struct KeyBinding {
    std::uint32_t action;
    std::array<std::string_view, 2> keys;
    std::string_view help;
};

inline constexpr KeyBinding KEY_TABLE[] = {
    { MENU_PAUSE, { "Space", "P" }, "pause or continue" },
    { MENU_RESTART, { "Home" }, "play from the first chunk" },
    { MENU_FORWARD, { "Right" }, "seek 5 seconds forward" },
    { MENU_BACK, { "Left" }, "seek 5 seconds back" },
    { MENU_FORWARD_MINUTE, { "Up" }, "seek 60 seconds forward" },
    { MENU_BACK_MINUTE, { "Down" }, "seek 60 seconds back" },
    { MENU_NEXT_FRAME, { "." }, "step one frame forward (pauses)" },
    { MENU_PREVIOUS_FRAME, { "," }, "step one frame back (pauses)" },
    { MENU_NEXT_FILE, { "PgDown", ">" }, "next file of the list" },
    { MENU_PREVIOUS_FILE, { "PgUp", "<" }, "previous file of the list" },
    { MENU_LOOP, { "L" }, "loop the file, or go on to the next one, on and off" },
    { MENU_VOLUME_DOWN, { "9", "/" }, "volume down 5 %" },
    { MENU_VOLUME_UP, { "0", "*" }, "volume up 5 %" },
    { MENU_MUTE, { "M" }, "mute on and off" },
    { MENU_FULLSCREEN, { "F", "F11" }, "fullscreen on and off (also a double click on the picture)" },
    { MENU_LEAVE_FULLSCREEN, { "Esc" }, "leave fullscreen" },
    { MENU_SIZE_1, { "Ctrl+1" }, "size the window to show the picture at 1x" },
    { MENU_SIZE_2, { "Ctrl+2" }, "size the window to show the picture at 2x" },
    { MENU_SIZE_3, { "Ctrl+3" }, "size the window to show the picture at 3x" },
    { MENU_NEXT_ASPECT, { "A" }, "next aspect mode: keep aspect, whole multiples, stretch to fill" },
    { MENU_SAVE_FRAME, { "S" }, "save the frame on screen as a PNG in the pictures folder" },
    { MENU_QUIT, { "Q" }, "quit (as Ctrl+Q does)" },
};

// The keys of an action; empty for an action without keys of its own.
[[nodiscard]] constexpr std::span<const std::string_view> keysOf(std::uint32_t action)
{
    for (const KeyBinding& binding : KEY_TABLE) {
        if (binding.action == action) {
            std::size_t count = 0;
            while (count < binding.keys.size() && !binding.keys[count].empty())
                ++count;
            return { binding.keys.data(), count };
        }
    }
    return {};
}

} // namespace zoetra
