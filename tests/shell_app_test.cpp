/*
 * Checks the program's window as a user meets it: menus, keys, buttons, the text line, the About
 * and Settings windows, the saved geometry and the file requester. Menu actions go in through
 * ShellApp::dispatch or a key press, and the effect is read from the window, the video area's data
 * or the stored settings. The menu bar is compared with the ACTIONS table and the catalogue it was
 * built from. ShellTest puts prepared answers in place of the modal requester; the real one is
 * driven from a timer. Tests that store settings remove their keys afterwards, as
 * programSettings() is shared between them.
 */
#include "gui/shell_app.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QAbstractProxyModel>
#include <QTest>
#include <QTimer>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <type_traits>

#include "gui/about_window.h"
#include "gui/main_window.h"
#include "gui/menu_bar.h"
#include "gui/settings_window.h"
#include "gui/video_area.h"
#include "tests/gui_test_support.h"
#include "tests/support/cdxl_writer.h"
#include "tests/support/temp_dir.h"
#include "texts/catalog.h"

namespace zoetra {
namespace {

using testing::runEventsUntil;

// Sets the language itself and reads from the folder that ZOETRA_SOURCE_CATALOGS names when the
// test is built.
std::unique_ptr<Catalog> germanCatalog()
{
    CatalogEnvironment german;
    german.language = "de";
    german.installDir = std::filesystem::path(ZOETRA_SOURCE_CATALOGS);
    return openCatalog(german);
}

// The length goes along because a string_view need not end in a NUL; a split menu text is a piece
// of a longer one.
QString fromText(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The label of a catalogue text as a menu shows it.
QString labelOf(const Catalog* catalog, int id)
{
    return fromText(splitMenuText(getString(catalog, id)).label);
}

// The menu bar's item that carries out the action of this id.
QAction* itemOf(QMenuBar& menuBar, std::uint32_t id)
{
    // Looks at the direct entries of each title only, so the result is null for an item within a
    // submenu as well as for an unknown id. Separators are passed over, as they carry no id.
    for (QAction* title : menuBar.actions()) {
        for (QAction* item : title->menu()->actions()) {
            if (!item->isSeparator() && item->data().toUInt() == id)
                return item;
        }
    }
    return nullptr;
}

QStringList shortcutsOf(const QAction& item)
{
    QStringList keys;
    for (const QKeySequence& key : item.shortcuts())
        keys << key.toString(QKeySequence::PortableText);
    // Portable text reads the same on every platform and in every language, so "Ctrl+D" can be
    // compared as it stands.
    return keys;
}

// The keys of an item whose text is text, the first shown in the menu:
// Ctrl and its key character, if it has one, then the row's other keys; the
// Ctrl key that the built-in text's character names gives way to the
// text's own.
QStringList keysFor(const Action& row, std::string_view text)
{
    // Example: for the text "D\0Datei laden" on a row whose built-in key is O, own is "D" and
    // gives Ctrl+D, and a Ctrl+O among the row's keys is passed over. A text without a key, such
    // as "Schluss", adds no Ctrl key and still drops the built-in one, which leaves the row's
    // other keys.
    QStringList keys;
    const std::string_view own = splitMenuText(text).key;
    if (!own.empty())
        keys << fromText(ACTION_COMMAND_KEY_PREFIX) + fromText(own).toUpper();
    const std::string_view builtIn = splitMenuText(builtInString(row.text)).key;
    const std::string named = std::string(ACTION_COMMAND_KEY_PREFIX) + std::string(builtIn);
    for (std::string_view key : keysOf(row)) {
        // With no built-in key there is nothing to give way, so all of the row's keys stay.
        if (builtIn.empty() || key != named)
            keys << fromText(key);
    }
    return keys;
}

// The menu bar against the rows: every row with a menu has one item, with
// its id as data, in its title's menu, in the rows' order, with the
// catalogue's label and keys, a tick where it asks for one and a bar above
// it where it asks for one below another item; the menus stand in the order
// of the rows' titles.
void expectMenusOfTheRows(QMenuBar& menuBar, const Catalog* catalog)
{
    // How often each row's item was met, by id. Looking up an id that was never met gives 0, which
    // the last loop relies on.
    std::map<std::uint32_t, int> shown;
    // The menu of the first row found under each title, in the order of the menu bar.
    std::vector<int> titles;
    for (QAction* title : menuBar.actions()) {
        SCOPED_TRACE(title->text().toStdString());
        // A submenu of rows stands for its items, in place, under their
        // submenu's title.
        QList<QAction*> entries;
        // The items that came out of a submenu, since the flattened list no longer tells them
        // apart.
        std::set<const QAction*> inSubmenu;
        for (QAction* entry : title->menu()->actions()) {
            const QList<QAction*> items = entry->menu() ? entry->menu()->actions() : QList<QAction*> {};
            // The first entry decides whether a submenu is made of rows. One that is empty, or
            // whose first entry has no row, stays in the list as a single entry.
            const Action* first = items.isEmpty() ? nullptr : findAction(items.constFirst()->data().toUInt());
            if (!first) {
                entries.append(entry);
                continue;
            }
            EXPECT_EQ(entry->text(), labelOf(catalog, first->submenu));
            // Once flattened, a bar at the end of a submenu would pass for the bar above the next
            // item outside it.
            EXPECT_FALSE(items.constLast()->isSeparator());
            entries.append(items);
            inSubmenu.insert(items.begin(), items.end());
        }
        // constFirst and constLast need a list that is not empty. A failed ASSERT leaves this
        // function only, not the test that called it.
        ASSERT_FALSE(entries.isEmpty());
        EXPECT_FALSE(entries.constFirst()->isSeparator());
        EXPECT_FALSE(entries.constLast()->isSeparator());
        const Action* previous = nullptr;
        // Set by a bar and cleared by the next row's item, so each item is judged by what stands
        // directly above it.
        bool barAbove = false;
        for (QAction* item : entries) {
            if (item->isSeparator()) {
                EXPECT_FALSE(barAbove) << "two bars";
                barAbove = true;
                continue;
            }
            // Open recent, the submenu of the files opened last, follows Open folder.
            if (item->menu() && item->text() == labelOf(catalog, MSG_MENU_OPEN_RECENT)) {
                // Leaves previous and barAbove as they are, so the next row is still compared with
                // the Open folder row.
                ASSERT_TRUE(previous);
                EXPECT_EQ(previous->effect, ActionEffect::OPEN_FOLDER);
                continue;
            }
            const Action* row = findAction(item->data().toUInt());
            ASSERT_TRUE(row) << item->text().toStdString();
            SCOPED_TRACE(item->text().toStdString());
            ++shown[row->id];
            if (previous) {
                // Both pointers lead into the table of rows, so the lower address is the earlier
                // row. Being strict, the comparison also fails when the same row comes twice in a
                // row.
                EXPECT_LT(previous, row);
                // Checked below another item only: the first item of a menu has no bar above it,
                // whatever its row's flag says.
                EXPECT_EQ(barAbove, (row->flags & ACTION_BAR_BEFORE) != 0);
            } else {
                titles.push_back(row->menu);
            }
            EXPECT_EQ(title->text(), labelOf(catalog, row->menu));
            EXPECT_EQ(item->text(), labelOf(catalog, row->text));
            EXPECT_EQ(shortcutsOf(*item), keysFor(*row, getString(catalog, row->text)));
            EXPECT_EQ(item->isCheckable(), (row->flags & (ACTION_TOGGLE | ACTION_RADIO)) != 0);
            EXPECT_EQ(item->actionGroup() != nullptr, (row->flags & ACTION_RADIO) != 0);
            EXPECT_EQ(inSubmenu.contains(item), row->submenu != ACTION_NO_MENU);
            previous = row;
            barAbove = false;
        }
    }
    // Neighbouring rows of one menu count as one title, and rows without a menu do not break the
    // run: menus A, A, none, A, B give A, B. Were the rows of a menu split by another menu's, its
    // title would come twice here and not match the menu bar.
    std::vector<int> rowTitles;
    for (const Action& row : ACTIONS) {
        // Exactly one item for a row with a menu and none for a row without, so both a missing and
        // a doubled item fail.
        EXPECT_EQ(shown[row.id], row.menu == ACTION_NO_MENU ? 0 : 1) << row.id;
        if (row.menu != ACTION_NO_MENU && (rowTitles.empty() || rowTitles.back() != row.menu))
            rowTitles.push_back(row.menu);
    }
    EXPECT_EQ(titles, rowTitles);
}

TEST(MenuBar, HoldsEveryRowWithAMenuOnceUnderItsTitle)
{
    const std::unique_ptr<Catalog> german = germanCatalog();
    ASSERT_TRUE(german);
    const struct {
        const char* name;
        const Catalog* catalog;
        QStringList titles;
        QString open;
        QString pauseTip;
    } cases[] = {
        { "built-in", nullptr, { "Zoetra", "Play", "View", "Settings" }, "Open...", "Pause" },
        { "German", german.get(), { "Zoetra", "Wiedergabe", "Ansicht", "Einstellungen" }, "Öffnen...",
          "Anhalten" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream errors;
        // A null catalogue stands for the built-in texts, so the same checks serve both cases.
        MainWindow window(c.catalog, errors);
        expectMenusOfTheRows(*window.menuBar(), c.catalog);
        QStringList titles;
        for (QAction* title : window.menuBar()->actions())
            titles << title->text();
        EXPECT_EQ(titles, c.titles);
        ASSERT_TRUE(itemOf(*window.menuBar(), MENU_OPEN));
        EXPECT_EQ(itemOf(*window.menuBar(), MENU_OPEN)->text(), c.open);
        EXPECT_EQ(window.pauseButton()->toolTip(), c.pauseTip);
    }
}

TEST(MenuBar, KeepsATranslationsOwnKeyAndAnItemWithoutOne)
{
    // The doubled backslash is for C++: the catalogue itself holds a backslash and a 0, its escape
    // for the NUL between key and label. Text 10 brings the key D of its own, while text 13 has
    // none, which leaves the Quit item with the row's plain Q.
    const std::unique_ptr<Catalog> catalog = Catalog::parse("10 = D\\0Datei laden\n13 = Schluss\n");
    QMenuBar menuBar;
    ShellApp shell(catalog.get(), nullptr, nullptr);
    buildMenuBar(menuBar, menuTable, catalog.get(), shell);
    const QAction* open = itemOf(menuBar, MENU_OPEN);
    const QAction* quit = itemOf(menuBar, MENU_QUIT);
    ASSERT_TRUE(open && quit);
    EXPECT_EQ(open->text(), QStringLiteral("Datei laden"));
    EXPECT_EQ(shortcutsOf(*open), QStringList { QStringLiteral("Ctrl+D") });
    EXPECT_EQ(quit->text(), QStringLiteral("Schluss"));
    EXPECT_EQ(shortcutsOf(*quit), QStringList { QStringLiteral("Q") });
}

struct MenuKeyCase {
    const char* name;
    std::string_view catalog;
    char32_t key; // the shortcut's key code, with Ctrl
};

TEST(MenuBar, TakesTheWholeFirstCharacterAsTheKey)
{
    // Characters of one to four bytes in UTF-8; the last also takes two units in UTF-16, so taking
    // a single byte or unit for the key would show. The lower case ö has to come out as the
    // capital, which is how Qt names the key.
    const MenuKeyCase cases[] = {
        { "ASCII", "10 = D\\0Datei laden", U'D' },
        { "two bytes", "10 = Ö\\0Öffnen...", U'Ö' },
        { "two bytes in lower case", "10 = ö\\0Öffnen...", U'Ö' },
        { "three bytes", "10 = Ж\\0Журнал", U'Ж' },
        { "four bytes", "10 = 𝄞\\0Noten", U'𝄞' },
    };
    for (const MenuKeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Catalog> catalog = Catalog::parse(c.catalog);
        QMenuBar menuBar;
        ShellApp shell(catalog.get(), nullptr, nullptr);
        buildMenuBar(menuBar, menuTable, catalog.get(), shell);
        // Text 10 belongs to the first item of the first menu, so the shortcut is found by its
        // place.
        const QKeySequence shortcut = menuBar.actions().constFirst()->menu()->actions().constFirst()->shortcut();
        ASSERT_EQ(shortcut.count(), 1);
        EXPECT_EQ(shortcut[0].keyboardModifiers(), Qt::ControlModifier);
        // Qt's code for a key that types a character is the Unicode code point of its capital, so
        // Ö is compared as U+00D6.
        EXPECT_EQ(static_cast<char32_t>(shortcut[0].key()), c.key);
    }
}

TEST(MenuBar, ANonAsciiKeyTriggersItsItem)
{
    const std::unique_ptr<Catalog> catalog = Catalog::parse("10 = Ö\\0Öffnen...\n");
    std::ostringstream errors;
    MainWindow window(catalog.get(), errors);
    int asked = 0;
    // Counts the request instead of opening a modal dialog, which would hold up the test; the
    // empty list means cancelled.
    window.shell()->setFileRequester([&](const std::optional<std::string>&) {
        ++asked;
        return std::vector<std::string>();
    });
    window.show();
    window.activateWindow();
    // Qt gives window shortcuts to the active window only, so a key sent earlier could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Odiaeresis, Qt::ControlModifier);
    EXPECT_EQ(asked, 1);
}

// What a tooltip shows: Qt takes a text that looks like markup as markup.
QString shownToolTip(const QString& tip)
{
    return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
}

TEST(MenuBar, ButtonTipsShowCatalogueTextsAsWritten)
{
    const std::unique_ptr<Catalog> catalog
        = Catalog::parse("24 = <b>Pause</b>\n25 = <img width=3000 height=2500 src=q>\n");
    std::ostringstream errors;
    MainWindow window(catalog.get(), errors);
    // Compared after Qt's own reading of markup: a tip set without care for it would come out as
    // "Pause" without its tags, and the image as no text at all.
    EXPECT_EQ(shownToolTip(window.pauseButton()->toolTip()), QStringLiteral("<b>Pause</b>"));
    EXPECT_EQ(shownToolTip(window.playButton()->toolTip()), QStringLiteral("<img width=3000 height=2500 src=q>"));
}

// Catalogue texts that would make a window huge if they sized it: markup,
// a word longer than any screen and a long text of short words.
std::unique_ptr<Catalog> outsizedCatalog()
{
    const std::string longWord(CATALOG_MAX_TEXT_BYTES, 'x');
    std::string shortWords;
    // Adds five bytes at a time while they fit, so fewer than five bytes of the limit stay unused.
    while (shortWords.size() + 5 <= CATALOG_MAX_TEXT_BYTES)
        shortWords += "word ";
    // Text 28 keeps its two %s, so that the version and the date still have to be filled in behind
    // the markup.
    return Catalog::parse("0 = " + longWord + "\n27 = <b>About</b>\n28 = <img width=3000 height=2500 src=q> %s (%s)\n"
                          "29 = " + shortWords + "\n31 = <b>Settings</b>\n32 = <img width=3000 height=2500 src=q>\n"
                          "33 = " + longWord + "\n");
}

// Whether window, once shown, keeps within the screen's available area, and
// every label in it shows its text as written.
::testing::AssertionResult fitsAndShowsPlainText(QWidget& window)
{
    window.show();
    // Lets the showing and the layout settle before sizes are read.
    QCoreApplication::processEvents();
    const QRect available = window.screen()->availableGeometry();
    // A window may be shown smaller than its content asks for, so the width it asks for as a
    // minimum is checked as well as the size it got.
    if (window.width() > available.width() || window.height() > available.height()
        || window.minimumSizeHint().width() > available.width())
        return ::testing::AssertionFailure() << "the window is " << window.width() << " x " << window.height()
                                             << ", at least " << window.minimumSizeHint().width() << " wide";
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        // A label's default is to guess from the text whether it is markup, so anything but plain
        // text is refused, whatever the label holds at the moment.
        if (label->textFormat() != Qt::PlainText)
            return ::testing::AssertionFailure() << "a label may show markup: " << label->text().left(40).toStdString();
        if (label->width() > window.width())
            return ::testing::AssertionFailure() << "a label is wider than its window";
    }
    return ::testing::AssertionSuccess();
}

TEST(TextsFromOutside, AboutWindowKeepsThemPlainAndWithinTheScreen)
{
    const std::unique_ptr<Catalog> catalog = outsizedCatalog();
    QWidget parent;
    // The window has both a parent and a unique_ptr. The pointer is declared after the parent and
    // deletes the window first, which takes it out of the parent's children, so it is not deleted
    // twice.
    std::unique_ptr<QWidget> about(makeAboutWindow(catalog.get(), &parent));
    EXPECT_TRUE(fitsAndShowsPlainText(*about));
    EXPECT_EQ(about->windowTitle(), QStringLiteral("<b>About</b>"));
    QStringList texts;
    for (const QLabel* label : about->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(
        QStringLiteral("<img width=3000 height=2500 src=q> " ZOETRA_VERSION " (" ZOETRA_RELEASE_DATE ")")));
}

TEST(TextsFromOutside, SettingsWindowKeepsThemPlainAndWithinTheScreen)
{
    const std::unique_ptr<Catalog> catalog = outsizedCatalog();
    QWidget parent;
    // On the stack with a parent, so it has to be declared after it: it then goes first, and the
    // parent does not try to delete it.
    SettingsWindow settings(catalog.get(), &parent);
    EXPECT_TRUE(fitsAndShowsPlainText(settings));
    QStringList texts;
    for (const QLabel* label : settings.findChildren<QLabel*>())
        texts << label->text();
    // The text as written, tags included, shows that the label was given it unchanged.
    EXPECT_TRUE(texts.contains(QStringLiteral("<img width=3000 height=2500 src=q>")));
}

// A catalogue in which every text is as long as a catalogue allows: the
// built-in text, keys and conversions and all, then filler up to the limit.
// A menu text's key stands before the escape of its NUL; no built-in text
// needs another escape.
std::unique_ptr<Catalog> everyTextAtTheLimit(std::string_view filler)
{
    std::string file;
    for (const CatalogText& entry : CATALOG_TEXTS) {
        const MenuText parts = splitMenuText(entry.builtIn);
        std::string text(parts.label);
        // The key and the NUL behind it count towards the limit: a key of one byte leaves the
        // label two bytes less than the limit.
        const std::size_t room = CATALOG_MAX_TEXT_BYTES - (parts.key.empty() ? 0 : parts.key.size() + 1);
        // Stops while at least one byte is still free, which resize then fills with x, so the text
        // reaches the limit exactly and does not end in the filler's blank.
        while (text.size() + filler.size() < room)
            text += filler;
        text.resize(room, 'x');
        // Two characters in the file, a backslash and a 0, which become one byte when the
        // catalogue is read; that is why room counts 1 for them.
        const std::string key = parts.key.empty() ? std::string() : std::string(parts.key) + "\\0";
        file += std::to_string(entry.id) + " = " + key + text + "\n";
    }
    return Catalog::parse(file);
}

// The tooltip that Qt shows for widget, as a window of its own.
QWidget* shownToolTip(QWidget& widget)
{
    // Shown by hand, as no mouse rests on the widget. The label Qt uses has no public type and is
    // found by its class name; one that is hidden already does not count. Null when no tip shows,
    // as with an empty text. The label belongs to Qt and must not be deleted.
    QToolTip::showText(widget.mapToGlobal(QPoint(1, 1)), widget.toolTip(), &widget);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->inherits("QTipLabel") && top->isVisible())
            return top;
    }
    return nullptr;
}

TEST(TextsFromOutside, WindowsWithEveryTextAtTheLimitKeepWithinTheScreen)
{
    const struct {
        const char* name;
        std::string_view filler;
    } cases[] = { { "one long word", "x" }, { "short words", "word " } };
    testing::TempDir dir;
    const std::string path = dir.file("small.cdxl");
    ASSERT_TRUE(testing::writeBytes(path, testing::serializeFile({ testing::paletteChunk(8, 4, 1, { 0, 0xFFF }) })));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Catalog> catalog = everyTextAtTheLimit(c.filler);
        // Guards the test itself: a text cut short or dropped on reading would make the sizes
        // checked below say nothing about the limit.
        for (const CatalogText& entry : CATALOG_TEXTS)
            ASSERT_EQ(getString(catalog.get(), entry.id).size(), CATALOG_MAX_TEXT_BYTES) << entry.id;
        std::ostringstream errors;
        MainWindow window(catalog.get(), errors);
        window.shell()->openFiles({ path });
        // With the file open the text line holds a description made from the catalogue's texts,
        // which is then part of what has to fit.
        ASSERT_TRUE(window.videoArea()->data().animation);
        EXPECT_TRUE(fitsAndShowsPlainText(window));
        const QRect available = window.screen()->availableGeometry();
        // The menus are never opened here, so the size each would ask for is compared instead of
        // one on the screen.
        for (QMenu* menu : window.menuBar()->findChildren<QMenu*>()) {
            EXPECT_LE(menu->sizeHint().width(), available.width()) << menu->title().left(40).toStdString();
        }
        for (QToolButton* button : { window.pauseButton(), window.playButton() }) {
            const QWidget* tip = shownToolTip(*button);
            ASSERT_TRUE(tip);
            EXPECT_LE(tip->width(), available.width());
            EXPECT_LE(tip->height(), available.height());
            // Hidden before the next button's turn, so that the search for a visible tip does not
            // find this one.
            QToolTip::hideText();
        }
        std::unique_ptr<QWidget> about(makeAboutWindow(catalog.get(), &window));
        EXPECT_TRUE(fitsAndShowsPlainText(*about));
        SettingsWindow settings(catalog.get(), &window);
        EXPECT_TRUE(fitsAndShowsPlainText(settings));
    }
}

