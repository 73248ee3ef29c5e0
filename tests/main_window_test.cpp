// The main window as a user drives it: keys, menus, the file list, drops,
// fullscreen, sizes, volume and the title, on Qt's offscreen platform.
#include "gui/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QTest>
#include <QTranslator>
#include <QUrl>
#include <QWindow>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>

#include "gui/menu_bar.h"
#include "gui/settings_window.h"
#include "gui/shell_app.h"
#include "gui/start_up.h"
#include "gui/video_area.h"
#include "tests/gui_test_support.h"
#include "tests/png_reading.h"
#include "tests/support/cdxl_writer.h"
#include "tests/support/temp_dir.h"
#include "texts/actions.h"

namespace zoetra {
namespace {

using testing::ChunkPlan;
using testing::paletteChunk;
using testing::runEventsUntil;
using testing::withRates;
using testing::withResolution;

// Run before and after each test of the fixture, since settings outlive a window and would reach
// the next test in this process. A choice that the window starts to remember needs its key in this
// list, or one test's value becomes another's starting state.
void clearRememberedChoices()
{
    QSettings settings = programSettings();
    for (const char* key : { SETTINGS_VOLUME_KEY, SETTINGS_MUTE_KEY, SETTINGS_LOOP_KEY, SETTINGS_REPEAT_LIST_KEY,
                             SETTINGS_ASPECT_KEY, SETTINGS_SMOOTH_KEY, SETTINGS_SCALE_KEY, SETTINGS_STYLE_KEY, SETTINGS_COLOURS_KEY })
        settings.remove(key);
    settings.remove(windowGeometryKey());
}

// Twenty chunks of a second each, chunk i all in the 12-bit colour i + 1.
std::vector<ChunkPlan> countingChunks()
{
    std::vector<ChunkPlan> chunks;
    // Pen 1 fills all 8 x 4 = 32 pixels. Its colours run from 0x001 to 0x014; 0x000 is left out so
    // that a black picture reads back as -1 in chunkOnScreen() and is not taken for chunk 0.
    for (std::uint16_t i = 0; i < 20; ++i)
        chunks.push_back(withRates(
            paletteChunk(8, 4, 1, { 0x000, static_cast<std::uint16_t>(i + 1) }, std::vector<std::uint8_t>(32, 1)), 0,
            1));
    return chunks;
}

// The chunk whose picture the frame on screen holds, by its colour.
int chunkOnScreen(VideoArea& area)
{
    // Without a frame the answer is -1, which no chunk has, so a wait for a certain chunk simply
    // goes on.
    const std::optional<ShownFrame> frame = area.copyShownFrame();
    if (!frame)
        return -1;
    const std::uint32_t pixel = frame->pixels[0];
    // A 4-bit component fills both halves of its byte, so the low half gives it back. Chunk 15 has
    // colour 0x010 and is shown as 0x001100: green's low half is 1, which makes 0x010 = 16 again,
    // and 16 - 1 = 15. One pixel is enough because a counting chunk has a single colour.
    const int colour = static_cast<int>(((pixel >> 16 & 0xF) << 8) | ((pixel >> 8 & 0xF) << 4) | (pixel & 0xF));
    return colour - 1;
}

// Gives each test a fresh window over cleared settings, with a temporary folder for its files and
// saved pictures. A test may call makeWindow() again to see what a restarted program would
// remember; the folder and the settings stay as they are then.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearRememberedChoices();
        makeWindow();
    }

    void TearDown() override
    {
        // The window goes before the settings are cleared, so that whatever it may still store on
        // its way out is removed too.
        window.reset();
        clearRememberedChoices();
        // The palette belongs to the application and not to the window, so the dark colours that
        // one test applies would otherwise stay for the tests after it.
        QApplication::setPalette(QApplication::style()->standardPalette());
    }

    // A window as the program starts one, with the remembered choices there are.
    void makeWindow()
    {
        // The old window is destroyed before the new one is built. Assigning over it alone would
        // build the new one first: two windows would exist for a moment, and the new one could not
        // read anything that the old one stores as it closes.
        window.reset();
        window = std::make_unique<MainWindow>(nullptr, errors);
        // A short wait keeps the tests that pass over a broken file quick. A test that needs the
        // failed state to last sets a long one itself.
        window->shell()->setFailureWait(10);
        // Saved frames land in the test's own folder and not among the user's pictures.
        window->shell()->setPicturesFolder(QString::fromStdString(dir.file("pictures")));
        window->show();
    }

    // Writes the chunks as a file in the test's folder and returns its full path. The write is
    // checked with EXPECT because ASSERT cannot be used in a function that returns a value; after
    // a failed write the path is still returned and the test goes on.
    std::string file(const std::string& name, const std::vector<ChunkPlan>& chunks)
    {
        const std::string path = dir.file(name);
        EXPECT_TRUE(testing::writeBytes(path, testing::serializeFile(chunks)));
        return path;
    }

    // Two silent chunks of 8 x 4 pixels.
    std::string animation(const std::string& name)
    {
        return file(name, { paletteChunk(8, 4, 1, { 0x000, 0xFFF }), paletteChunk(8, 4, 1, { 0x000, 0xF00 }) });
    }

    // Three bytes, too few to be an animation: the file exists and can be read, so it fails for
    // its content, unlike a path that was never written.
    std::string notAnimation(const std::string& name)
    {
        const std::string path = dir.file(name);
        EXPECT_TRUE(testing::writeBytes(path, { 1, 2, 3 }));
        return path;
    }

    // Finds a menu item by the action number it carries as data. Only the items directly in a
    // top-level menu are searched, not those of submenus, and each entry of the menu bar must have
    // a menu. The result is null when no item carries the number; the callers use it unchecked, so
    // a missing item ends the test program.
    QAction* menuAction(std::uint32_t userData)
    {
        for (QAction* title : window->menuBar()->actions()) {
            for (QAction* item : title->menu()->actions()) {
                if (!item->isSeparator() && item->data().toUInt() == userData)
                    return item;
            }
        }
        return nullptr;
    }

    // Goes straight to the shell and passes the menu item by. Where a test then looks at an item's
    // tick, it thereby sees that the shell updates the menu, and not that Qt ticked an item
    // because it was clicked.
    void act(std::uint32_t userData) { window->shell()->dispatch(MM_ShellApp_MenuAction, userData); }

    // A file that failed leaves no animation behind, so this also tells a failed open from a good
    // one.
    bool opened() { return window->videoArea()->data().animation != nullptr; }

