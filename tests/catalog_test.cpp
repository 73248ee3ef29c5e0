/*
 * Tests the texts the program shows: the English table built in, the parser that lays a translated
 * catalogue over it, the split of menu texts into key and label, and the search for a catalogue by
 * language and folder. Lookups go through getString, which takes the catalogue's text for an id if
 * there is one and the built-in text otherwise, so a refused line shows as English. Most tests
 * walk a table of cases and name the current one in the failure message. The search and loading
 * tests write small catalogues into a temporary directory, and the last ones read the German
 * catalogue from the source tree.
 */
#include "texts/catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "texts/actions.h"
#include "texts/text_format.h"

namespace zoetra {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// Makes the parent folders first, because a stream does not create them, and replaces a file
// already there. The stream is a temporary, so the text is flushed and closed when the statement
// ends and can be loaded right after.
void writeText(const std::filesystem::path& path, std::string_view text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Every id the program looks up has its English text, which shows without
// a catalogue; ids it does not use have none.
TEST(BuiltInTexts, EveryIdHasItsText)
{
    for (int id : MSG_IDS) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(builtInString(id).empty());
        EXPECT_EQ(getString(nullptr, id), builtInString(id));
    }
    // The ids have gaps, such as 1 and 15, and a lookup there gives an empty text instead of
    // failing. The entry after back() is past the end only as long as MSG_IDS finishes with its
    // largest id.
    for (int unused : { -1, 1, 15, MSG_IDS.back() + 1, 1000 })
        EXPECT_TRUE(getString(nullptr, unused).empty()) << unused;

    // What the window shows first, and the form of a menu item with a key.
    EXPECT_EQ(builtInString(MSG_INFO_LINE), "%ld x %ld (%s) %s (%s)");
    // The sv suffix keeps the length, so the comparison goes past the NUL; a plain literal would
    // end after the first O.
    EXPECT_EQ(builtInString(MSG_MENU_OPEN), "O\0Open..."sv);
}

// A format reads exactly what its callers pass, and every format is one of
// these.
TEST(BuiltInTexts, FormatsReadWhatTheirCallersPass)
{
    using enum Conversion;
    // Conversions stand in the order in which the arguments are passed, and order counts when
    // signatures are compared. A text that changes its arguments needs its row changed here
    // together with its callers.
    const std::pair<int, std::vector<Conversion>> formats[] = {
        { MSG_INFO_LINE, { LONG, LONG, STRING, STRING, STRING } }, // width, height, colours, audio, length
        { MSG_COLORS, { LONG } },
        { MSG_LENGTH, { LONG, LONG_02 } },
        { MSG_CANNOT_OPEN, { STRING, STRING } }, // file, reason
        { MSG_NOT_CDXL, { STRING } },
        { MSG_TOO_LARGE, { STRING } },
        { MSG_ABOUT_VERSION, { STRING, STRING } }, // version, date
        { MSG_POSITION, { LONG, LONG_02, LONG, LONG_02 } },
        { MSG_FRAME_SAVED, { STRING } },
        { MSG_CANNOT_SAVE, { STRING, STRING } },
        { MSG_VOLUME, { LONG } },
        { MSG_CONVERTING, { STRING } },         // file
        { MSG_CONVERT_FRAMES, { LONG, LONG } }, // frames done, all frames
        { MSG_CANNOT_CONVERT, { STRING } },     // why
        { MSG_CONVERT_DAMAGED, { STRING } },    // why
        { MSG_VIDEO_SAVED, { STRING } },
        { MSG_FILES_SKIPPED, { LONG } }, // files
        { MSG_NO_READABLE_CHUNK, { STRING } }, // file
        { MSG_NO_CDXL_FILES, { STRING } },              // folder
        { MSG_FOLDER_UNREADABLE, { STRING, STRING } }, // folder, reason
    };
    for (const auto& [id, conversions] : formats) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(isFormatId(id));
        EXPECT_EQ(formatSignature(builtInString(id)), (FormatSignature { conversions, false }));
    }
    // The reverse check: an id marked as a format but absent from the table above fails here, so a
    // new format text cannot be added without writing down its arguments.
    for (int id : MSG_IDS) {
        const bool listed = std::any_of(std::begin(formats), std::end(formats),
                                        [id](const auto& format) { return format.first == id; });
        EXPECT_EQ(isFormatId(id), listed) << id;
    }
}

