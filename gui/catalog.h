// The program's user-visible texts by catalogue id: built-in English, or a
// translation from a catalogue file for the user's languages. Open the
// catalogue once at start-up; an open Catalog never changes, so any thread may
// look texts up. Looked-up texts belong to the Catalog and live as long as it.
//
// Catalogue file "zoetra.catalog", plain UTF-8 text, one entry a line:
//
//     # a comment: the first non-blank character is '#'
//     10 = O\0Öffnen...
//
// An entry is a decimal id, '=' and the text, with spaces or tabs allowed
// around both. Blanks at the start and the end of the text are dropped; the
// escapes \0 (NUL), \n (newline), \\ (backslash) and "\ " (a space that is
// kept, also at either end) give what cannot be written plainly. A UTF-8 byte
// order mark at the start and a carriage return at the end of a line are
// allowed. A later usable entry for an id replaces an earlier one.
//
// Ignored, so that the built-in text shows: lines that are not an entry, a
// comment or blank; entries with an unknown escape, bytes that are not UTF-8,
// an id the program does not use, an empty text or one longer than
// CATALOG_MAX_TEXT_BYTES; entries holding a control character (C0 but for
// the tab as a blank, which may not stand inside the text; DEL; C1) or a
// bidirectional embedding, override or isolate (U+202A-U+202E,
// U+2066-U+2069); and for the format ids (2, 3, 8, 17, 18, 19, 28) a text
// whose conversions are not those of the built-in text. A file larger than
// CATALOG_MAX_BYTES is not read at all.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zoetra {

constexpr int MSG_DESCRIPTION = 0;
constexpr int MSG_INFO_LINE = 2;
constexpr int MSG_COLORS = 3;
constexpr int MSG_HAM6 = 4;
constexpr int MSG_HAM8 = 5;
constexpr int MSG_WITH_AUDIO = 6;
constexpr int MSG_WITHOUT_AUDIO = 7;
constexpr int MSG_LENGTH = 8;
constexpr int MSG_MENU_PROGRAM = 9;
constexpr int MSG_MENU_OPEN = 10;
constexpr int MSG_MENU_ABOUT = 11;
constexpr int MSG_MENU_HIDE = 12;
constexpr int MSG_MENU_QUIT = 13;
constexpr int MSG_MENU_SETTINGS = 14;
constexpr int MSG_MENU_MUI = 16;
constexpr int MSG_CANNOT_OPEN = 17;
constexpr int MSG_NOT_CDXL = 18;
constexpr int MSG_TOO_LARGE = 19;
constexpr int MSG_NO_MEMORY = 20;
constexpr int MSG_NO_PLAYER = 21;
constexpr int MSG_FILTER_CDXL = 22;
constexpr int MSG_FILTER_ALL = 23;
constexpr int MSG_PAUSE_TIP = 24;
constexpr int MSG_PLAY_TIP = 25;
constexpr int MSG_INHIBIT_REASON = 26;
constexpr int MSG_ABOUT_TITLE = 27;
constexpr int MSG_ABOUT_VERSION = 28;
constexpr int MSG_ABOUT_LICENCE = 29;
constexpr int MSG_CLOSE = 30;
constexpr int MSG_SETTINGS_TITLE = 31;
constexpr int MSG_SETTINGS_STYLE = 32;
constexpr int MSG_SETTINGS_COLOURS = 33;
constexpr int MSG_COLOURS_LIGHT = 34;
constexpr int MSG_COLOURS_DARK = 35;

// The whole of a string literal, NULs inside included.
template <std::size_t N>
consteval std::string_view literalText(const char (&text)[N])
{
    return { text, N - 1 };
}