    // The counting file playing from chunk 0 in the active window.
    void playCountingFile()
    {
        // The ASSERTs below return from this helper only. Callers therefore wrap it in
        // ASSERT_NO_FATAL_FAILURE, without which they would go on with a window that is not ready.
        window->shell()->openFiles({ file("counting.cdxl", countingChunks()) });
        window->activateWindow();
        // Qt matches shortcuts only in the active window, so key presses sent before this holds
        // could go unanswered.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        VideoArea& area = *window->videoArea();
        ASSERT_TRUE(runEventsUntil([&] { return area.data().playing == 1 && chunkOnScreen(area) == 0; }));
    }

    // The folder and the stream are declared before the window, so they are destroyed after it.
    // The window is given the stream when it is built, and its files lie in the folder.
    testing::TempDir dir;
    std::ostringstream errors;
    std::unique_ptr<MainWindow> window;
};

// Asks the key table directly, with no window. Shift makes no difference to a key's action, while
// Ctrl and Alt do: Ctrl+2 sets a size but 2 alone does nothing, and P pauses but Ctrl+P does
// nothing. An action of 0 means that the key has none.
TEST(WindowKeys, KeysNoShortcutTookStillFindTheirAction)
{
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        std::uint32_t action;
    } cases[] = {
        { "P", Qt::Key_P, Qt::NoModifier, MENU_PAUSE },
        { "Shift+P is P", Qt::Key_P, Qt::ShiftModifier, MENU_PAUSE },
        { "Shift+Space", Qt::Key_Space, Qt::ShiftModifier, MENU_PAUSE },
        { "> as a layout gives it, with Shift", Qt::Key_Greater, Qt::ShiftModifier, MENU_NEXT_FILE },
        { "<", Qt::Key_Less, Qt::NoModifier, MENU_PREVIOUS_FILE },
        { "keypad *", Qt::Key_Asterisk, Qt::KeypadModifier, MENU_VOLUME_UP },
        { "keypad /", Qt::Key_Slash, Qt::KeypadModifier, MENU_VOLUME_DOWN },
        { "keypad 0", Qt::Key_0, Qt::KeypadModifier, MENU_VOLUME_UP },
        { "Shift+F", Qt::Key_F, Qt::ShiftModifier, MENU_FULLSCREEN },
        { "Esc", Qt::Key_Escape, Qt::NoModifier, MENU_LEAVE_FULLSCREEN },
        { "Ctrl+2", Qt::Key_2, Qt::ControlModifier, MENU_SIZE_2 },
        { "Ctrl+Shift+3", Qt::Key_3, Qt::ControlModifier | Qt::ShiftModifier, MENU_SIZE_3 },
        { "Q quits", Qt::Key_Q, Qt::ShiftModifier, MENU_QUIT },
        { "2 alone is nothing", Qt::Key_2, Qt::NoModifier, 0 },
        { "Ctrl+P is nothing", Qt::Key_P, Qt::ControlModifier, 0 },
        { "Alt+Right is nothing", Qt::Key_Right, Qt::AltModifier, 0 },
        { "X is nothing", Qt::Key_X, Qt::NoModifier, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(actionForKey(c.key, c.modifiers), c.action);
    }
}

TEST(WindowTitle, NamesTheFileNotItsPath)
{
    // With no file there is only the program's name; with one, the last part of its path comes
    // first.
    EXPECT_EQ(windowTitleFor(std::nullopt), QStringLiteral("Zoetra"));
    EXPECT_EQ(windowTitleFor("/some/where/anim.cdxl"), QStringLiteral("anim.cdxl - Zoetra"));
    EXPECT_EQ(windowTitleFor("anim.xl"), QStringLiteral("anim.xl - Zoetra"));
    EXPECT_EQ(windowTitleFor("/x/Über.cdxl"), QStringLiteral("Über.cdxl - Zoetra"));

    // What the desktop is given keeps a name that looks like the
    // placeholder for unsaved changes.
    std::ostringstream errors;
    MainWindow window(nullptr, errors);
    // Qt reads "[*]" in a window title as the place of its mark for unsaved changes and takes it
    // out of what is shown. windowTitle() would return the text as it was set, so the check has to
    // look at the native window's title.
    window.setWindowTitle(windowTitleFor("/x/a[*]b.cdxl"));
    window.show();
    // The native window exists only once the widget has been shown, so show() must come before
    // this.
    ASSERT_TRUE(window.windowHandle());
    EXPECT_EQ(window.windowHandle()->title(), QStringLiteral("a[*]b.cdxl - Zoetra"));
}

TEST(QtTranslation, FollowsTheUsersLanguage)
{
    QTranslator translator;
    CatalogEnvironment environment;
    // A list of languages in order of preference. Nothing is to be found for "xx", so the German
    // texts show that the search goes on to the next entry.
    environment.language = "xx:de";
    ASSERT_TRUE(installQtTranslation(translator, environment));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Suchen in:"));
    // Translators are installed for the whole application. Left in place, this one would still
    // answer in German in the second half, where English is expected.
    QCoreApplication::removeTranslator(&translator);

    QTranslator english;
    // The two settings disagree on purpose: language has to win over lang. English is what Qt's
    // texts are written in, so no translation is installed and the source text comes back
    // unchanged.
    environment.language = "en";
    environment.lang = "de_DE.UTF-8";
    EXPECT_FALSE(installQtTranslation(english, environment));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
}

// Gain is a fraction of 0x10000 = 65536, rounded down: 95 % is 65536 * 95 / 100 = 62259.2, so
// 62259, and 5 % is 3276.8, so 3276. Percentages outside 0 to 100 count as the nearer end, and
// muting gives 0 at any volume in the table.
TEST(VolumeGain, FullGainOnlyAtAHundredPercent)
{
    struct Case {
        int percent;
        bool muted;
        std::int32_t gain;
    } cases[] = {
        { 100, false, 0x10000 }, { 50, false, 0x8000 }, { 95, false, 62259 }, { 5, false, 3276 },
        { 0, false, 0 },         { 100, true, 0 },      { 150, false, 0x10000 }, { -5, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        EXPECT_EQ(gainFor(c.percent, c.muted), c.gain);
    }
}

TEST_F(MainWindowTest, TitleFollowsTheFileThatPlays)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Zoetra"));
    // The title is read straight after the call with no events handled between, so the file has to
    // be opened and the title set within openFiles() itself. The broken file that follows must not
    // leave the earlier file's name standing.
    window->shell()->openFiles({ animation("first.cdxl") });
    EXPECT_EQ(window->windowTitle(), QStringLiteral("first.cdxl - Zoetra"));
    window->shell()->openFiles({ notAnimation("broken.cdxl") });
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Zoetra"));
}