// Menu titles are labels alone. An item's text is a label, or one key
// character, a NUL and a label; that character with Ctrl is one of its row's
// keys, and every Ctrl key of a row but the size keys Ctrl+1 to Ctrl+3
// (digits, the same in every language) is so named, so that a translation
// can move it.
TEST(BuiltInTexts, MenuTextsNameTheirRowsCtrlKeys)
{
    for (const Action& row : ACTIONS) {
        if (row.menu == ACTION_NO_MENU)
            continue;
        SCOPED_TRACE(row.id);
        EXPECT_LT(catalogIndex(row.menu), std::size(CATALOG_TEXTS));
        EXPECT_LT(catalogIndex(row.text), std::size(CATALOG_TEXTS));
        EXPECT_TRUE(splitMenuText(builtInString(row.menu)).key.empty());
        EXPECT_FALSE(splitMenuText(builtInString(row.menu)).label.empty());
        const MenuText text = splitMenuText(builtInString(row.text));
        EXPECT_FALSE(text.label.empty());
        EXPECT_EQ(text.label.find('\0'), std::string_view::npos);
        // The full name of the key that the menu text announces, the prefix followed by the
        // character before the NUL. It stays empty for a text without a key.
        std::string named;
        if (!text.key.empty()) {
            EXPECT_EQ(utf8CharacterLength(text.key), text.key.size());
            named = std::string(ACTION_COMMAND_KEY_PREFIX) + std::string(text.key);
        }
        // Starts true when the text names no key, so such a row passes the final check without a
        // match.
        bool namedIsAKey = named.empty();
        // Two things are checked in one pass: the named key is among the row's keys, and a Ctrl
        // key with a single one-byte character is the named one. Longer key names and digits are
        // exempt from the second. A row with a Ctrl letter whose text names no key fails, since
        // named is then empty.
        for (std::string_view key : keysOf(row)) {
            namedIsAKey = namedIsAKey || key == named;
            const bool ctrlKey = key.starts_with(ACTION_COMMAND_KEY_PREFIX)
                && key.size() == ACTION_COMMAND_KEY_PREFIX.size() + 1;
            if (ctrlKey && !std::isdigit(static_cast<unsigned char>(key.back()))) {
                EXPECT_EQ(key, named);
            }
        }
        EXPECT_TRUE(namedIsAKey) << named;
    }
}

// Without a catalogue the menu keys are O, ?, H and Q; titles and Interface settings... have none.
TEST(BuiltInTexts, MenuKeys)
{
    const std::pair<int, std::string_view> keys[] = {
        { MSG_MENU_PROGRAM, "" }, { MSG_MENU_OPEN, "O" }, { MSG_MENU_ABOUT, "?" }, { MSG_MENU_HIDE, "H" },
        { MSG_MENU_QUIT, "Q" },   { MSG_MENU_SETTINGS, "" }, { MSG_MENU_INTERFACE_SETTINGS, "" },
    };
    for (auto [id, key] : keys) {
        SCOPED_TRACE(id);
        EXPECT_EQ(splitMenuText(getString(nullptr, id)).key, key);
    }
    EXPECT_EQ(splitMenuText(builtInString(MSG_MENU_OPEN)).label, "Open...");
}

// One small catalogue and what a single id gives from it. The file may hold several lines, and the
// views point at literals or at strings that the test keeps alive.
struct LineCase {
    const char* name;
    std::string_view file;
    int id;
    std::optional<std::string_view> text; // none: the line is ignored
};