// A main window whose requester answers from a list and notes where it was
// asked to start.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Answers within the dispatch that asks, without a dialog. The path is noted before the
        // answer is taken, so askedWith holds what was current when the request began. Once the
        // answers are used up, each further request counts as cancelled.
        window.shell()->setFileRequester([this](const std::optional<std::string>& currentPath) {
            askedWith.push_back(currentPath);
            std::vector<std::string> answer = answers.empty() ? std::vector<std::string>() : answers.front();
            if (!answers.empty())
                answers.erase(answers.begin());
            return answer;
        });
        window.show();
    }

    std::string animationFile(const std::string& name)
    {
        const std::string path = dir.file(name);
        // Two frames of 8 x 4 pixels in one bitplane, hence the two colours that the text line
        // names.
        const std::vector<testing::ChunkPlan> chunks = { testing::paletteChunk(8, 4, 1, { 0x000, 0xFFF }),
                                                         testing::paletteChunk(8, 4, 1, { 0x000, 0xF00 }) };
        // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
        EXPECT_TRUE(testing::writeBytes(path, testing::serializeFile(chunks)));
        return path;
    }

    bool playerRuns()
    {
        VideoAreaData& data = window.videoArea()->data();
        // The video area changes this pointer under the same lock, so it is not read without it.
        std::lock_guard lock(data.runningTaskLock);
        return data.runningTask != nullptr;
    }

    // Members go in reverse order: window is destroyed before the stream it writes to and before
    // the folder whose files it may still be playing.
    testing::TempDir dir;
    std::ostringstream errors;
    MainWindow window { nullptr, errors };
    std::vector<std::vector<std::string>> answers; // one list of files for each request
    std::vector<std::optional<std::string>> askedWith;
};