// Built-in texts. A menu item's text is its key, a NUL and its label.
constexpr std::string_view MSG_DESCRIPTION_STR = literalText("Player for CDXL animations.");
constexpr std::string_view MSG_INFO_LINE_STR = literalText("%ld x %ld (%s) %s (%s)");
constexpr std::string_view MSG_COLORS_STR = literalText("%ld colors");
constexpr std::string_view MSG_HAM6_STR = literalText("HAM6");
constexpr std::string_view MSG_HAM8_STR = literalText("HAM8");
constexpr std::string_view MSG_WITH_AUDIO_STR = literalText("with audio");
constexpr std::string_view MSG_WITHOUT_AUDIO_STR = literalText("without audio");
constexpr std::string_view MSG_LENGTH_STR = literalText("length %ld:%02ld");
constexpr std::string_view MSG_MENU_PROGRAM_STR = literalText("Zoetra");
constexpr std::string_view MSG_MENU_OPEN_STR = literalText("O\0Open...");
constexpr std::string_view MSG_MENU_ABOUT_STR = literalText("?\0About...");
constexpr std::string_view MSG_MENU_HIDE_STR = literalText("H\0Hide");
constexpr std::string_view MSG_MENU_QUIT_STR = literalText("Q\0Quit");
constexpr std::string_view MSG_MENU_SETTINGS_STR = literalText("Settings");
constexpr std::string_view MSG_MENU_MUI_STR = literalText("MUI...");
constexpr std::string_view MSG_CANNOT_OPEN_STR = literalText("Cannot open %s: %s");
constexpr std::string_view MSG_NOT_CDXL_STR = literalText("%s is not a CDXL file");
constexpr std::string_view MSG_TOO_LARGE_STR = literalText("%s: picture too large");
constexpr std::string_view MSG_NO_MEMORY_STR = literalText("Not enough memory");
constexpr std::string_view MSG_NO_PLAYER_STR = literalText("Cannot start playback");
constexpr std::string_view MSG_FILTER_CDXL_STR = literalText("CDXL animations");
constexpr std::string_view MSG_FILTER_ALL_STR = literalText("All files");
constexpr std::string_view MSG_PAUSE_TIP_STR = literalText("Pause or resume");
constexpr std::string_view MSG_PLAY_TIP_STR = literalText("Play from the start");
constexpr std::string_view MSG_INHIBIT_REASON_STR = literalText("Playing an animation");
constexpr std::string_view MSG_ABOUT_TITLE_STR = literalText("About Zoetra");
constexpr std::string_view MSG_ABOUT_VERSION_STR = literalText("Version %s (%s)");
constexpr std::string_view MSG_ABOUT_LICENCE_STR = literalText("Released under the MIT licence:");
constexpr std::string_view MSG_CLOSE_STR = literalText("Close");
constexpr std::string_view MSG_SETTINGS_TITLE_STR = literalText("Interface settings");
constexpr std::string_view MSG_SETTINGS_STYLE_STR = literalText("Widget style");
constexpr std::string_view MSG_SETTINGS_COLOURS_STR = literalText("Colours");
constexpr std::string_view MSG_COLOURS_LIGHT_STR = literalText("Light");
constexpr std::string_view MSG_COLOURS_DARK_STR = literalText("Dark");

// Every id the program looks up, in increasing order.
constexpr std::array<int, 34> MSG_IDS = {
    MSG_DESCRIPTION, MSG_INFO_LINE, MSG_COLORS, MSG_HAM6, MSG_HAM8, MSG_WITH_AUDIO, MSG_WITHOUT_AUDIO, MSG_LENGTH,
    MSG_MENU_PROGRAM, MSG_MENU_OPEN, MSG_MENU_ABOUT, MSG_MENU_HIDE, MSG_MENU_QUIT, MSG_MENU_SETTINGS, MSG_MENU_MUI,
    MSG_CANNOT_OPEN, MSG_NOT_CDXL, MSG_TOO_LARGE, MSG_NO_MEMORY, MSG_NO_PLAYER, MSG_FILTER_CDXL, MSG_FILTER_ALL,
    MSG_PAUSE_TIP, MSG_PLAY_TIP, MSG_INHIBIT_REASON, MSG_ABOUT_TITLE, MSG_ABOUT_VERSION, MSG_ABOUT_LICENCE,
    MSG_CLOSE, MSG_SETTINGS_TITLE, MSG_SETTINGS_STYLE, MSG_SETTINGS_COLOURS, MSG_COLOURS_LIGHT,
    MSG_COLOURS_DARK,
};