TEST(CatalogParse, Lines)
{
    // These two lie on either side of the size limit: exactly CATALOG_MAX_TEXT_BYTES of text is
    // taken, and one byte more makes the line ignored.
    const std::string longest = "0 = " + std::string(CATALOG_MAX_TEXT_BYTES, 'x');
    const std::string tooLong = "0 = " + std::string(CATALOG_MAX_TEXT_BYTES + 1, 'x');
    // Each escape is two bytes in the file but one in the text, so this line has twice the limit
    // in raw bytes and must still be accepted: the limit counts decoded bytes.
    std::string escapedLongest = "0 = ";
    for (std::size_t i = 0; i < CATALOG_MAX_TEXT_BYTES; ++i)
        escapedLongest += "\\n";
    const std::string longestText(CATALOG_MAX_TEXT_BYTES, 'x');
    const std::string escapedLongestText(CATALOG_MAX_TEXT_BYTES, '\n');
    // Cases on both sides of each refused range pin its ends: C2 80 to C2 9F are refused and C2 A0
    // is kept; E2 80 AA to E2 80 AE are refused while A9 and AF beside them are kept. Escapes are
    // read from left to right, so a\\0 is a backslash and then a plain 0, not a NUL. The byte
    // order mark is a literal of its own because a hex escape would swallow the 6 after it, and
    // texts with a NUL need the sv suffix to keep their length.
    const LineCase cases[] = {
        { "plain entry", "6 = mit Ton", 6, "mit Ton" },
        { "no blanks", "6=mit Ton", 6, "mit Ton" },
        { "tabs and outer blanks", " \t6\t=\t mit Ton \t", 6, "mit Ton" },
        { "leading zeros", "006 = mit Ton", 6, "mit Ton" },
        { "inner blanks kept", "6 = mit   Ton", 6, "mit   Ton" },
        { "escaped leading space", "6 = \\ mit Ton", 6, " mit Ton" },
        { "escaped trailing space", "6 = mit Ton\\  ", 6, "mit Ton " },
        { "only an escaped space", "6 = \\ ", 6, " " },
        { "NUL escape", "10 = D\\0Datei", 10, "D\0Datei"sv },
        { "newline escape", "0 = zwei\\nZeilen", 0, "zwei\nZeilen" },
        { "backslash escape", "0 = a\\\\b", 0, "a\\b" },
        { "escaped backslash before a NUL digit", "0 = a\\\\0", 0, "a\\0" },
        { "CRLF line end", "6 = mit Ton\r\n", 6, "mit Ton" },
        { "byte order mark", "\xEF\xBB\xBF" "6 = mit Ton", 6, "mit Ton" },
        { "hash inside a text", "6 = mit # Ton", 6, "mit # Ton" },
        { "equals sign inside a text", "6 = a = b", 6, "a = b" },
        { "multi-byte text", "0 = Abspieler für CDXL-Animationen.", 0, "Abspieler für CDXL-Animationen." },
        { "later entry replaces", "6 = eins\n6 = zwei", 6, "zwei" },
        { "ignored later entry keeps the earlier", "6 = eins\n6 = \\q", 6, "eins" },
        { "comment", "# 6 = mit Ton", 6, std::nullopt },
        { "indented comment", "  # 6 = mit Ton", 6, std::nullopt },
        { "no equals sign", "6 mit Ton", 6, std::nullopt },
        { "no id", "= mit Ton", 6, std::nullopt },
        { "word id", "six = mit Ton", 6, std::nullopt },
        { "id with junk", "6x = mit Ton", 6, std::nullopt },
        { "negative id", "-6 = mit Ton", 6, std::nullopt },
        { "plus sign", "+6 = mit Ton", 6, std::nullopt },
        { "id too large for a number", "99999999999999999999 = mit Ton", 6, std::nullopt },
        { "empty text", "6 =", 6, std::nullopt },
        { "blank text", "6 =   ", 6, std::nullopt },
        { "unknown escape", "6 = mit\\tTon", 6, std::nullopt },
        { "backslash at the end", "6 = mit Ton\\", 6, std::nullopt },
        { "raw control character", "6 = mit\x01Ton", 6, std::nullopt },
        { "raw DEL", "6 = mit\x7FTon", 6, std::nullopt },
        { "raw NUL", "6 = mit\0Ton"sv, 6, std::nullopt },
        { "lone carriage return inside", "6 = mit\rTon", 6, std::nullopt },
        { "raw escape character", "6 = mit \x1B[31mTon", 6, std::nullopt },
        { "tab inside a text", "6 = mit\tTon", 6, std::nullopt },
        { "tab before an escaped space", "6 = mit Ton\t\\ ", 6, std::nullopt },
        { "first C1 control", "6 = mit\xC2\x80Ton", 6, std::nullopt },
        { "next line control", "6 = mit\xC2\x85Ton", 6, std::nullopt },
        { "last C1 control", "6 = mit\xC2\x9FTon", 6, std::nullopt },
        { "no-break space after the C1 controls", "6 = mit\xC2\xA0Ton", 6, "mit\xC2\xA0Ton" },
        { "left-to-right embedding", "6 = mit\xE2\x80\xAATon", 6, std::nullopt },
        { "right-to-left override", "6 = mit\xE2\x80\xAETon", 6, std::nullopt },
        { "narrow no-break space after the overrides", "6 = mit\xE2\x80\xAFTon", 6, "mit\xE2\x80\xAFTon" },
        { "paragraph separator before them", "6 = mit\xE2\x80\xA9Ton", 6, "mit\xE2\x80\xA9Ton" },
        { "left-to-right isolate", "6 = mit\xE2\x81\xA6Ton", 6, std::nullopt },
        { "pop directional isolate", "6 = mit\xE2\x81\xA9Ton", 6, std::nullopt },
        { "character before the isolates", "6 = mit\xE2\x81\xA5Ton", 6, "mit\xE2\x81\xA5Ton" },
        { "character after the isolates", "6 = mit\xE2\x81\xAATon", 6, "mit\xE2\x81\xAATon" },
        { "longest text", longest, 0, longestText },
        { "longest text through escapes", escapedLongest, 0, escapedLongestText },
        { "text too long", tooLong, 0, std::nullopt },
        { "invalid UTF-8", "6 = mit T\xC3n", 6, std::nullopt },
        { "overlong UTF-8", "6 = mit \xC0\xAF", 6, std::nullopt },
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto catalog = Catalog::parse(c.file);
        // A catalogue comes back even when its sole line is ignored; a bad line costs that line
        // and not the file.
        ASSERT_TRUE(catalog);
        // find tells an ignored line (no value) from a stored text, which the next check cannot do
        // by itself, since getString hides the gap behind the English text.
        EXPECT_EQ(catalog->find(c.id), c.text);
        EXPECT_EQ(getString(catalog.get(), c.id), c.text.value_or(builtInString(c.id)));
    }
}

TEST(CatalogParse, UnknownIdsAreIgnored)
{
    const int pastTheLast = MSG_IDS.back() + 1;
    // The largest 32-bit int is a well-formed number but no known id, unlike the 20-digit id above
    // that does not fit at all. The joined text is gone after this statement, so the lookups below
    // rely on the catalogue not pointing back into it.
    auto catalog = Catalog::parse("1 = eins\n15 = fünfzehn\n" + std::to_string(pastTheLast)
                                  + " = danach\n2147483647 = groß\n6 = mit Ton\n");
    for (int id : { 1, 15, pastTheLast, 2147483647 }) {
        EXPECT_FALSE(catalog->find(id)) << id;
        EXPECT_TRUE(getString(catalog.get(), id).empty()) << id;
    }
    EXPECT_EQ(getString(catalog.get(), MSG_WITH_AUDIO), "mit Ton");
}