// With dark colours the symbols are drawn in the light button text colour,
// not in black on dark grey.
TEST_F(MainWindowTest, ButtonSymbolsFollowThePalette)
{
    // The choice is stored first, because applying takes no argument and works from what is
    // stored.
    programSettings().setValue(SETTINGS_COLOURS_KEY, QStringLiteral("dark"));
    applyInterfaceSettings();
    // Waits until the dark palette has arrived at the button; before that, the colours compared
    // below could still be the light ones.
    ASSERT_TRUE(runEventsUntil([&] { return window->pauseButton()->palette().color(QPalette::Button).lightness() < 100; }));
    for (QToolButton* button : { window->pauseButton(), window->playButton() }) {
        const QColor symbol = button->palette().color(QPalette::ButtonText);
        // Makes sure that symbol and background are far apart. If they were alike, finding the
        // symbol's colour in the icon would prove nothing.
        ASSERT_GT(symbol.lightness(), button->palette().color(QPalette::Button).lightness() + 100);
        const QImage icon = button->icon().pixmap(button->iconSize()).toImage();
        bool symbolShown = false;
        for (int y = 0; y < icon.height() && !symbolShown; ++y) {
            // One fully opaque pixel of exactly the text colour is enough. Pixels on the symbol's
            // edges are smoothed and only partly opaque, so they are not compared.
            for (int x = 0; x < icon.width() && !symbolShown; ++x)
                symbolShown = qAlpha(icon.pixel(x, y)) == 255 && QColor(icon.pixel(x, y)).rgb() == symbol.rgb();
        }
        EXPECT_TRUE(symbolShown);
    }
}

// The steps go from file 0 to 1, back to 0, back past the start to 2, and forward past the end to
// 0. Repeat list is off in a fresh window, so wrapping round by hand does not depend on it.
TEST_F(MainWindowTest, FilesPlayAsAListThatWrapsRound)
{
    const std::vector<std::string> files = { animation("a.cdxl"), animation("b.cdxl"), animation("c.cdxl") };
    window->shell()->openFiles(files);
    EXPECT_EQ(window->shell()->currentPath(), files[0]);
    act(MENU_NEXT_FILE);
    EXPECT_EQ(window->shell()->currentPath(), files[1]);
    act(MENU_PREVIOUS_FILE);
    act(MENU_PREVIOUS_FILE);
    EXPECT_EQ(window->shell()->currentPath(), files[2]);
    act(MENU_NEXT_FILE);
    EXPECT_EQ(window->shell()->currentPath(), files[0]);
    EXPECT_TRUE(opened());
}

TEST_F(MainWindowTest, AFileThatDoesNotOpenSaysWhyAndTheNextOnePlaysAfterTheWait)
{
    const std::string bad = notAnimation("bad.cdxl");
    const std::string good = animation("good.cdxl");
    window->shell()->openFiles({ bad, good });
    // No events have been handled since openFiles(), so the timer cannot have fired yet, however
    // short its wait. The failed state can be checked here without a race.
    EXPECT_FALSE(opened());
    EXPECT_EQ(window->infoText()->text().toStdString(), bad + " is not a CDXL file");
    EXPECT_TRUE(window->shell()->failureTimer().isActive());
    ASSERT_TRUE(runEventsUntil([&] { return opened(); }));
    EXPECT_EQ(window->shell()->currentPath(), good);
    EXPECT_FALSE(window->shell()->failureTimer().isActive());
}

TEST_F(MainWindowTest, AListOfOnlyBadFilesStopsWithTheLastReason)
{
    const std::string first = notAnimation("first.cdxl");
    const std::string missing = dir.file("missing.cdxl");
    window->shell()->openFiles({ first, missing });
    ASSERT_TRUE(runEventsUntil([&] { return window->shell()->currentPath() == missing; }));
    // After the last file of the list has failed there is nothing to go on to, so the timer must
    // not be started again.
    EXPECT_FALSE(window->shell()->failureTimer().isActive());
    EXPECT_EQ(window->infoText()->text().toStdString(), "Cannot open " + missing + ": No such file or directory");
    // Five times the wait set in makeWindow(): had the list wrongly gone round again, the current
    // file would have changed by now.
    QTest::qWait(50);
    EXPECT_EQ(window->shell()->currentPath(), missing);
}

TEST_F(MainWindowTest, NextAndPreviousGoFromTheFileThatFailed)
{
    // Long enough that the timer cannot move on by itself during the test; each change of file
    // below comes from a key action.
    window->shell()->setFailureWait(60000);
    const std::vector<std::string> files = { animation("Fruit.CDXL"), dir.file("missing.cdxl"),
                                             animation("callnow.xl"), animation("Maku.XL") };
    window->shell()->openFiles(files);
    // Each row starts where the one before it ended, from file 0. A file that failed still counts
    // as the current one: next goes from the missing file 1 on to 2, and previous from 2 stops at
    // 1 again instead of skipping to 0.
    struct Row {
        std::uint32_t action;
        std::size_t current;
        bool failed;
    } rows[] = {
        { MENU_NEXT_FILE, 1, true },
        { MENU_NEXT_FILE, 2, false },
        { MENU_PREVIOUS_FILE, 1, true },
        { MENU_PREVIOUS_FILE, 0, false },
    };
    for (const Row& row : rows) {
        act(row.action);
        SCOPED_TRACE(files[row.current]);
        EXPECT_EQ(window->shell()->currentPath(), files[row.current]);
        EXPECT_EQ(opened(), !row.failed);
        EXPECT_EQ(window->shell()->failureTimer().isActive(), row.failed);
    }
}

TEST_F(MainWindowTest, ARunOfBadFilesWaitsOnTheFirstOnlyAndSaysHowManyFailed)
{
    const std::string first = notAnimation("first.cdxl");
    const std::vector<std::string> files = { first, dir.file("missing.cdxl"), notAnimation("third.cdxl"),
                                             animation("good.cdxl") };
    window->shell()->openFiles(files);
    // Read before any event is handled, while the first failure is still the only one.
    EXPECT_EQ(window->infoText()->text().toStdString(), first + " is not a CDXL file");
    // The later failures go by within the one wait's end.
    ASSERT_TRUE(runEventsUntil([&] { return !window->shell()->failureTimer().isActive(); }));
    EXPECT_TRUE(opened());
    EXPECT_EQ(window->shell()->currentPath(), files[3]);
    // The first file is counted as well, although its own message was already shown: first,
    // missing and third make three. The good file opening must not wipe the message out.
    EXPECT_EQ(window->infoText()->text(), QStringLiteral("3 files could not be opened"));
}