TEST_F(ShellTest, StartsWithTheProgramNameInTheTextLine)
{
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Zoetra"));
    EXPECT_EQ(window.infoText()->text(), QStringLiteral("Zoetra"));
    EXPECT_EQ(window.infoText()->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    EXPECT_FALSE(window.pauseButton()->icon().isNull());
    EXPECT_FALSE(window.playButton()->icon().isNull());
    EXPECT_EQ(window.pauseButton()->toolTip(), QStringLiteral("Pause"));
    EXPECT_EQ(window.playButton()->toolTip(), QStringLiteral("Play from the start"));
}

TEST_F(ShellTest, OpenRemembersTheChosenFileForTheNextRequester)
{
    const std::string first = animationFile("first.cdxl");
    const std::string second = animationFile("second.xl");
    // One answer for each of the four requests below: cancelled, the first file, cancelled, the
    // second file.
    answers = { {}, { first }, {}, { second } };

    // Cancelled: nothing changes.
    window.shell()->dispatch(MM_ShellApp_MenuAction, MENU_OPEN);
    EXPECT_FALSE(window.shell()->currentPath());
    EXPECT_EQ(window.infoText()->text(), QStringLiteral("Zoetra"));

    window.shell()->dispatch(MM_ShellApp_MenuAction, MENU_OPEN);
    EXPECT_EQ(window.shell()->currentPath(), first);
    EXPECT_TRUE(playerRuns());
    const QString description = window.infoText()->text();
    EXPECT_TRUE(description.startsWith(QStringLiteral("8 x 4 (2 colors)"))) << description.toStdString();

    // Cancelled while playing: the first file plays on.
    window.shell()->dispatch(MM_ShellApp_MenuAction, MENU_OPEN);
    EXPECT_EQ(window.shell()->currentPath(), first);
    EXPECT_TRUE(playerRuns());

    window.shell()->dispatch(MM_ShellApp_MenuAction, MENU_OPEN);
    EXPECT_EQ(window.shell()->currentPath(), second);

    // The path that was current as each request began. The second file is missing because it
    // becomes current only after the fourth request is answered.
    const std::vector<std::optional<std::string>> expected = { std::nullopt, std::nullopt, first, first };
    EXPECT_EQ(askedWith, expected);
}

TEST_F(ShellTest, ControlOOpensTheRequester)
{
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
    // No answer was prepared, so the request is cancelled and just its arrival counts.
    EXPECT_EQ(askedWith.size(), 1u);
}

// The window active again after a key that took it away: no other window
// over it, out of fullscreen, not minimised.
void bringBack(MainWindow& window)
{
    // Windows opened by the key before, such as About, would keep the focus and so the next key
    // press.
    for (QWidget* other : QApplication::topLevelWidgets()) {
        if (other != &window && other->isVisible())
            other->close();
    }
    window.setFullScreenMode(false);
    window.showNormal();
    window.activateWindow();
    // A failed ASSERT returns from this helper only; callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

// Each key of an item, pressed in the window, triggers that item and no
// other: no two items share a key, and none is lost to the window.
TEST_F(ShellTest, EachKeyOfAnItemTriggersItAlone)
{
    // Counts for each item; an item that was not triggered has no entry at all.
    std::map<QAction*, int> triggered;
    for (QAction* title : window.menuBar()->actions()) {
        for (QAction* item : title->menu()->actions())
            QObject::connect(item, &QAction::triggered, &window, [&triggered, item] { ++triggered[item]; });
    }
    for (const Action& row : ACTIONS) {
        QAction* item = itemOf(*window.menuBar(), row.id);
        // Rows without a menu have no item, and itemOf does not look into submenus, so neither
        // kind is pressed here.
        if (!item)
            continue;
        for (const QKeySequence& key : item->shortcuts()) {
            SCOPED_TRACE(key.toString(QKeySequence::PortableText).toStdString());
            ASSERT_NO_FATAL_FAILURE(bringBack(window));
            // Cleared after the window is back, so that nothing triggered on the way counts for
            // this key.
            triggered.clear();
            QTest::keyClick(&window, key[0].key(), key[0].keyboardModifiers());
            // The whole map is compared: a key that triggers nothing, another item as well, or its
            // own item twice fails alike.
            EXPECT_EQ(triggered, (std::map<QAction*, int> { { item, 1 } }));
        }
    }
    ASSERT_NO_FATAL_FAILURE(bringBack(window));
}

TEST_F(ShellTest, AFileThatDoesNotOpenStillBecomesTheCurrentPath)
{
    const std::string missing = dir.file("gone.cdxl");
    answers = { { missing } };
    window.shell()->dispatch(MM_ShellApp_MenuAction, MENU_OPEN);
    // The path is kept although nothing was opened, so the next requester starts from it.
    EXPECT_EQ(window.shell()->currentPath(), missing);
    EXPECT_EQ(window.infoText()->text().toStdString(), "Cannot open " + missing + ": No such file or directory");
}

TEST_F(ShellTest, TheTextLineShowsAnyPathAsWrittenAndNeverWidensTheWindow)
{
    struct PathCase {
        const char* name;
        std::string fileName;
        bool exists; // as a file that is no animation
        std::string text; // %s standing for the path
    };
    const PathCase cases[] = {
        // The slash makes it a file in a folder "<b>x<".
        { "bold markup", "<b>x</b>.cdxl", true, "%s is not a CDXL file" },
        { "an image of any size", "<img width=3000 height=2500 src=q>.cdxl", false,
          "Cannot open %s: No such file or directory" },
        { "a name longer than the window", std::string(200, 'n') + ".cdxl", false,
          "Cannot open %s: No such file or directory" },
    };
    // The folder for the first case, whose file in it is then called "b>.cdxl".
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("<b>x<")));
    ASSERT_TRUE(runEventsUntil([&] { return window.isVisible(); }));
    QCoreApplication::processEvents();
    // Taken while the line still holds the short program name, so that any growth caused by a
    // message shows against it.
    const QSize size = window.size();
    const QSize minimum = window.minimumSizeHint();
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.fileName);
        if (c.exists) {
            ASSERT_TRUE(testing::writeBytes(path, { 'h', 'e', 'l', 'l', 'o' }));
        }
        // Sent straight to the video area, as the requester has no part in what the line shows.
        window.videoArea()->dispatch({ MM_VideoArea_Load, 0, path });
        QCoreApplication::processEvents();
        std::string text = c.text;
        text.replace(text.find("%s"), 2, path);
        EXPECT_EQ(window.infoText()->text().toStdString(), text);
        EXPECT_EQ(window.infoText()->textFormat(), Qt::PlainText);
        EXPECT_EQ(window.size(), size);
        EXPECT_EQ(window.minimumSizeHint(), minimum);
        // Less than two lines of text high, so the message has not been wrapped, however long the
        // path is.
        EXPECT_LT(window.infoText()->sizeHint().height(), window.infoText()->fontMetrics().height() * 2);
        // What does not fit is cut in the middle: both ends stay in sight.
        const QString shown = window.infoText()->shownText();
        EXPECT_LE(window.infoText()->fontMetrics().horizontalAdvance(shown), window.infoText()->contentsRect().width());
        if (shown != window.infoText()->text()) {
            // U+2026 is the single character for an ellipsis, which marks the cut.
            EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
            // Four characters are enough to show that the start is kept, and are few enough to
            // stand before the cut.
            EXPECT_TRUE(shown.startsWith(window.infoText()->text().left(4))) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith(QStringLiteral("directory")) || shown.endsWith(QStringLiteral("file")))
                << shown.toStdString();
        }
    }
}