TEST(CatalogParse, MissingIdsFallBackWhileOthersTranslate)
{
    // A comment, an empty line and a line without an equals sign stand between the two entries,
    // and none of them may disturb its neighbours.
    auto catalog = Catalog::parse("# Teilweise\n\n6 = mit Ton\nkaputt\n12 = H\\0Verbergen\n");
    for (int id : MSG_IDS) {
        SCOPED_TRACE(id);
        if (id == MSG_WITH_AUDIO)
            EXPECT_EQ(getString(catalog.get(), id), "mit Ton");
        else if (id == MSG_MENU_HIDE)
            EXPECT_EQ(getString(catalog.get(), id), "H\0Verbergen"sv);
        else
            EXPECT_EQ(getString(catalog.get(), id), builtInString(id));
    }
}

// The text is in the catalogue's own notation, as it follows the equals sign, so a \\0 in the
// source reaches the parser as an escape.
struct FormatCheckCase {
    const char* name;
    int id;
    std::string_view text;
    bool accepted;
};

// A translation may change the words but not the number, order, type or padding of the
// conversions. MSG_LENGTH reads LONG then LONG_02, so %02ld:%ld is refused although it takes two
// numbers as well. A doubled percent sign reads no argument and is free to use, and the check ends
// at a NUL, where the formatted text ends too. Texts that are no formats are not checked for
// percent signs.
TEST(CatalogParse, FormatTextsMustKeepTheirConversions)
{
    const FormatCheckCase cases[] = {
        { "reworded line", MSG_INFO_LINE, "%ld × %ld [%s] %s, %s", true },
        { "line with a percent sign", MSG_INFO_LINE, "%ld x %ld (%s) %s (%s) 100%%", true },
        { "line missing a conversion", MSG_INFO_LINE, "%ld x %ld (%s) %s", false },
        { "line with an extra conversion", MSG_INFO_LINE, "%ld x %ld (%s) %s (%s) %s", false },
        { "line with %s and %ld swapped", MSG_INFO_LINE, "%s x %ld (%ld) %s (%s)", false },
        { "line with an unknown conversion", MSG_INFO_LINE, "%ld x %ld (%s) %s (%s) %n", false },
        { "colours", MSG_COLORS, "%ld Farben", true },
        { "colours as a string", MSG_COLORS, "%s Farben", false },
        { "colours as %lu", MSG_COLORS, "%lu Farben", false },
        { "colours without a count", MSG_COLORS, "Farben", false },
        { "colours with a lone percent", MSG_COLORS, "%ld Farben 50%", false },
        { "length", MSG_LENGTH, "Länge %ld:%02ld", true },
        { "length without padding", MSG_LENGTH, "Länge %ld:%ld", false },
        { "length padded the other way", MSG_LENGTH, "Länge %02ld:%ld", false },
        { "length with a width", MSG_LENGTH, "Länge %ld:%2ld", false },
        { "conversions after a NUL are never read", MSG_LENGTH, "Länge %ld:%02ld\\0%s", true },
        { "other texts may hold percent signs", MSG_WITH_AUDIO, "100% Ton %s", true },
    };
    for (const FormatCheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto catalog = Catalog::parse(std::to_string(c.id) + " = " + std::string(c.text));
        EXPECT_EQ(catalog->find(c.id).has_value(), c.accepted);
        if (isFormatId(c.id)) {
            // Holds for accepted and refused lines alike: what the program gets reads the
            // arguments its callers pass, either from the translation or from the English
            // fallback. A mismatch would make the formatter read arguments that are not there or
            // have another type.
            EXPECT_EQ(formatSignature(getString(catalog.get(), c.id)), formatSignature(builtInString(c.id)));
        }
    }
}

// A catalogue line that gives text for id as it stands.
std::string catalogLine(int id, std::string_view text)
{
    std::string line = std::to_string(id) + " = ";
    // NUL and backslash are the characters escaped here. A text with a line break, or with blanks
    // at its ends, would not come back as given, so it must not be passed in.
    for (char c : text) {
        if (c == '\0')
            line += "\\0";
        else if (c == '\\')
            line += "\\\\";
        else
            line += c;
    }
    return line;
}

// The table marks exactly the texts that read arguments, and only for those
// does the catalogue hold a translation to the built-in conversions.
TEST(CatalogParse, FormatIdsComeFromTheTable)
{
    for (const CatalogText& entry : CATALOG_TEXTS) {
        SCOPED_TRACE(entry.id);
        const FormatSignature signature = formatSignature(entry.builtIn);
        // The mark in the table is set by hand and the signature is worked out from the text, so
        // this catches a mark left wrong after a text was edited. An unknown conversion counts as
        // well.
        EXPECT_EQ(entry.format, !signature.conversions.empty() || signature.hasUnknown);
        EXPECT_EQ(isFormatId(entry.id), entry.format);

        // The English text must be acceptable as its own translation. The catalogue is a temporary
        // that lives to the end of the statement, so the view from find is compared here and not
        // kept.
        EXPECT_EQ(Catalog::parse(catalogLine(entry.id, entry.builtIn))->find(entry.id), entry.builtIn);
        // One conversion too many: a format must refuse it, while any other text takes it as plain
        // characters.
        const std::string extra = std::string(entry.builtIn) + " %s";
        EXPECT_EQ(Catalog::parse(catalogLine(entry.id, extra))->find(entry.id).has_value(), !entry.format);
        if (entry.format) {
            std::string fewer(entry.builtIn);
            // Cuts the text at its last conversion: "%ld x %ld (%s) %s (%s)" becomes "%ld x %ld
            // (%s) %s (". The x added below keeps the line from being refused merely for an empty
            // text when the conversion came first. Without a percent sign rfind would give npos
            // and erase would throw, hence the condition around it.
            fewer.erase(fewer.rfind('%'));
            EXPECT_FALSE(Catalog::parse(catalogLine(entry.id, fewer + "x"))->find(entry.id));
        }
    }
}