// A drop as the desktop delivers one: the urls of the files.
bool drop(QWidget& target, const QList<QUrl>& urls)
{
    // Both events are delivered directly, so the window has dealt with the drop by the time this
    // returns. The enter goes first, as in a real drag, where a widget gets a drop only after one.
    // The result is whether the window accepted the drop itself, not the enter.
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = target.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &dropped);
    return dropped.isAccepted();
}

TEST_F(MainWindowTest, DroppedLocalFilesPlayAsTheList)
{
    const std::string one = animation("one.cdxl");
    EXPECT_TRUE(drop(*window, { QUrl::fromLocalFile(QString::fromStdString(one)) }));
    EXPECT_EQ(window->shell()->currentPath(), one);
    EXPECT_EQ(window->shell()->playlist().size(), 1u);
    EXPECT_TRUE(opened());

    const std::vector<std::string> several = { animation("x.cdxl"), animation("y.cdxl"), animation("z.cdxl") };
    QList<QUrl> urls;
    for (const std::string& path : several)
        urls.append(QUrl::fromLocalFile(QString::fromStdString(path)));
    EXPECT_TRUE(drop(*window, urls));
    EXPECT_EQ(window->shell()->currentPath(), several[0]);
    // A drop replaces the list and does not add to it: one file and then three give 3, not 4.
    EXPECT_EQ(window->shell()->playlist().size(), 3u);
    act(MENU_NEXT_FILE);
    EXPECT_EQ(window->shell()->currentPath(), several[1]);
}

TEST_F(MainWindowTest, ADropOfAnythingButLocalFilesIsRefused)
{
    const std::string one = animation("one.cdxl");
    window->shell()->openFiles({ one });
    // A web address alone, a local file together with a remote one, and no urls at all. The mixed
    // drop shows that a single remote url refuses the whole drop, so its local file is not taken
    // out and played alone.
    for (const QList<QUrl>& urls : { QList<QUrl> { QUrl(QStringLiteral("https://example.org/a.cdxl")) },
                                     QList<QUrl> { QUrl::fromLocalFile(QString::fromStdString(one)),
                                                   QUrl(QStringLiteral("ftp://example.org/b.cdxl")) },
                                     QList<QUrl> {} }) {
        EXPECT_FALSE(drop(*window, urls));
        EXPECT_EQ(window->infoText()->text(), QStringLiteral("Only local files can be opened"));
        EXPECT_EQ(window->shell()->playlist().size(), 1u);
    }
}

TEST_F(MainWindowTest, VolumeStepsMuteAndLoopAreRemembered)
{
    EXPECT_EQ(window->shell()->volume(), 100);
    EXPECT_EQ(window->volumeText()->text(), QStringLiteral("Volume 100 %"));
    // Already at the top, so a step up changes nothing.
    act(MENU_VOLUME_UP);
    EXPECT_EQ(window->shell()->volume(), 100);
    // Steps are of 5: 100 - 3 * 5 = 85.
    for (int i = 0; i < 3; ++i)
        act(MENU_VOLUME_DOWN);
    EXPECT_EQ(window->shell()->volume(), 85);
    EXPECT_EQ(window->volumeText()->text(), QStringLiteral("Volume 85 %"));
    act(MENU_MUTE);
    EXPECT_TRUE(window->shell()->muted());
    EXPECT_TRUE(menuAction(MENU_MUTE)->isChecked());
    EXPECT_EQ(window->volumeText()->text(), QStringLiteral("Muted"));
    // A fresh window starts with Loop file on and Repeat list off. Each is switched away from its
    // default here, so that the next window can only have these values by remembering them.
    EXPECT_TRUE(menuAction(MENU_LOOP)->isChecked());
    act(MENU_LOOP);
    EXPECT_FALSE(window->shell()->loop());
    EXPECT_FALSE(menuAction(MENU_LOOP)->isChecked());
    EXPECT_FALSE(menuAction(MENU_REPEAT_LIST)->isChecked());
    act(MENU_REPEAT_LIST);
    EXPECT_TRUE(window->shell()->repeatList());
    EXPECT_TRUE(menuAction(MENU_REPEAT_LIST)->isChecked());

    // Destroys the window and builds another on the same settings, as a restart of the program
    // would. The ticks are checked again, since the menu has to be set from the remembered values
    // too.
    makeWindow();
    EXPECT_EQ(window->shell()->volume(), 85);
    EXPECT_TRUE(window->shell()->muted());
    EXPECT_FALSE(window->shell()->loop());
    EXPECT_TRUE(window->shell()->repeatList());
    EXPECT_TRUE(menuAction(MENU_MUTE)->isChecked());
    EXPECT_FALSE(menuAction(MENU_LOOP)->isChecked());
    EXPECT_TRUE(menuAction(MENU_REPEAT_LIST)->isChecked());
    // From 85, 17 steps reach 0; the other 13 must leave it there and not go below.
    for (int i = 0; i < 30; ++i)
        act(MENU_VOLUME_DOWN);
    EXPECT_EQ(window->shell()->volume(), 0);
}

TEST_F(MainWindowTest, AspectModesAreRadioItemsAndRemembered)
{
    // Returns all three ticks together, so that each comparison also shows that no second item
    // stayed ticked.
    auto ticked = [this] {
        std::vector<bool> ticks;
        for (std::uint32_t item : { MENU_KEEP_ASPECT, MENU_WHOLE_MULTIPLES, MENU_STRETCH })
            ticks.push_back(menuAction(item)->isChecked());
        return ticks;
    };
    EXPECT_EQ(window->videoArea()->aspectMode(), AspectMode::KEEP);
    EXPECT_EQ(ticked(), (std::vector<bool> { true, false, false }));
    // Next goes from keep to whole multiples to stretch and then back to keep. The modes are
    // changed both by this action and by triggering the menu items, and either way the video area
    // and the ticks have to agree.
    act(MENU_NEXT_ASPECT);
    EXPECT_EQ(window->videoArea()->aspectMode(), AspectMode::WHOLE_MULTIPLES);
    EXPECT_EQ(ticked(), (std::vector<bool> { false, true, false }));
    menuAction(MENU_STRETCH)->trigger();
    EXPECT_EQ(window->videoArea()->aspectMode(), AspectMode::STRETCH);
    EXPECT_EQ(ticked(), (std::vector<bool> { false, false, true }));
    act(MENU_NEXT_ASPECT);
    EXPECT_EQ(window->videoArea()->aspectMode(), AspectMode::KEEP);
    // Leaves a mode other than the default, and smooth scaling on, for the second window to find.
    menuAction(MENU_WHOLE_MULTIPLES)->trigger();
    menuAction(MENU_SMOOTH)->trigger();
    EXPECT_TRUE(window->videoArea()->smoothScaling());

    makeWindow();
    EXPECT_EQ(window->videoArea()->aspectMode(), AspectMode::WHOLE_MULTIPLES);
    EXPECT_EQ(ticked(), (std::vector<bool> { false, true, false }));
    EXPECT_TRUE(window->videoArea()->smoothScaling());
    EXPECT_TRUE(menuAction(MENU_SMOOTH)->isChecked());
}