constexpr std::size_t CATALOG_MAX_BYTES = 1u << 20;
// The longest text, with its escapes resolved: enough for any label, and
// little enough that no text can make a window huge.
constexpr std::size_t CATALOG_MAX_TEXT_BYTES = 4096;

// The built-in text of an id; empty for an id the program does not use.
[[nodiscard]] std::string_view builtInString(int id);

class Catalog {
public:
    // Reads a catalogue file. Null when it is not a regular file, cannot be
    // read or is larger than CATALOG_MAX_BYTES. The caller owns the Catalog.
    [[nodiscard]] static std::unique_ptr<Catalog> load(const std::filesystem::path& path);

    // A catalogue from the text of a file; never fails, since whatever cannot
    // be used is left out. The caller owns the Catalog.
    [[nodiscard]] static std::unique_ptr<Catalog> parse(std::string_view text);

    Catalog(const Catalog&) = delete;
    Catalog& operator=(const Catalog&) = delete;

    // The translation of id, or none when the file gave no usable one.
    [[nodiscard]] std::optional<std::string_view> find(int id) const;

private:
    Catalog() = default;

    std::array<std::optional<std::string>, MSG_IDS.back() + 1> texts_;
};

// The text of id: its translation when catalog is open and holds one, else
// the built-in text (also when catalog is null).
[[nodiscard]] std::string_view getString(const Catalog* catalog, int id);

// A menu text split by the key convention: when a character (not NUL) and a
// NUL open the text, that character is the item's key and the rest its label;
// otherwise there is no key (key is empty) and the label is the whole text.
// Both views point into text.
struct MenuText {
    std::string_view key;
    std::string_view label;
};

[[nodiscard]] MenuText splitMenuText(std::string_view text);

// What decides which catalogue opens. Filled from the running process by
// fromProcess; tests fill it by hand.
struct CatalogEnvironment {
    std::string language;   // LANGUAGE: codes separated by colons
    std::string lcAll;      // LC_ALL
    std::string lcMessages; // LC_MESSAGES
    std::string lang;       // LANG
    std::string xdgDataHome;
    std::string home;
    std::filesystem::path installDir; // the installed catalogues folder
    std::filesystem::path programDir; // the folder holding the executable

    [[nodiscard]] static CatalogEnvironment fromProcess();
};

// The user's language codes to look for, in order of preference: LANGUAGE's
// entries, then the first set of LC_ALL, LC_MESSAGES and LANG, each cut at
// '_', '.' or '@' and lower-cased. Entries that are not 2 or 3 ASCII letters
// are skipped; the list ends before the first English one ("en", "C" or
// "POSIX"), since English is built in. Duplicates are dropped.
[[nodiscard]] std::vector<std::string> catalogLanguages(const CatalogEnvironment& environment);

// The files to try, in order: for each language, <folder>/<lang>/zoetra.catalog
// in the user's data folder ($XDG_DATA_HOME/zoetra/catalogs, else
// $HOME/.local/share/zoetra/catalogs), the installed folder, and "catalogs"
// beside the program. A folder whose source is empty is left out, and so are
// relative XDG_DATA_HOME and HOME values, which would depend on the current
// folder.
[[nodiscard]] std::vector<std::filesystem::path> catalogCandidates(const CatalogEnvironment& environment);

// The first candidate that loads, or null: built-in texts are then used. A
// candidate that exists but cannot be loaded is passed over.
[[nodiscard]] std::unique_ptr<Catalog> openCatalog(const CatalogEnvironment& environment);

// openCatalog for this process's environment. Call it on the main thread
// (it reads the environment).
[[nodiscard]] std::unique_ptr<Catalog> openCatalog();

} // namespace zoetra