// Whatever the bytes, every text a catalogue gives is usable UTF-8, and no
// format text reads other arguments than the built-in one.
TEST(CatalogParse, AnyBytesKeepFormatsSafe)
{
    // Whole pieces instead of single random bytes, so that ids, equals signs and conversions meet
    // often enough to form entries. The lone bytes among them make broken UTF-8.
    const std::string_view pieces[] = { "2", "3", "8", "6", "10", " ", "=", "\\", "0", "n", "%ld", "%02ld",
                                        "%s", "%", "d", "\n", "\r", "#", "ä", "\xC3", "\x80", "\0"sv, "\xFF" };
    // A fixed seed repeats the same texts on each run with the same standard library, so a failure
    // can be reproduced.
    std::mt19937 random(2024);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // The length is drawn once, in the initialiser, and then counted down. It can be 0, so
        // empty input is among the cases.
        for (int i = std::uniform_int_distribution<int>(0, 40)(random); i > 0; --i)
            text += pieces[random() % std::size(pieces)];
        auto catalog = Catalog::parse(text);
        ASSERT_TRUE(catalog);
        for (int id : MSG_IDS) {
            std::optional<std::string_view> found = catalog->find(id);
            if (!found)
                continue;
            SCOPED_TRACE("id " + std::to_string(id) + " from \"" + text + "\"");
            EXPECT_FALSE(found->empty());
            EXPECT_TRUE(isValidUtf8(*found));
            if (isFormatId(id)) {
                EXPECT_EQ(formatSignature(*found), formatSignature(builtInString(id)));
            }
        }
    }
}

struct MenuCase {
    const char* name;
    std::string_view text;
    std::string_view key;
    std::string_view label;
};

// A key is exactly one UTF-8 character with a NUL right behind it; otherwise the whole text, NUL
// included, is the label. What counts is characters and not bytes: in the text with Ö the NUL is
// the third byte and there is a key, while in "Op" it is the third byte too and there is none.
TEST(MenuText, SplitsKeyAndLabel)
{
    const MenuCase cases[] = {
        { "key and label", "O\0Open..."sv, "O", "Open..." },
        { "title without key", "Settings", "", "Settings" },
        { "empty", "", "", "" },
        { "single character", "O", "", "O" },
        { "key without label", "O\0"sv, "O", "" },
        { "NUL first is no key", "\0Open"sv, "", "\0Open"sv },
        { "NUL third is no key", "Op\0en"sv, "", "Op\0en"sv },
        { "multi-byte key", "Ö\0Öffnen..."sv, "Ö", "Öffnen..." },
        { "broken multi-byte key", "\xC3\0Open"sv, "", "\xC3\0Open"sv },
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MenuText menu = splitMenuText(c.text);
        EXPECT_EQ(menu.key, c.key);
        EXPECT_EQ(menu.label, c.label);
    }
}

TEST(MenuText, TranslationChoosesTheKey)
{
    // The second entry has no NUL, so About loses its key altogether instead of keeping the
    // English question mark. Quit is not translated and keeps both its English label and its Q.
    auto catalog = Catalog::parse("10 = D\\0Datei öffnen...\n11 = Über...\n");
    const MenuText open = splitMenuText(getString(catalog.get(), MSG_MENU_OPEN));
    EXPECT_EQ(open.key, "D");
    EXPECT_EQ(open.label, "Datei öffnen...");
    const MenuText about = splitMenuText(getString(catalog.get(), MSG_MENU_ABOUT));
    EXPECT_EQ(about.key, "");
    EXPECT_EQ(about.label, "Über...");
    EXPECT_EQ(splitMenuText(getString(catalog.get(), MSG_MENU_QUIT)).key, "Q");
}

struct LanguageCase {
    const char* name;
    std::string language;
    std::string lcAll;
    std::string lcMessages;
    std::string lang;
    std::vector<std::string> expected;
};