TEST_F(MainWindowTest, FullscreenHidesEverythingButThePictureAndEscLeavesIt)
{
    // The keys below work through shortcuts, which need the active window.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_F);
    EXPECT_TRUE(window->fullScreenMode());
    // The window's own flag and the state that Qt reports are separate, so both are checked on the
    // way in and on the way out.
    EXPECT_TRUE(window->windowState() & Qt::WindowFullScreen);
    EXPECT_TRUE(menuAction(MENU_FULLSCREEN)->isChecked());
    EXPECT_FALSE(window->menuBar()->isVisible());
    EXPECT_FALSE(window->infoText()->isVisible());
    EXPECT_FALSE(window->controls()->isVisible());
    EXPECT_EQ(window->videoArea()->frameStyle(), QFrame::NoFrame);
    // The pointer hides over the picture after a while without movement.
    EXPECT_TRUE(runEventsUntil([&] { return window->videoArea()->cursor().shape() == Qt::BlankCursor; }));
    // A movement over the picture brings the pointer back while the window is still fullscreen.
    QTest::mouseMove(window->videoArea(), window->videoArea()->rect().center());
    EXPECT_NE(window->videoArea()->cursor().shape(), Qt::BlankCursor);

    // The keys still work with the menu bar hidden.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->fullScreenMode());
    EXPECT_FALSE(window->windowState() & Qt::WindowFullScreen);
    EXPECT_TRUE(window->menuBar()->isVisible());
    EXPECT_TRUE(window->controls()->isVisible());
    EXPECT_FALSE(menuAction(MENU_FULLSCREEN)->isChecked());
    EXPECT_NE(window->videoArea()->cursor().shape(), Qt::BlankCursor);

    // F11 is the second key for fullscreen, and a double click on the picture leaves it. Esc in a
    // normal window must do nothing; if it switched to and fro, it would go fullscreen again here.
    QTest::keyClick(window.get(), Qt::Key_F11);
    EXPECT_TRUE(window->fullScreenMode());
    QTest::mouseDClick(window->videoArea(), Qt::LeftButton);
    EXPECT_FALSE(window->fullScreenMode());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->fullScreenMode());
}

// Each key as the user presses it, in turn, from a paused start at chunk 0:
// what it sends the player shows in the picture on screen, the position and
// the playing state; the rest in the window's own state.
TEST_F(MainWindowTest, KeysDriveThePlayerAndTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(playCountingFile());
    VideoArea& area = *window->videoArea();
    VideoAreaData& data = area.data();
    QTest::keyClick(window.get(), Qt::Key_Space);
    ASSERT_TRUE(runEventsUntil([&] { return data.playing == 0; }));
    // Playing from chunk 0 on, a second a chunk, may have reached chunk 1.
    QTest::keyClick(window.get(), Qt::Key_Home);
    ASSERT_TRUE(runEventsUntil([&] { return data.playing == 1; }));
    // Comma pauses and steps back one chunk, stopping at the first. It therefore ends on chunk 0
    // whether playback was still there or had just reached chunk 1, which gives the table below a
    // fixed start.
    QTest::keyClick(window.get(), Qt::Key_Comma);
    ASSERT_TRUE(runEventsUntil([&] { return data.playing == 0 && chunkOnScreen(area) == 0; }));

    // The rows depend on their order, as each starts where the last one ended: 0 + 5 = 5, + 5 =
    // 10, - 5 = 5. Up would go past the end from there and stops at 19, the last of chunks 0 to
    // 19; Down stops at 0 likewise. While the file plays the chunk changes with time, so those
    // rows, and the pause between them, give no chunk or position.
    struct Row {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        int chunk;   // on screen after the key; -1 when it may be any
        int playing; // 1 or 0
        const char* position;
    } rows[] = {
        { "Right seeks 5 s", Qt::Key_Right, Qt::NoModifier, 5, 0, "0:05 / 0:20" },
        { "Right again adds up", Qt::Key_Right, Qt::NoModifier, 10, 0, "0:10 / 0:20" },
        { "Left", Qt::Key_Left, Qt::NoModifier, 5, 0, "0:05 / 0:20" },
        { "Up stops at the last chunk", Qt::Key_Up, Qt::NoModifier, 19, 0, "0:19 / 0:20" },
        { "Down stops at the first", Qt::Key_Down, Qt::NoModifier, 0, 0, "0:00 / 0:20" },
        { "period steps forward", Qt::Key_Period, Qt::NoModifier, 1, 0, "0:01 / 0:20" },
        { "comma steps back", Qt::Key_Comma, Qt::NoModifier, 0, 0, "0:00 / 0:20" },
        { "comma at the first chunk stays", Qt::Key_Comma, Qt::NoModifier, 0, 0, "0:00 / 0:20" },
        { "Shift+P continues", Qt::Key_P, Qt::ShiftModifier, -1, 1, nullptr },
        { "P pauses", Qt::Key_P, Qt::NoModifier, -1, 0, nullptr },
        { "Space continues", Qt::Key_Space, Qt::NoModifier, -1, 1, nullptr },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTest::keyClick(window.get(), static_cast<Qt::Key>(row.key), row.modifiers);
        // The position line follows with the redraw.
        EXPECT_TRUE(runEventsUntil([&] {
            // The picture, the chunk number and the position text may change in different turns of
            // the event loop. Waiting for all of them together keeps the checks below from meeting
            // a state that is only half updated.
            return data.playing == row.playing
                && (row.chunk < 0
                    || (chunkOnScreen(area) == row.chunk && area.shownChunk() == std::size_t(row.chunk)
                        && window->positionText()->text() == QString::fromLatin1(row.position)));
        })) << "on screen: chunk " << chunkOnScreen(area) << ", playing " << data.playing;
        if (row.position) {
            EXPECT_EQ(window->positionText()->text().toStdString(), row.position);
            // The seek bar counts in thousandths of a second and a chunk lasts one second, so
            // chunk 10 is at 10000 and the whole file is 20000 long.
            EXPECT_EQ(window->seekBar()->value(), row.chunk * 1000);
        }
    }
    // The last row left the file playing, so this shows that a step also pauses. Playback may move
    // on between this reading and the key, which is why any later chunk will do and not just the
    // next one.
    const int before = chunkOnScreen(area);
    QTest::keyClick(window.get(), Qt::Key_Period);
    EXPECT_TRUE(runEventsUntil([&] { return data.playing == 0 && chunkOnScreen(area) > before; }));

    // A click on the seek bar jumps there and stays paused.
    SeekBar& bar = *window->seekBar();
    // Twenty chunks of 1000 each; the place clicked below is worked out from this length.
    ASSERT_EQ(bar.maximum(), 20000);
    bool jumped = false;
    // Three quarters along is about second 15 of 20. Chunk 14 is accepted too, as the bar's
    // margins shift the exact place a little. When a click does not lead there in time, the next
    // is tried 4 pixels further right.
    for (int x = bar.width() * 3 / 4; x < bar.width() && !jumped; x += 4) {
        QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(x, bar.height() / 2));
        jumped = runEventsUntil([&] { return chunkOnScreen(area) >= 14; });
    }
    EXPECT_TRUE(jumped);
    EXPECT_EQ(data.playing, 0);
    // The chunk number that the video area reports has to agree with the one read from the
    // picture's colour.
    EXPECT_EQ(static_cast<int>(*area.shownChunk()), chunkOnScreen(area));

    // These conditions are checked right after the key with no waiting, so each action must have
    // taken effect when the key press returns. The order matters here too: the volume goes 100,
    // 95, 90, 95, 100, and mute, loop and fullscreen are each switched and then switched back.
    struct WindowRow {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        std::function<bool()> after;
    } windowRows[] = {
        { "L turns Loop file off", Qt::Key_L, Qt::NoModifier, [&] { return !window->shell()->loop(); } },
        { "Shift+L on again", Qt::Key_L, Qt::ShiftModifier, [&] { return window->shell()->loop(); } },
        { "9: volume down", Qt::Key_9, Qt::NoModifier, [&] { return window->shell()->volume() == 95; } },
        { "slash: volume down", Qt::Key_Slash, Qt::NoModifier, [&] { return window->shell()->volume() == 90; } },
        { "0: volume up", Qt::Key_0, Qt::NoModifier, [&] { return window->shell()->volume() == 95; } },
        { "keypad *: volume up", Qt::Key_Asterisk, Qt::KeypadModifier,
          [&] { return window->shell()->volume() == 100; } },
        { "M mutes", Qt::Key_M, Qt::NoModifier, [&] { return window->shell()->muted(); } },
        { "Shift+M unmutes", Qt::Key_M, Qt::ShiftModifier, [&] { return !window->shell()->muted(); } },
        { "A: the next aspect mode", Qt::Key_A, Qt::NoModifier,
          [&] { return area.aspectMode() == AspectMode::WHOLE_MULTIPLES; } },
        { "F: fullscreen", Qt::Key_F, Qt::NoModifier, [&] { return window->fullScreenMode(); } },
        { "Esc leaves it", Qt::Key_Escape, Qt::NoModifier, [&] { return !window->fullScreenMode(); } },
        { "S saves the frame", Qt::Key_S, Qt::NoModifier,
          [&] { return window->infoText()->text().startsWith(QStringLiteral("Saved ")); } },
        { "PgDown with one file holds", Qt::Key_PageDown, Qt::NoModifier,
          [&] { return window->shell()->playlist().currentIndex() == 0 && data.animation != nullptr; } },
    };
    for (const WindowRow& row : windowRows) {
        SCOPED_TRACE(row.name);
        QTest::keyClick(window.get(), static_cast<Qt::Key>(row.key), row.modifiers);
        EXPECT_TRUE(row.after());
    }
}

