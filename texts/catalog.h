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
// U+2066-U+2069); and for the format texts (CATALOG_TEXTS marks them) a
// text whose conversions are not those of the built-in text. A file larger than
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
constexpr int MSG_MENU_INTERFACE_SETTINGS = 16; // the item that opens the settings window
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
constexpr int MSG_MENU_PLAY = 36;
constexpr int MSG_MENU_PAUSE = 37;
constexpr int MSG_MENU_RESTART = 38;
constexpr int MSG_MENU_FORWARD = 39;
constexpr int MSG_MENU_BACK = 40;
constexpr int MSG_MENU_FORWARD_MINUTE = 41;
constexpr int MSG_MENU_BACK_MINUTE = 42;
constexpr int MSG_MENU_NEXT_FRAME = 43;
constexpr int MSG_MENU_PREVIOUS_FRAME = 44;
constexpr int MSG_MENU_NEXT_FILE = 45;
constexpr int MSG_MENU_PREVIOUS_FILE = 46;
constexpr int MSG_MENU_LOOP = 47;
constexpr int MSG_MENU_VOLUME_UP = 48;
constexpr int MSG_MENU_VOLUME_DOWN = 49;
constexpr int MSG_MENU_MUTE = 50;
constexpr int MSG_MENU_VIEW = 51;
constexpr int MSG_MENU_FULLSCREEN = 52;
constexpr int MSG_MENU_SIZE_1 = 53;
constexpr int MSG_MENU_SIZE_2 = 54;
constexpr int MSG_MENU_SIZE_3 = 55;
constexpr int MSG_MENU_KEEP_ASPECT = 56;
constexpr int MSG_MENU_WHOLE_MULTIPLES = 57;
constexpr int MSG_MENU_STRETCH = 58;
constexpr int MSG_MENU_NEXT_ASPECT = 59;
constexpr int MSG_MENU_SMOOTH = 60;
constexpr int MSG_MENU_SAVE_FRAME = 61;
constexpr int MSG_POSITION = 62;
constexpr int MSG_FRAME_SAVED = 63;
constexpr int MSG_CANNOT_SAVE = 64;
constexpr int MSG_ONLY_LOCAL = 65;
constexpr int MSG_VOLUME = 66;
constexpr int MSG_MUTED = 67;
constexpr int MSG_EHB = 68;
constexpr int MSG_MENU_CONVERT = 69;
constexpr int MSG_CONVERT_TITLE = 70;
constexpr int MSG_CONVERTING = 71;
constexpr int MSG_CONVERT_FRAMES = 72;
constexpr int MSG_CANCEL = 73;
constexpr int MSG_CANNOT_CONVERT = 74;
constexpr int MSG_CONVERT_DAMAGED = 75;
constexpr int MSG_VIDEO_SAVED = 76;
constexpr int MSG_FILES_SKIPPED = 77;
constexpr int MSG_MENU_REPEAT_LIST = 78;
constexpr int MSG_NO_READABLE_CHUNK = 79;
constexpr int MSG_MENU_PIXEL_SHAPE = 80;
constexpr int MSG_MENU_SHAPE_FROM_FILE = 81;
constexpr int MSG_MENU_SHAPE_SQUARE = 82;
constexpr int MSG_MENU_SHAPE_HIRES = 83;
constexpr int MSG_MENU_SHAPE_SUPER_HIRES = 84;
constexpr int MSG_LOOP_ON = 85;
constexpr int MSG_LOOP_OFF = 86;
constexpr int MSG_CONTINUE_TIP = 87;
constexpr int MSG_NO_SOUND_OUTPUT = 90;
constexpr int MSG_NO_SOUND = 91;
constexpr int MSG_MENU_OPEN_FOLDER = 92;
constexpr int MSG_NO_CDXL_FILES = 93;
constexpr int MSG_FOLDER_UNREADABLE = 94;
constexpr int MSG_MENU_OPEN_RECENT = 95;
constexpr int MSG_MENU_CLEAR_RECENT = 96;

// The whole of a string literal, NULs inside included.
template <std::size_t N>
consteval std::string_view literalText(const char (&text)[N])
{
    return { text, N - 1 };
}

// One text the program shows: its id, its built-in English text (a menu
// item's text is its key, a NUL and its label) and whether it is a format,
// whose translations must read the same arguments.
struct CatalogText {
    int id;
    std::string_view builtIn;
    bool format;
};