// The LANGUAGE list comes first, then one locale: the first that is set of LC_ALL, LC_MESSAGES and
// LANG, even if it turns out to be C. A locale is cut down to its language code, and codes are
// lowered, kept if they have two or three ASCII letters, and listed once. English ends the list,
// because its texts are built in: "de:en_GB:fr" gives de alone. The codes become folder names,
// which is why entries with dots or slashes are dropped whole.
TEST(CatalogLanguages, FromTheEnvironment)
{
    const LanguageCase cases[] = {
        { "nothing set", "", "", "", "", {} },
        { "LANGUAGE list in order", "de:fr", "", "", "", { "de", "fr" } },
        { "LANGUAGE before the locale", "fr", "", "", "de_DE.UTF-8", { "fr", "de" } },
        { "duplicates dropped", "de:fr:de", "", "", "de_AT", { "de", "fr" } },
        { "LC_ALL before LC_MESSAGES and LANG", "", "fr_FR", "de", "it", { "fr" } },
        { "LC_MESSAGES before LANG", "", "", "de_AT@euro", "it", { "de" } },
        { "LANG last", "", "", "", "de_DE.UTF-8", { "de" } },
        { "modifier", "", "", "", "de@euro", { "de" } },
        { "bare code", "", "", "", "de", { "de" } },
        { "three letters", "ast:de", "", "", "", { "ast", "de" } },
        { "upper case", "DE", "", "", "", { "de" } },
        { "C", "", "", "", "C", {} },
        { "C.UTF-8", "", "C.UTF-8", "", "de", {} },
        { "POSIX", "", "", "POSIX", "", {} },
        { "English first stops", "en:de", "", "", "", {} },
        { "English later stops there", "de:en_GB:fr", "", "", "", { "de" } },
        { "English locale after LANGUAGE", "de", "", "", "en_US.UTF-8", { "de" } },
        { "empty entries skipped", "::de:", "", "", "", { "de" } },
        { "path climbing skipped", "../x:de", "", "", "", { "de" } },
        { "slash skipped", "de/../../etc:fr", "", "", "", { "fr" } },
        { "one letter skipped", "d:fr", "", "", "", { "fr" } },
        { "four letters skipped", "deut:fr", "", "", "", { "fr" } },
        { "digits skipped", "d3:fr", "", "", "", { "fr" } },
        { "non-ASCII skipped", "dé:fr", "", "", "", { "fr" } },
        { "skipped locale name", "", "", "", "../../x", {} },
    };
    for (const LanguageCase& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogEnvironment environment;
        environment.language = c.language;
        environment.lcAll = c.lcAll;
        environment.lcMessages = c.lcMessages;
        environment.lang = c.lang;
        EXPECT_EQ(catalogLanguages(environment), c.expected);
    }
}

// The folder settings of one case; the languages are de and then fr throughout. An empty string
// stands for a setting that is not there.
struct CandidateCase {
    const char* name;
    std::string xdgDataHome;
    std::string home;
    std::string installDir;
    std::string programDir;
    std::string installedFromProgram;
    std::vector<std::string> expected;
};

// For each language the folders come in a fixed order: the user's data folder, the installed one
// reached from the program, the one beside the program, and the one built in. From /opt/z/bin,
// ../share/zoetra/catalogs becomes /opt/z/share/zoetra/catalogs. A relative XDG_DATA_HOME gives
// way to .local/share under HOME, a relative HOME is ignored, and settings left empty add no
// candidate. The paths are compared as text and need not exist.
TEST(CatalogCandidates, LanguagesThenFolders)
{
    const CandidateCase cases[] = {
        { "all folders", "/xdg", "/home/u", "/usr/share/zoetra/catalogs", "/opt/z/bin", "../share/zoetra/catalogs",
          { "/xdg/zoetra/catalogs/de/zoetra.catalog", "/opt/z/share/zoetra/catalogs/de/zoetra.catalog",
            "/opt/z/bin/catalogs/de/zoetra.catalog", "/usr/share/zoetra/catalogs/de/zoetra.catalog",
            "/xdg/zoetra/catalogs/fr/zoetra.catalog", "/opt/z/share/zoetra/catalogs/fr/zoetra.catalog",
            "/opt/z/bin/catalogs/fr/zoetra.catalog", "/usr/share/zoetra/catalogs/fr/zoetra.catalog" } },
        { "installed elsewhere than built for", "", "", "/usr/local/share/zoetra/catalogs", "/tmp/p/bin",
          "../share/zoetra/catalogs",
          { "/tmp/p/share/zoetra/catalogs/de/zoetra.catalog", "/tmp/p/bin/catalogs/de/zoetra.catalog",
            "/usr/local/share/zoetra/catalogs/de/zoetra.catalog", "/tmp/p/share/zoetra/catalogs/fr/zoetra.catalog",
            "/tmp/p/bin/catalogs/fr/zoetra.catalog", "/usr/local/share/zoetra/catalogs/fr/zoetra.catalog" } },
        { "home without XDG_DATA_HOME", "", "/home/u", "", "", "",
          { "/home/u/.local/share/zoetra/catalogs/de/zoetra.catalog",
            "/home/u/.local/share/zoetra/catalogs/fr/zoetra.catalog" } },
        { "relative XDG_DATA_HOME", "data", "/home/u", "", "", "",
          { "/home/u/.local/share/zoetra/catalogs/de/zoetra.catalog",
            "/home/u/.local/share/zoetra/catalogs/fr/zoetra.catalog" } },
        { "relative HOME", "", "home", "", "/opt/z", "",
          { "/opt/z/catalogs/de/zoetra.catalog", "/opt/z/catalogs/fr/zoetra.catalog" } },
        { "no folders", "", "", "", "", "../share/zoetra/catalogs", {} },
    };
    for (const CandidateCase& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogEnvironment environment;
        environment.language = "de:fr";
        environment.xdgDataHome = c.xdgDataHome;
        environment.home = c.home;
        environment.installDir = c.installDir;
        environment.programDir = c.programDir;
        environment.installedFromProgram = c.installedFromProgram;
        std::vector<std::string> candidates;
        for (const auto& path : catalogCandidates(environment))
            candidates.push_back(path.string());
        EXPECT_EQ(candidates, c.expected);
    }
}