// A key as the keyboard gives it: to the widget with the focus, else to the
// window.
void pressKey(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // No widget may have the focus, and the window then gets the key. Sending every key to the
    // window would hide the fault looked for here: a clicked control that takes the focus and the
    // keys with it.
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : &window, key, modifiers);
}

// The controls answer the mouse only: after a click on each, the keys still
// reach the window, both those its items take (Space, Right) and those that
// go to the widget with the focus when no item takes them (with Shift),
// instead of the control clicked taking them.
TEST_F(MainWindowTest, KeysStillReachTheWindowAfterClickingTheControls)
{
    ASSERT_NO_FATAL_FAILURE(playCountingFile());
    VideoArea& area = *window->videoArea();
    VideoAreaData& data = area.data();
    // The two counters tell by which way a key worked. Pausing looks the same in the player
    // whether the menu's action or a focused button did it, so the playing state alone would not
    // show that a button took the key.
    int pauses = 0;
    QObject::connect(menuAction(MENU_PAUSE), &QAction::triggered, window.get(), [&pauses] { ++pauses; });
    int clicks = 0;
    for (QToolButton* button : { window->pauseButton(), window->playButton() })
        QObject::connect(button, &QToolButton::clicked, window.get(), [&clicks] { ++clicks; });

    // The click pauses, Space plays on and Shift+Space pauses again. Each change is awaited before
    // the next key, because the keys switch to and fro and a late change could be taken for the
    // next one.
    QTest::mouseClick(window->pauseButton(), Qt::LeftButton);
    ASSERT_TRUE(runEventsUntil([&] { return data.playing == 0; }));
    pressKey(*window, Qt::Key_Space);
    EXPECT_EQ(pauses, 1);
    ASSERT_TRUE(runEventsUntil([&] { return data.playing == 1; }));
    pressKey(*window, Qt::Key_Space, Qt::ShiftModifier);
    // Still the one real click: neither key press was turned into a click on the pause button.
    EXPECT_EQ(clicks, 1);
    ASSERT_TRUE(runEventsUntil([&] { return data.playing == 0; }));

    // Taken by the play button, Shift+Space would start over, playing.
    QTest::mouseClick(window->playButton(), Qt::LeftButton);
    // The restart is awaited before the pause key, so that the playing
    // state seen after it is the key's and not the restart's.
    ASSERT_TRUE(runEventsUntil([&] { return data.playing == 1; }));
    pressKey(*window, Qt::Key_Space, Qt::ShiftModifier);
    // The second click is the one on the play button; Shift+Space added none.
    EXPECT_EQ(clicks, 2);
    ASSERT_TRUE(runEventsUntil([&] { return data.playing == 0; }));

    SeekBar& bar = *window->seekBar();
    ASSERT_EQ(bar.maximum(), 20000);
    // A third of the way along is about second 6 or 7 of 20, which leaves room for two steps of
    // five seconds to the right.
    QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar.width() / 3, bar.height() / 2));
    int landed = -1;
    ASSERT_TRUE(runEventsUntil([&] {
        landed = chunkOnScreen(area);
        // Chunk 3 or later cannot be mistaken for the start of the file, where playback stood
        // before the click. The reported chunk must agree as well, so that the seek has settled
        // before the next key counts from it.
        return landed >= 3 && area.shownChunk() == std::size_t(landed);
    })) << "on screen: chunk " << chunkOnScreen(area);
    // From chunk 9 the two steps end at 19, the last chunk. From any later one the second step
    // would be cut short and landed + 10 never reached.
    ASSERT_LE(landed, 9);
    pressKey(*window, Qt::Key_Right);
    EXPECT_TRUE(runEventsUntil([&] { return chunkOnScreen(area) == landed + 5; }))
        << "on screen: chunk " << chunkOnScreen(area) << ", landed on " << landed;
    pressKey(*window, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_TRUE(runEventsUntil([&] { return chunkOnScreen(area) == landed + 10; }))
        << "on screen: chunk " << chunkOnScreen(area) << ", landed on " << landed;
    // Neither the click on the bar nor the two seeks may have set the file playing again.
    EXPECT_EQ(data.playing, 0);
}