TEST_F(ShellTest, TheTextLineShowsLineBreaksInAPathAsSpaces)
{
    const std::string path = dir.file("two\nlines.cdxl");
    window.videoArea()->dispatch({ MM_VideoArea_Load, 0, path });
    // Wide enough that nothing is cut, so the whole line can be compared. No such file exists; the
    // error message brings the path into the line.
    window.infoText()->resize(4000, window.infoText()->height());
    EXPECT_EQ(window.infoText()->shownText().toStdString(),
              "Cannot open " + dir.file("two lines.cdxl") + ": No such file or directory");
    EXPECT_LT(window.infoText()->sizeHint().height(), window.infoText()->fontMetrics().height() * 2);
}

TEST_F(ShellTest, AboutTwiceShowsOneWindow)
{
    window.shell()->dispatch(MM_ShellApp_MenuAction, MENU_ABOUT);
    QWidget* about = window.shell()->aboutWindow();
    ASSERT_TRUE(about);
    EXPECT_TRUE(about->isVisible());
    about->close();
    window.shell()->dispatch(MM_ShellApp_MenuAction, MENU_ABOUT);
    // The same pointer after a close: closing hides the window without deleting it, and the second
    // request shows it again.
    EXPECT_EQ(window.shell()->aboutWindow(), about);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(window.findChildren<QDialog*>().size(), 1);
    EXPECT_EQ(about->windowTitle(), QStringLiteral("About Zoetra"));

    // It names the version and the licence, whose text comes along.
    QStringList texts;
    for (const QLabel* label : about->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Version " ZOETRA_VERSION " (" ZOETRA_RELEASE_DATE ")")))
        << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Player for CDXL animations.")));
    const auto* licence = about->findChild<QWidget*>(QStringLiteral("licence"));
    ASSERT_TRUE(licence);
    // Read as a property by name, so the test does not depend on which class of text widget holds
    // the licence.
    EXPECT_TRUE(licence->property("plainText").toString().startsWith(QStringLiteral("MIT License")));
}

TEST_F(ShellTest, QuitIsQueuedAndEndsWithZero)
{
    bool delivered = false;
    // Runs once exec has started the loop. delivered is set only after dispatch has returned,
    // which shows that quitting did not cut the handling short.
    QTimer::singleShot(0, [&] {
        window.shell()->dispatch(MM_ShellApp_MenuAction, MENU_QUIT);
        // Still inside the menu's handling: nothing has ended yet.
        delivered = true;
    });
    // Ends the loop if Quit does not; the 99 then fails the check for 0, where the test would
    // otherwise hang.
    QTimer::singleShot(5000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(delivered);
}

TEST_F(ShellTest, TheCloseGadgetEndsWithZero)
{
    // Closing the last window ends the application with 0; nothing here calls quit itself.
    QTimer::singleShot(0, &window, [&] { window.close(); });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0);
}

TEST_F(ShellTest, HideMinimisesTheWindow)
{
    window.shell()->dispatch(MM_ShellApp_MenuAction, MENU_HIDE);
    EXPECT_TRUE(window.windowState() & Qt::WindowMinimized);
}

// A method reaches only its own receiver: the shell's and the video area's
// share their values, and a plain number is neither.
static_assert(std::is_invocable_v<decltype(&ShellApp::dispatch), ShellApp&, ShellAppMethod, std::uint32_t>);
static_assert(!std::is_invocable_v<decltype(&ShellApp::dispatch), ShellApp&, VideoAreaMethod, std::uint32_t>);
static_assert(!std::is_invocable_v<decltype(&ShellApp::dispatch), ShellApp&, std::uint32_t, std::uint32_t>);
static_assert(std::is_constructible_v<VideoAreaMessage, VideoAreaMethod>);
static_assert(!std::is_constructible_v<VideoAreaMessage, ShellAppMethod>);
static_assert(!std::is_constructible_v<VideoAreaMessage, std::uint32_t>);

TEST_F(ShellTest, UnknownMethodsAndMenuDataDoNothing)
{
    EXPECT_EQ(window.shell()->dispatch(MM_ShellApp_MenuAction, 0), 0u);
    EXPECT_EQ(window.shell()->dispatch(MM_ShellApp_MenuAction, 1000), 0u);
    // The menu data is good this time, so only the unknown method can be the reason that nothing
    // opens.
    EXPECT_EQ(window.shell()->dispatch(static_cast<ShellAppMethod>(0xFECEF002), MENU_OPEN), 0u);
    EXPECT_TRUE(askedWith.empty());
    EXPECT_FALSE(window.shell()->aboutWindow());
    EXPECT_FALSE(window.shell()->settingsWindow());
}

TEST_F(ShellTest, ButtonsReachThePlayer)
{
    answers = { { animationFile("buttons.cdxl") } };
    window.shell()->dispatch(MM_ShellApp_MenuAction, MENU_OPEN);
    VideoAreaData& data = window.videoArea()->data();
    // Waits for each change of playing with events running. The same button goes both ways: the
    // first click takes playing from 1 to 0, the second back to 1.
    ASSERT_TRUE(runEventsUntil([&] { return data.playing == 1; }));
    window.pauseButton()->click();
    EXPECT_TRUE(runEventsUntil([&] { return data.playing == 0; }));
    window.pauseButton()->click();
    EXPECT_TRUE(runEventsUntil([&] { return data.playing == 1; }));
}

TEST_F(ShellTest, SettingsApplyAtOnceAndAreRemembered)
{
    // Choices stored earlier would otherwise decide what the window starts with.
    programSettings().remove(SETTINGS_STYLE_KEY);
    programSettings().remove(SETTINGS_COLOURS_KEY);
    window.shell()->dispatch(MM_ShellApp_MenuAction, MENU_MUISETTINGS);
    auto* settings = qobject_cast<SettingsWindow*>(window.shell()->settingsWindow());
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->isVisible());
    window.shell()->dispatch(MM_ShellApp_MenuAction, MENU_MUISETTINGS);
    EXPECT_EQ(window.shell()->settingsWindow(), settings);

    // Found by the stored value and not by the label, which depends on the language. Setting the
    // index is all it takes: the choice applies and is stored without a button to confirm it.
    settings->colourChoice()->setCurrentIndex(settings->colourChoice()->findData(QStringLiteral("dark")));
    // Lightness runs from 0 to 255; below 100 counts as dark here and above 150 as light, with a
    // gap so that neither passes for the other.
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 100);
    EXPECT_EQ(programSettings().value(SETTINGS_COLOURS_KEY).toString(), QStringLiteral("dark"));

    const int fusion = settings->styleChoice()->findText(QStringLiteral("Fusion"), Qt::MatchFixedString);
    // findText gives -1 when the style is not offered, and that index would choose nothing.
    ASSERT_GE(fusion, 0);
    settings->styleChoice()->setCurrentIndex(fusion);
    EXPECT_EQ(QApplication::style()->name().compare(QStringLiteral("fusion"), Qt::CaseInsensitive), 0);
    EXPECT_EQ(programSettings().value(SETTINGS_STYLE_KEY).toString().toLower(), QStringLiteral("fusion"));

    // The next start applies what was chosen.
    QApplication::setPalette(QApplication::style()->standardPalette());
    applyInterfaceSettings();
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 100);

    settings->colourChoice()->setCurrentIndex(settings->colourChoice()->findData(QStringLiteral("light")));
    EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), 150);
    EXPECT_EQ(programSettings().value(SETTINGS_COLOURS_KEY).toString(), QStringLiteral("light"));
    programSettings().remove(SETTINGS_STYLE_KEY);
    programSettings().remove(SETTINGS_COLOURS_KEY);
}