// Four folders in a temporary directory: the user's, the installation's
// beside the program's, the build tree's and the prefix's built in.
class CatalogSearch : public ::testing::Test {
protected:
    // Sets up the folders but no language, which each test chooses before it opens anything. HOME
    // is not needed, as the user's folder comes from an absolute XDG_DATA_HOME.
    CatalogSearch()
    {
        environment.xdgDataHome = (dir.path() / "data").string();
        environment.installDir = dir.path() / "built-for";
        environment.programDir = dir.path() / "prefix" / "bin";
        environment.installedFromProgram = "../share/zoetra/catalogs";
    }

    // This and the next three spell out where a catalogue must lie without asking
    // catalogCandidates, so a wrong path there cannot hide itself. They give a path and create
    // nothing.
    std::filesystem::path userFile(const std::string& language) const
    {
        return dir.path() / "data" / "zoetra" / "catalogs" / language / "zoetra.catalog";
    }
    std::filesystem::path installedFile(const std::string& language) const
    {
        return dir.path() / "prefix" / "share" / "zoetra" / "catalogs" / language / "zoetra.catalog";
    }
    std::filesystem::path programFile(const std::string& language) const
    {
        return environment.programDir / "catalogs" / language / "zoetra.catalog";
    }
    // The built-in folder already names the catalogues' own folder, so the language follows
    // directly, with no "catalogs" in between.
    std::filesystem::path builtForFile(const std::string& language) const
    {
        return environment.installDir / language / "zoetra.catalog";
    }

    // The audio text tells which file was opened, since each test writes a different one. "(none)"
    // means that no catalogue was opened, which differs from an opened one without the entry: that
    // would give the English text. The text is copied because the catalogue ends with this
    // function.
    std::string openedAudioText() const
    {
        auto catalog = openCatalog(environment);
        return catalog ? std::string(getString(catalog.get(), MSG_WITH_AUDIO)) : "(none)";
    }

    testing::TempDir dir;
    CatalogEnvironment environment;
};

TEST_F(CatalogSearch, FindsTheProgramFolder)
{
    environment.language = "de";
    writeText(programFile("de"), "6 = beim Programm");
    EXPECT_EQ(openedAudioText(), "beim Programm");
}

// Files are added from the last folder searched to the first and none is removed, so each step
// shows the new file winning over those already there.
TEST_F(CatalogSearch, UserFolderComesFirstThenInstalledThenBuiltInPrefix)
{
    environment.language = "de";
    writeText(builtForFile("de"), "6 = eingebaut");
    EXPECT_EQ(openedAudioText(), "eingebaut");
    writeText(programFile("de"), "6 = beim Programm");
    EXPECT_EQ(openedAudioText(), "beim Programm");
    writeText(installedFile("de"), "6 = installiert");
    EXPECT_EQ(openedAudioText(), "installiert");
    writeText(userFile("de"), "6 = eigener");
    EXPECT_EQ(openedAudioText(), "eigener");
}

// The German file lies in the first folder and the French one in a later folder, yet French wins:
// the folders are searched for one language before the next is tried.
TEST_F(CatalogSearch, FirstLanguageWinsOverFolderOrder)
{
    environment.language = "fr:de";
    writeText(userFile("de"), "6 = mit Ton");
    writeText(programFile("fr"), "6 = avec son");
    EXPECT_EQ(openedAudioText(), "avec son");
}

// The German file exists and could be read, but English before it ends the list, so no catalogue
// is opened.
TEST_F(CatalogSearch, EnglishFirstOpensNothing)
{
    environment.language = "en:de";
    writeText(userFile("de"), "6 = mit Ton");
    EXPECT_EQ(openedAudioText(), "(none)");
}

TEST_F(CatalogSearch, NothingFoundOpensNothing)
{
    environment.language = "de";
    writeText(userFile("fr"), "6 = avec son");
    EXPECT_EQ(openedAudioText(), "(none)");
}

// Two candidates that exist but cannot be used come before the good one: a file over the size
// limit by the length of its first line, and a folder bearing the catalogue's name. The first line
// of the large file is a valid entry, so reading just its beginning would show here as the wrong
// text.
TEST_F(CatalogSearch, UnreadableCandidatesArePassedOver)
{
    environment.language = "de";
    writeText(userFile("de"), "6 = zu groß\n" + std::string(CATALOG_MAX_BYTES, '#'));
    std::filesystem::create_directories(installedFile("de"));
    writeText(programFile("de"), "6 = beim Programm");
    EXPECT_EQ(openedAudioText(), "beim Programm");
}