TEST_F(MainWindowTest, QQuitsAsControlQDoes)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_Q);
    // The event loop starts only after the key, so the request to quit has to be still waiting for
    // it then. exec() has no time limit here: if Q did not quit, the test would hang and not fail.
    EXPECT_EQ(QApplication::exec(), 0);
}

// With Loop file off, the end of a pass plays the next file of the list; with
// a single file the last frame stays and the play button starts it over.
TEST_F(MainWindowTest, WithoutLoopTheListGoesOnAtTheEndOfAPassAndStopsAfterTheLastFile)
{
    // Loop file is on in a fresh window, so this switches it off.
    act(MENU_LOOP);
    ASSERT_FALSE(window->shell()->loop());
    std::vector<ChunkPlan> quick;
    // At 50 chunks a second the three chunks last 3 x 20 = 60 ms, so the end of a pass comes
    // quickly.
    for (std::uint16_t i = 0; i < 3; ++i)
        quick.push_back(withRates(paletteChunk(8, 4, 1, { 0x000, static_cast<std::uint16_t>(i + 1) },
                                               std::vector<std::uint8_t>(32, 1)),
                                  0, 50));
    const std::string first = file("first.cdxl", quick);
    const std::string second = file("second.cdxl", quick);
    VideoArea& area = *window->videoArea();
    window->shell()->openFiles({ first, second });
    EXPECT_TRUE(runEventsUntil([&] { return window->shell()->currentPath() == second; }));
    // Chunk 2 is the last of the three: playback has stopped and the last picture stays on screen.
    ASSERT_TRUE(runEventsUntil([&] { return area.data().playing == 0 && chunkOnScreen(area) == 2; }));
    // Gives a wrong return to the first file time to happen before the path is checked.
    QTest::qWait(50);
    EXPECT_EQ(window->shell()->currentPath(), second);
    window->playButton()->click();
    EXPECT_TRUE(runEventsUntil([&] { return area.data().playing == 1; }));
    EXPECT_EQ(window->shell()->currentPath(), second);

    // With Repeat list on, the end of the last file's pass leads back to the first file.
    act(MENU_REPEAT_LIST);
    EXPECT_TRUE(runEventsUntil([&] { return window->shell()->currentPath() == first; }));

    // Repeat list is still on, yet a list of a single file does not start over by itself: it stops
    // on its last frame, and only the play button sets it going again.
    window->shell()->openFiles({ second });
    ASSERT_TRUE(runEventsUntil([&] { return area.data().playing == 0 && chunkOnScreen(area) == 2; }));
    EXPECT_EQ(window->shell()->currentPath(), second);
    window->playButton()->click();
    EXPECT_TRUE(runEventsUntil([&] { return area.data().playing == 1; }));
}

// The contents rectangle leaves out the frame drawn round the picture, so this can be compared
// with the picture's size directly.
QSize pictureArea(MainWindow& window)
{
    return window.videoArea()->contentsRect().size();
}

// The picture's size on screen: a window cannot be narrower than its controls.
QSize shownPicture(MainWindow& window)
{
    // Worked out with the window's own fitting function for the mode that keeps the shape, not
    // read from drawn pixels. An animation must be open and the default aspect mode in use, or the
    // result does not describe the screen.
    const Animation& animation = *window.videoArea()->data().animation;
    return pictureRect(AspectMode::KEEP, QSize(animation.width, animation.height), animation.pixelShape,
                       window.videoArea()->contentsRect())
        .size();
}

TEST_F(MainWindowTest, OpeningSizesThePictureAreaAndTheScaleKeysResizeIt)
{
    const QSize available = window->screen()->availableGeometry().size();
    // The 640 x 400 picture needs room for the menu and the controls around it as well. On a
    // smaller screen the window would be held to the screen and the exact sizes below could not be
    // met.
    ASSERT_GE(available.width(), 700);
    ASSERT_GE(available.height(), 500);
    // 320 x 100 hires shows as 320 x 200; at 2x, 640 x 400.
    const std::string hires = file("hires.cdxl", { withResolution(paletteChunk(320, 100, 1, { 0, 0xFFF }), 2) });
    window->shell()->openFiles({ hires });
    ASSERT_TRUE(opened());
    // No scale is remembered at this point, so this is the size that a first start gives.
    EXPECT_EQ(pictureArea(*window), QSize(640, 400));
    const QPoint place = window->pos();

    act(MENU_SIZE_1);
    // Only the height is compared: at 1x the controls may keep the window wider than 320. The
    // picture itself is checked on the next line, and the window's corner must not have moved.
    EXPECT_EQ(pictureArea(*window).height(), 200);
    EXPECT_EQ(shownPicture(*window), QSize(320, 200));
    EXPECT_EQ(window->pos(), place);
    EXPECT_EQ(programSettings().value(SETTINGS_SCALE_KEY).toInt(), 1);

    // The next file keeps the window's size; the scale keys size it.
    const std::string lores = file("lores.cdxl", { paletteChunk(160, 60, 1, { 0, 0xFFF }) });
    const QSize sized = window->size();
    window->shell()->openFiles({ lores });
    EXPECT_EQ(window->size(), sized);
    act(MENU_SIZE_3);
    // This picture's pixels are square, so 3 x 160 = 480 and 3 x 60 = 180.
    EXPECT_EQ(pictureArea(*window), QSize(480, 180));

    // The scale chosen last holds for the first file of the next window.
    act(MENU_SIZE_1);
    makeWindow();
    window->shell()->openFiles({ lores });
    EXPECT_EQ(pictureArea(*window).height(), 60);
    EXPECT_EQ(shownPicture(*window), QSize(160, 60));

    // A window that the new size would take off the screen moves onto it.
    const QRect screen = window->screen()->availableGeometry();
    // Only 100 pixels from the screen's lower right corner, so most of the window lies outside
    // until the size action brings it back.
    window->move(screen.right() - 100, screen.bottom() - 100);
    window->shell()->openFiles({ hires });
    act(MENU_SIZE_1);
    EXPECT_EQ(pictureArea(*window).height(), 200);
    EXPECT_TRUE(screen.contains(window->frameGeometry())) << window->frameGeometry().x() << ","
                                                           << window->frameGeometry().y();

    window->showMaximized();
    // Maximising may take effect only after some events, so the size to compare with is read once
    // it is reported.
    ASSERT_TRUE(runEventsUntil([&] { return window->isMaximized(); }));
    const QSize maximised = window->size();
    window->shell()->openFiles({ hires });
    EXPECT_EQ(window->size(), maximised);
}