TEST_F(ShellTest, GeometryComesBackUnderTheWindowKey)
{
    EXPECT_EQ(windowGeometryKey(), QStringLiteral("window/geometry"));
    window.setGeometry(40, 50, 500, 400);
    programSettings().setValue(windowGeometryKey(), window.saveGeometry());
    // A second window, so that the size can only come from the stored geometry.
    MainWindow again(nullptr, errors);
    again.restoreWindowGeometry();
    EXPECT_EQ(again.geometry().size(), QSize(500, 400));
    programSettings().remove(windowGeometryKey());
}

struct SavedGeometryCase {
    const char* name;
    QRect saved; // relative to the available area's top left corner
    // Whether the window has to keep its default size because the saved one does not fit the
    // screen. Otherwise the saved size is kept, and the window is moved into view if need be.
    bool defaultSize;
};

TEST_F(ShellTest, SavedGeometryIsKeptWithinTheAvailableScreen)
{
    ASSERT_TRUE(runEventsUntil([&] { return window.isVisible(); }));
    const QSize defaultSize = window.size();
    const QRect available = window.screen()->availableGeometry();
    // The last two rows are one pixel over the limit in one direction each. The window that is
    // partly off starts 100 pixels before the right and lower edges, so it reaches 350 pixels
    // beyond the one and 150 beyond the other.
    const SavedGeometryCase cases[] = {
        { "fits", QRect(40, 50, 450, 250), false },
        { "off to the right and below", QRect(available.width() + 5000, available.height() + 4000, 450, 250), false },
        { "off to the left and above", QRect(-5000, -4000, 450, 250), false },
        { "partly off", QRect(available.width() - 100, available.height() - 100, 450, 250), false },
        { "much larger than the screen", QRect(0, 0, 30000, 8000), true },
        { "one pixel too wide", QRect(0, 0, available.width() + 1, 250), true },
        { "one pixel too high", QRect(0, 0, 450, available.height() + 1), true },
    };
    for (const SavedGeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // A window of its own that is never shown and goes at the end of the block, so nothing
            // but the stored bytes reaches the next window.
            MainWindow saving(nullptr, errors);
            saving.setGeometry(c.saved.translated(available.topLeft()));
            programSettings().setValue(windowGeometryKey(), saving.saveGeometry());
        }
        MainWindow again(nullptr, errors);
        again.restoreWindowGeometry();
        again.show();
        ASSERT_TRUE(runEventsUntil([&] { return again.isVisible(); }));
        EXPECT_EQ(again.size(), c.defaultSize ? defaultSize : c.saved.size());
        EXPECT_TRUE(available.contains(again.geometry())) << again.geometry().x() << "," << again.geometry().y();
        // The exact position is expected only where the saved rectangle lay wholly within the
        // screen; the others had to move or to give up their size.
        if (available.contains(c.saved.translated(available.topLeft()))) {
            EXPECT_EQ(again.geometry(), c.saved.translated(available.topLeft()));
        }
    }
    programSettings().remove(windowGeometryKey());
}