TEST(CatalogLoad, SizeLimitAndFileKinds)
{
    testing::TempDir dir;
    const std::string head = "6 = mit Ton\n#";
    // The filler belongs to a comment line, so the file is exactly as large as allowed and still
    // holds one entry. The same text with one more byte must be refused.
    const std::string atLimit = head + std::string(CATALOG_MAX_BYTES - head.size(), 'x');
    writeText(dir.file("limit"), atLimit);
    writeText(dir.file("over"), atLimit + "x");
    std::filesystem::create_directories(dir.file("folder"));
    // Opening a FIFO for reading normally waits until someone writes, and nobody does here, so a
    // load that did not guard against it would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    writeText(dir.file("empty"), "");

    auto limit = Catalog::load(dir.file("limit"));
    ASSERT_TRUE(limit);
    EXPECT_EQ(limit->find(MSG_WITH_AUDIO), "mit Ton");
    EXPECT_FALSE(Catalog::load(dir.file("over")));
    EXPECT_FALSE(Catalog::load(dir.file("folder")));
    EXPECT_FALSE(Catalog::load(dir.file("fifo")));
    EXPECT_FALSE(Catalog::load(dir.file("missing")));
    // An empty file is a catalogue without entries and not a failure, so it loads and the English
    // text shows.
    auto empty = Catalog::load(dir.file("empty"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(getString(empty.get(), MSG_WITH_AUDIO), "with audio");
}


TEST(CatalogEnvironment, FromProcess)
{
    // The four language variables hold different values, so reading one in place of another cannot
    // go unnoticed.
    testing::ScopedEnv language("LANGUAGE", "fr:de");
    testing::ScopedEnv lcAll("LC_ALL", "it_IT");
    testing::ScopedEnv lcMessages("LC_MESSAGES", "es_ES");
    testing::ScopedEnv lang("LANG", "pt_PT");
    testing::ScopedEnv dataHome("XDG_DATA_HOME", "/xdg");
    testing::ScopedEnv home("HOME", "/home/u");
    const CatalogEnvironment environment = CatalogEnvironment::fromProcess();
    EXPECT_EQ(environment.language, "fr:de");
    EXPECT_EQ(environment.lcAll, "it_IT");
    EXPECT_EQ(environment.lcMessages, "es_ES");
    EXPECT_EQ(environment.lang, "pt_PT");
    EXPECT_EQ(environment.xdgDataHome, "/xdg");
    EXPECT_EQ(environment.home, "/home/u");
    // The folders from here on do not come from the variables set above. The built-in one depends
    // on the build, so its last name and its being absolute are checked rather than the whole
    // path.
    EXPECT_EQ(environment.installDir.filename(), "catalogs");
    EXPECT_TRUE(environment.installDir.is_absolute());
    EXPECT_EQ(environment.installedFromProgram, std::filesystem::path("../share/zoetra/catalogs"));
    // Compares the folders on disk and not their spelling, so a symbolic link on the way does no
    // harm. /proc/self/exe leads to the running test program.
    EXPECT_TRUE(std::filesystem::equivalent(environment.programDir,
                                            std::filesystem::canonical("/proc/self/exe").parent_path()));
}

// The German catalogue that ships: every line is an entry or a comment, and
// every id has a usable translation.
class ShippedGerman : public ::testing::Test {
protected:
    const std::filesystem::path path = std::filesystem::path(ZOETRA_SOURCE_CATALOGS) / "de" / "zoetra.catalog";
};

TEST_F(ShippedGerman, TranslatesEveryId)
{
    auto catalog = Catalog::load(path);
    ASSERT_TRUE(catalog) << path;
    for (int id : MSG_IDS) {
        SCOPED_TRACE(id);
        // Has to stop the test on a missing id, because the value is dereferenced below.
        ASSERT_TRUE(catalog->find(id));
        if (isFormatId(id)) {
            EXPECT_EQ(formatSignature(*catalog->find(id)), formatSignature(builtInString(id)));
        }
    }
    EXPECT_EQ(getString(catalog.get(), MSG_DESCRIPTION), "Abspieler für CDXL-Animationen.");
    EXPECT_EQ(getString(catalog.get(), MSG_LENGTH), "Länge %ld:%02ld");
    EXPECT_EQ(getString(catalog.get(), MSG_MENU_OPEN), "O\0Öffnen..."sv);
    EXPECT_EQ(splitMenuText(getString(catalog.get(), MSG_MENU_ABOUT)).key, "?");
    EXPECT_EQ(splitMenuText(getString(catalog.get(), MSG_MENU_INTERFACE_SETTINGS)).key, "");
}

// Parses each line by itself, because a whole file would load without a word about the lines it
// ignored.
TEST_F(ShippedGerman, HasNoIgnoredLines)
{
    std::ifstream file(path);
    ASSERT_TRUE(file) << path;
    std::string line;
    int entries = 0;
    while (std::getline(file, line)) {
        std::string_view content = line;
        // On a line of blanks nothing is found and the position is npos; min turns it into the
        // line's length, so that the line becomes empty and is skipped.
        content.remove_prefix(std::min(content.find_first_not_of(" \t"), content.size()));
        if (content.empty() || content.front() == '#')
            continue;
        SCOPED_TRACE(line);
        auto single = Catalog::parse(line);
        int found = 0;
        for (int id : MSG_IDS)
            found += single->find(id) ? 1 : 0;
        // None means that the parser refused the line or does not know its id.
        EXPECT_EQ(found, 1);
        ++entries;
    }
    // As many entries as ids; since the test above finds a text for each id, no id can be given
    // twice.
    EXPECT_EQ(entries, static_cast<int>(MSG_IDS.size()));
}

} // namespace
} // namespace zoetra