// A picture larger than the screen at 1x: opening and every scale key leave
// the window on the screen, the picture fitted at its shape.
TEST_F(MainWindowTest, APictureLargerThanTheScreenKeepsTheWindowOnIt)
{
    const QRect screen = window->screen()->availableGeometry();
    // One colour, so the file is a header and a palette.
    window->shell()->openFiles({ file("huge.cdxl", { paletteChunk(8000, 8000, 0, { 0x0F0 }) }) });
    ASSERT_TRUE(opened());
    EXPECT_TRUE(screen.contains(window->frameGeometry())) << "opened at " << window->width() << " x " << window->height();
    // Even at 1x the picture is far larger than the screen, so each of the three scales has to be
    // cut down to fit.
    for (const std::uint32_t size : { MENU_SIZE_3, MENU_SIZE_1, MENU_SIZE_2 }) {
        SCOPED_TRACE(size);
        act(size);
        EXPECT_TRUE(screen.contains(window->frameGeometry())) << window->width() << " x " << window->height();
        const QSize shown = shownPicture(*window);
        // 8000 x 8000 square pixels must stay square when fitted. The lower bound catches a window
        // that stays on the screen merely by becoming far too small.
        EXPECT_EQ(shown.width(), shown.height());
        EXPECT_GE(shown.height(), screen.height() / 2);
    }
}

TEST_F(MainWindowTest, SaveFramePutsTheExactPictureInThePicturesFolder)
{
    // The pen pattern differs from its own mirror image both ways, so a picture saved flipped or
    // turned fails the pixel checks below.
    const std::string path = file("shot.cdxl", { withRates(paletteChunk(8, 4, 1, { 0x000, 0xF80 },
                                                                           { 1, 0, 1, 0, 1, 0, 1, 0,
                                                                             0, 1, 0, 1, 0, 1, 0, 1,
                                                                             1, 1, 1, 1, 0, 0, 0, 0,
                                                                             0, 0, 0, 0, 1, 1, 1, 1 }),
                                                              0, 1) });
    window->shell()->openFiles({ path });
    VideoAreaData& data = window->videoArea()->data();
    // Saving needs a frame on screen, and the first one arrives some time after the file is
    // opened.
    ASSERT_TRUE(runEventsUntil([&] { return data.playing == 1 && window->videoArea()->copyShownFrame(); }));
    act(MENU_SAVE_FRAME);
    // The name is made of the file's name without its ending and the chunk's number in five
    // digits. The file has one chunk, so the number is 0 however long it has been playing.
    const std::string saved = dir.file("pictures/shot-frame00000.png");
    EXPECT_EQ(window->infoText()->text().toStdString(), "Saved " + saved);
    const QImage image(QString::fromStdString(saved));
    ASSERT_EQ(image.size(), QSize(8, 4));
    // Each 4-bit component is widened by repeating it: 0xF80 becomes 0xFF, 0x88, 0x00. The four
    // pixels checked are pens 1, 0, 1 and 0.
    EXPECT_EQ(image.pixel(0, 0), qRgb(0xFF, 0x88, 0x00));
    EXPECT_EQ(image.pixel(1, 0), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(0, 2), qRgb(0xFF, 0x88, 0x00));
    EXPECT_EQ(image.pixel(7, 2), qRgb(0, 0, 0));

    // A symbolic link in its place is not followed.
    const std::string target = dir.file("elsewhere.png");
    ASSERT_TRUE(testing::writeBytes(target, { 'k', 'e', 'e', 'p' }));
    // The first saved picture has to go, so that the link can take exactly the name that the next
    // save will use.
    std::filesystem::remove(saved);
    std::filesystem::create_symlink(target, saved);
    act(MENU_SAVE_FRAME);
    EXPECT_TRUE(window->infoText()->text().startsWith(QStringLiteral("Cannot save ")))
        << window->infoText()->text().toStdString();
    // Still the four bytes written above, so nothing was written through the link.
    EXPECT_EQ(std::filesystem::file_size(target), 4u);
}

// A hires frame is saved at its stored size, its pixels' shape in pHYs.
TEST_F(MainWindowTest, SaveFrameGivesThePixelShape)
{
    const std::string path = file("wide.cdxl", { withRates(withResolution(paletteChunk(8, 4, 1, { 0x000, 0xF80 }),
                                                                          RESOLUTION_HIRES),
                                                           0, 1) });
    window->shell()->openFiles({ path });
    ASSERT_TRUE(runEventsUntil([&] { return window->videoArea()->copyShownFrame().has_value(); }));
    act(MENU_SAVE_FRAME);
    const std::string saved = dir.file("pictures/wide-frame00000.png");
    EXPECT_EQ(window->infoText()->text().toStdString(), "Saved " + saved);
    // The picture is not stretched to its shape on screen; the stored 8 x 4 pixels are kept as
    // they are.
    EXPECT_EQ(QImage(QString::fromStdString(saved)).size(), QSize(8, 4));
    const testing::PngPhysRead read = testing::readPngPhys(saved);
    EXPECT_TRUE(read.readable);
    // Hires pixels are half as wide as they are high, so twice as many fit in the same length
    // across as down: 2 to 1. Unit 0 means that the numbers give only a ratio and no real size.
    EXPECT_EQ(read.phys, (testing::PngPhys { 2, 1, 0 }));
}

} // namespace
} // namespace zoetra