// Runs check on the requester that call opens, then accepts it with the file
// names given (several in quotes, as the requester's name field takes them),
// or cancels it when that is empty. The dialog is polled for because it is
// modal: it runs its own loop inside call.
std::vector<std::string> answerRequester(const FileRequester& requester,
                                           const std::optional<std::string>& currentPath,
                                           const std::function<void(QFileDialog&)>& check, const QString& answer)
{
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    bool checked = false;
    // Holds references to this function's variables, which works because poll is one of them and
    // stops when the function returns.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // The dialog is not up yet; the next tick looks again.
        if (!dialog)
            return;
        // The timer fires repeatedly while the dialog is open, but check must see it once, before
        // a name is typed.
        if (!checked) {
            check(*dialog);
            checked = true;
        }
        // Without this a name that the dialog never takes would leave its loop running for ever;
        // the rejection lets the call return after the failure is noted.
        if (waited.hasExpired(5000)) {
            ADD_FAILURE() << "the requester did not take " << answer.toStdString();
            dialog->reject();
            return;
        }
        if (answer.isEmpty()) {
            dialog->reject();
            return;
        }
        // Typed, as selectFile leaves the name field alone while it has the
        // focus; accepted once the dialog holds it, retrying until then.
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(answer);
        // selectedFiles gives full paths, while the name field was given bare names.
        QStringList names;
        for (const QString& file : dialog->selectedFiles())
            names << QFileInfo(file).fileName();
        // Puts the names together the way they were typed: one stands bare, several are quoted, as
        // in "c.Cdxl" "B.XL". With no names this would give a pair of quotes, hence the check for
        // an empty list below.
        const QString typed = names.size() == 1 ? names.constFirst()
                                                : QStringLiteral("\"") + names.join(QStringLiteral("\" \"")) + '"';
        if (!names.isEmpty() && typed == answer)
            QMetaObject::invokeMethod(dialog, "accept");
    });
    // Started before the requester is called, since that call returns only when the dialog has
    // closed.
    poll.start(10);
    return requester(currentPath);
}

class FileRequesterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Three names that the filter has to take, in different cases, and two that it must not:
        // the .info file has .cdxl within its name but not at the end.
        for (const char* name : { "a.cdxl", "B.XL", "c.Cdxl", "a.cdxl.info", "notes.txt" })
            ASSERT_TRUE(testing::writeBytes(dir.file(name), { 0 }));
    }

    testing::TempDir dir;
    QWidget parent;
};

TEST_F(FileRequesterTest, FirstOneFiltersCdxlFilesAndCanBeCancelled)
{
    const auto result = answerRequester(
        dialogFileRequester(&parent, nullptr), std::nullopt,
        [](QFileDialog& dialog) {
            EXPECT_EQ(dialog.nameFilters(), QStringList({ QStringLiteral("CDXL animations (*.cdxl *.xl)"),
                                                          QStringLiteral("All files (*)") }));
            EXPECT_EQ(dialog.selectedNameFilter(), QStringLiteral("CDXL animations (*.cdxl *.xl)"));
        },
        {});
    EXPECT_TRUE(result.empty());
}

TEST_F(FileRequesterTest, StartsInTheLastDrawerWithTheLastFileSelected)
{
    const std::string last = dir.file("a.cdxl");
    const auto result = answerRequester(
        dialogFileRequester(&parent, nullptr), last,
        [&](QFileDialog& dialog) {
            EXPECT_EQ(std::filesystem::path(dialog.directory().absolutePath().toStdString()), dir.path());
            ASSERT_EQ(dialog.selectedFiles().size(), 1);
            EXPECT_EQ(dialog.selectedFiles().constFirst().toStdString(), last);
        },
        QStringLiteral("B.XL"));
    EXPECT_EQ(result, std::vector<std::string> { dir.file("B.XL") });
}