// Every text, in increasing order of id.
inline constexpr CatalogText CATALOG_TEXTS[] = {
    { MSG_DESCRIPTION, literalText("Player for CDXL animations."), false },
    { MSG_INFO_LINE, literalText("%ld x %ld (%s) %s (%s)"), true },
    { MSG_COLORS, literalText("%ld colors"), true },
    { MSG_HAM6, literalText("HAM6"), false },
    { MSG_HAM8, literalText("HAM8"), false },
    { MSG_WITH_AUDIO, literalText("with audio"), false },
    { MSG_WITHOUT_AUDIO, literalText("without audio"), false },
    { MSG_LENGTH, literalText("length %ld:%02ld"), true },
    { MSG_MENU_PROGRAM, literalText("Zoetra"), false },
    { MSG_MENU_OPEN, literalText("O\0Open..."), false },
    { MSG_MENU_ABOUT, literalText("?\0About..."), false },
    { MSG_MENU_HIDE, literalText("H\0Hide"), false },
    { MSG_MENU_QUIT, literalText("Q\0Quit"), false },
    { MSG_MENU_SETTINGS, literalText("Settings"), false },
    { MSG_MENU_INTERFACE_SETTINGS, literalText("Interface settings..."), false },
    { MSG_CANNOT_OPEN, literalText("Cannot open %s: %s"), true },
    { MSG_NOT_CDXL, literalText("%s is not a CDXL file"), true },
    { MSG_TOO_LARGE, literalText("%s: picture too large"), true },
    { MSG_NO_MEMORY, literalText("Not enough memory"), false },
    { MSG_NO_PLAYER, literalText("Cannot start playback"), false },
    { MSG_FILTER_CDXL, literalText("CDXL animations"), false },
    { MSG_FILTER_ALL, literalText("All files"), false },
    { MSG_PAUSE_TIP, literalText("Pause"), false },
    { MSG_PLAY_TIP, literalText("Play from the start"), false },
    { MSG_INHIBIT_REASON, literalText("Playing an animation"), false },
    { MSG_ABOUT_TITLE, literalText("About Zoetra"), false },
    { MSG_ABOUT_VERSION, literalText("Version %s (%s)"), true },
    { MSG_ABOUT_LICENCE, literalText("Released under the MIT licence:"), false },
    { MSG_CLOSE, literalText("Close"), false },
    { MSG_SETTINGS_TITLE, literalText("Interface settings"), false },
    { MSG_SETTINGS_STYLE, literalText("Widget style"), false },
    { MSG_SETTINGS_COLOURS, literalText("Colours"), false },
    { MSG_COLOURS_LIGHT, literalText("Light"), false },
    { MSG_COLOURS_DARK, literalText("Dark"), false },
    { MSG_MENU_PLAY, literalText("Play"), false },
    { MSG_MENU_PAUSE, literalText("Pause/Continue"), false },
    { MSG_MENU_RESTART, literalText("Play from the start"), false },
    { MSG_MENU_FORWARD, literalText("Forward 5 seconds"), false },
    { MSG_MENU_BACK, literalText("Back 5 seconds"), false },
    { MSG_MENU_FORWARD_MINUTE, literalText("Forward 1 minute"), false },
    { MSG_MENU_BACK_MINUTE, literalText("Back 1 minute"), false },
    { MSG_MENU_NEXT_FRAME, literalText("Next frame"), false },
    { MSG_MENU_PREVIOUS_FRAME, literalText("Previous frame"), false },
    { MSG_MENU_NEXT_FILE, literalText("Next file"), false },
    { MSG_MENU_PREVIOUS_FILE, literalText("Previous file"), false },
    { MSG_MENU_LOOP, literalText("Loop file"), false },
    { MSG_MENU_VOLUME_UP, literalText("Volume up"), false },
    { MSG_MENU_VOLUME_DOWN, literalText("Volume down"), false },
    { MSG_MENU_MUTE, literalText("Mute"), false },
    { MSG_MENU_VIEW, literalText("View"), false },
    { MSG_MENU_FULLSCREEN, literalText("Fullscreen"), false },
    { MSG_MENU_SIZE_1, literalText("Size 1x"), false },
    { MSG_MENU_SIZE_2, literalText("Size 2x"), false },
    { MSG_MENU_SIZE_3, literalText("Size 3x"), false },
    { MSG_MENU_KEEP_ASPECT, literalText("Keep aspect"), false },
    { MSG_MENU_WHOLE_MULTIPLES, literalText("Whole multiples"), false },
    { MSG_MENU_STRETCH, literalText("Stretch to fill"), false },
    { MSG_MENU_NEXT_ASPECT, literalText("Next aspect mode"), false },
    { MSG_MENU_SMOOTH, literalText("Smooth scaling"), false },
    { MSG_MENU_SAVE_FRAME, literalText("Save frame"), false },
    { MSG_POSITION, literalText("%ld:%02ld / %ld:%02ld"), true },
    { MSG_FRAME_SAVED, literalText("Saved %s"), true },
    { MSG_CANNOT_SAVE, literalText("Cannot save %s: %s"), true },
    { MSG_ONLY_LOCAL, literalText("Only local files can be opened"), false },
    { MSG_VOLUME, literalText("Volume %ld %%"), true },
    { MSG_MUTED, literalText("Muted"), false },
    { MSG_EHB, literalText("EHB"), false },
    { MSG_MENU_CONVERT, literalText("Convert..."), false },
    { MSG_CONVERT_TITLE, literalText("Convert to a video"), false },
    { MSG_CONVERTING, literalText("Converting %s"), true },
    { MSG_CONVERT_FRAMES, literalText("%ld of %ld frames"), true },
    { MSG_CANCEL, literalText("Cancel"), false },
    { MSG_CANNOT_CONVERT, literalText("The video could not be written: %s"), true },
    { MSG_CONVERT_DAMAGED, literalText("The video was written, but parts of the file could not be read: %s"), true },
    { MSG_VIDEO_SAVED, literalText("Saved %s"), true },
    { MSG_FILES_SKIPPED, literalText("%ld files could not be opened"), true },
    { MSG_MENU_REPEAT_LIST, literalText("Repeat list"), false },
    { MSG_NO_READABLE_CHUNK, literalText("No chunk of %s can be read"), true },
    { MSG_MENU_PIXEL_SHAPE, literalText("Pixel shape"), false },
    { MSG_MENU_SHAPE_FROM_FILE, literalText("From the file"), false },
    { MSG_MENU_SHAPE_SQUARE, literalText("Square"), false },
    { MSG_MENU_SHAPE_HIRES, literalText("Hires (1:2)"), false },
    { MSG_MENU_SHAPE_SUPER_HIRES, literalText("Super-hires (1:4)"), false },
    { MSG_LOOP_ON, literalText("Loop file on"), false },
    { MSG_LOOP_OFF, literalText("Loop file off"), false },
    { MSG_CONTINUE_TIP, literalText("Continue from here"), false },
    { MSG_NO_SOUND_OUTPUT, literalText("No sound output: playing without sound"), false },
    { MSG_NO_SOUND, literalText("No sound"), false },
    { MSG_MENU_OPEN_FOLDER, literalText("Open folder..."), false },
    { MSG_NO_CDXL_FILES, literalText("No CDXL files in %s"), true },
    { MSG_FOLDER_UNREADABLE, literalText("%s cannot be read: %s"), true },
    { MSG_MENU_OPEN_RECENT, literalText("Open recent"), false },
    { MSG_MENU_CLEAR_RECENT, literalText("Clear"), false },
};

namespace catalog_detail {

consteval bool idsIncrease()
{
    for (std::size_t i = 1; i < std::size(CATALOG_TEXTS); ++i) {
        if (CATALOG_TEXTS[i].id <= CATALOG_TEXTS[i - 1].id)
            return false;
    }
    return CATALOG_TEXTS[0].id >= 0;
}

} // namespace catalog_detail

static_assert(catalog_detail::idsIncrease(), "catalogue ids must be unique and in increasing order");

// Every id the program looks up, in increasing order.
inline constexpr auto MSG_IDS = [] {
    std::array<int, std::size(CATALOG_TEXTS)> ids {};
    for (std::size_t i = 0; i < ids.size(); ++i)
        ids[i] = CATALOG_TEXTS[i].id;
    return ids;
}();

// Where an id stands in CATALOG_TEXTS; the table's size for an id the
// program does not use. (An index, not a pointer: compilers that check
// pointers at run time cannot evaluate a pointer test at compile time.)
[[nodiscard]] constexpr std::size_t catalogIndex(int id)
{
    std::size_t i = 0;
    while (i < std::size(CATALOG_TEXTS) && CATALOG_TEXTS[i].id != id)
        ++i;
    return i;
}

// The built-in text of an id; empty for an id the program does not use.
[[nodiscard]] constexpr std::string_view builtInString(int id)
{
    const std::size_t i = catalogIndex(id);
    return i < std::size(CATALOG_TEXTS) ? CATALOG_TEXTS[i].builtIn : std::string_view {};
}

// Whether the id's text is a format.
[[nodiscard]] constexpr bool isFormatId(int id)
{
    const std::size_t i = catalogIndex(id);
    return i < std::size(CATALOG_TEXTS) && CATALOG_TEXTS[i].format;
}

constexpr std::size_t CATALOG_MAX_BYTES = 1u << 20;
// The longest text, with its escapes resolved: enough for any label, and
// little enough that no text can make a window huge.
constexpr std::size_t CATALOG_MAX_TEXT_BYTES = 4096;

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
    std::filesystem::path installDir; // the catalogues folder of the prefix the program was built for
    std::filesystem::path programDir; // the folder holding the executable
    // Where an installation keeps its catalogues, from the program's folder
    // ("../share/zoetra/catalogs"), so that any install prefix works.
    std::filesystem::path installedFromProgram;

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
// $HOME/.local/share/zoetra/catalogs), the installation's folder found from
// the program's (programDir / installedFromProgram), "catalogs" beside the
// program (the build tree), and last the folder of the prefix the program
// was built for. A folder whose source is empty is left out, and so are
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