TEST_F(FileRequesterTest, TakesSeveralFilesInTheirOrder)
{
    const auto result = answerRequester(
        dialogFileRequester(&parent, nullptr), dir.file("a.cdxl"),
        [](QFileDialog& dialog) { EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFiles); },
        QStringLiteral("\"c.Cdxl\" \"B.XL\""));
    // The order of typing: sorted by name, B.XL would come first.
    EXPECT_EQ(result, (std::vector<std::string> { dir.file("c.Cdxl"), dir.file("B.XL") }));
}

TEST_F(FileRequesterTest, ListsCdxlNamesInAnyCaseAndNoIconFiles)
{
    QFileDialog dialog(&parent);
    setUpFileRequester(dialog, nullptr, dir.file("a.cdxl"));
    dialog.show();
    auto* model = dialog.findChild<QFileSystemModel*>();
    ASSERT_TRUE(model);
    QAbstractProxyModel* shown = dialog.proxyModel();
    ASSERT_TRUE(shown);
    QStringList names;
    // The file system model reads the folder in the background, so the rows arrive while events
    // run. The list is built anew on each try, and the names seen last are printed if the wait
    // fails.
    EXPECT_TRUE(runEventsUntil([&] {
        // Counted in the proxy model, which holds what the dialog shows; the folder's index is
        // looked up again each time, as an index may not be kept while a model changes.
        const QModelIndex root = shown->mapFromSource(model->index(QString::fromStdString(dir.path().string())));
        names.clear();
        for (int row = 0; row < shown->rowCount(root); ++row)
            names << shown->index(row, 0, root).data().toString();
        // Sorted by character code, which puts the capital B before the small letters.
        names.sort();
        return names.size() == 3;
    })) << names.join(' ').toStdString();
    EXPECT_EQ(names, QStringList({ QStringLiteral("B.XL"), QStringLiteral("a.cdxl"), QStringLiteral("c.Cdxl") }));
    dialog.reject();
}

TEST_F(FileRequesterTest, TakesTheGermanFilterNames)
{
    const std::unique_ptr<Catalog> catalog = germanCatalog();
    QFileDialog dialog(&parent);
    setUpFileRequester(dialog, catalog.get(), std::nullopt);
    EXPECT_EQ(dialog.nameFilters(), QStringList({ QStringLiteral("CDXL-Animationen (*.cdxl *.xl)"),
                                                  QStringLiteral("Alle Dateien (*)") }));
}

} // namespace
} // namespace zoetra
