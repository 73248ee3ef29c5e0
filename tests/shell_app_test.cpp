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

#include <filesystem>
#include <sstream>
#include <type_traits>

#include "gui/about_window.h"
#include "gui/main_window.h"
#include "gui/menu_bar.h"
#include "gui/settings_window.h"
#include "gui/video_area.h"
#include "texts/catalog.h"
#include "tests/gui_test_support.h"
#include "tests/support/cdxl_writer.h"
#include "tests/support/temp_dir.h"

namespace zoetra {
namespace {

using testing::runEventsUntil;

std::unique_ptr<Catalog> germanCatalog()
{
    CatalogEnvironment german;
    german.language = "de";
    german.installDir = std::filesystem::path(ZOETRA_SOURCE_CATALOGS);
    return openCatalog(german);
}

// One menu entry as the menu bar shows it.
struct MenuEntry {
    std::string label; // empty for a separator
    std::string shortcut;
    std::uint32_t userData;
};

struct ShownMenu {
    std::string title;
    std::vector<MenuEntry> entries;
};

std::vector<ShownMenu> shownMenus(QMenuBar& menuBar)
{
    std::vector<ShownMenu> menus;
    for (QAction* title : menuBar.actions()) {
        ShownMenu menu { title->text().toStdString(), {} };
        for (QAction* item : title->menu()->actions()) {
            if (item->isSeparator())
                menu.entries.push_back({ "", "", 0 });
            else
                menu.entries.push_back(
                    { item->text().toStdString(),
                      QKeySequence::listToString(item->shortcuts(), QKeySequence::PortableText).toStdString(),
                      item->data().toUInt() });
        }
        menus.push_back(std::move(menu));
    }
    return menus;
}

void expectMenus(QMenuBar& menuBar, const std::vector<ShownMenu>& expected)
{
    const std::vector<ShownMenu> shown = shownMenus(menuBar);
    ASSERT_EQ(shown.size(), expected.size());
    for (std::size_t m = 0; m < shown.size(); ++m) {
        SCOPED_TRACE(expected[m].title);
        EXPECT_EQ(shown[m].title, expected[m].title);
        ASSERT_EQ(shown[m].entries.size(), expected[m].entries.size());
        for (std::size_t i = 0; i < shown[m].entries.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(shown[m].entries[i].label, expected[m].entries[i].label);
            EXPECT_EQ(shown[m].entries[i].shortcut, expected[m].entries[i].shortcut);
            EXPECT_EQ(shown[m].entries[i].userData, expected[m].entries[i].userData);
        }
    }
}

// The menus as they stand in English or German, with every key.
std::vector<ShownMenu> expectedMenus(bool german)
{
    auto text = [german](const char* english, const char* deutsch) { return std::string(german ? deutsch : english); };
    const MenuEntry separator { "", "", 0 };
    return {
        { text("Zoetra", "Zoetra"),
          { { text("Open...", "Öffnen..."), "Ctrl+O", MENU_OPEN },
            { text("Save frame", "Bild speichern"), "S", MENU_SAVE_FRAME },
            separator,
            { text("About...", "Über..."), "Ctrl+?", MENU_ABOUT },
            separator,
            { text("Hide", "Verbergen"), "Ctrl+H", MENU_HIDE },
            { text("Quit", "Beenden"), "Ctrl+Q; Q", MENU_QUIT } } },
        { text("Play", "Wiedergabe"),
          { { text("Pause/Continue", "Anhalten/Fortsetzen"), "Space; P", MENU_PAUSE },
            { text("Play from the start", "Von vorn abspielen"), "Home", MENU_RESTART },
            separator,
            { text("Forward 5 seconds", "5 Sekunden vor"), "Right", MENU_FORWARD },
            { text("Back 5 seconds", "5 Sekunden zurück"), "Left", MENU_BACK },
            { text("Forward 1 minute", "1 Minute vor"), "Up", MENU_FORWARD_MINUTE },
            { text("Back 1 minute", "1 Minute zurück"), "Down", MENU_BACK_MINUTE },
            { text("Next frame", "Nächstes Bild"), ".", MENU_NEXT_FRAME },
            { text("Previous frame", "Voriges Bild"), ",", MENU_PREVIOUS_FRAME },
            separator,
            { text("Next file", "Nächste Datei"), "PgDown; >", MENU_NEXT_FILE },
            { text("Previous file", "Vorige Datei"), "PgUp; <", MENU_PREVIOUS_FILE },
            { text("Loop file", "Datei wiederholen"), "L", MENU_LOOP },
            separator,
            { text("Volume up", "Lauter"), "0; *", MENU_VOLUME_UP },
            { text("Volume down", "Leiser"), "9; /", MENU_VOLUME_DOWN },
            { text("Mute", "Stumm"), "M", MENU_MUTE } } },
        { text("View", "Ansicht"),
          { { text("Fullscreen", "Vollbild"), "F; F11", MENU_FULLSCREEN },
            separator,
            { text("Size 1x", "Größe 1x"), "Ctrl+1", MENU_SIZE_1 },
            { text("Size 2x", "Größe 2x"), "Ctrl+2", MENU_SIZE_2 },
            { text("Size 3x", "Größe 3x"), "Ctrl+3", MENU_SIZE_3 },
            separator,
            { text("Keep aspect", "Seitenverhältnis beibehalten"), "", MENU_KEEP_ASPECT },
            { text("Whole multiples", "Ganzzahlige Vielfache"), "", MENU_WHOLE_MULTIPLES },
            { text("Stretch to fill", "Auf die Fläche strecken"), "", MENU_STRETCH },
            { text("Next aspect mode", "Nächste Darstellungsart"), "A", MENU_NEXT_ASPECT },
            { text("Smooth scaling", "Weiche Skalierung"), "", MENU_SMOOTH } } },
        { text("Settings", "Einstellungen"), { { text("Appearance...", "Erscheinungsbild..."), "", MENU_MUISETTINGS } } },
    };
}

TEST(MenuBar, HoldsTheTableWithKeysAndUserData)
{
    std::ostringstream errors;
    MainWindow window(nullptr, errors);
    expectMenus(*window.menuBar(), expectedMenus(false));
}

TEST(MenuBar, TakesTheGermanTextsAndKeys)
{
    const std::unique_ptr<Catalog> catalog = germanCatalog();
    ASSERT_TRUE(catalog);
    std::ostringstream errors;
    MainWindow window(catalog.get(), errors);
    expectMenus(*window.menuBar(), expectedMenus(true));
    EXPECT_EQ(window.pauseButton()->toolTip(), QStringLiteral("Anhalten oder fortsetzen"));
}

TEST(MenuBar, KeepsATranslationsOwnKeyAndAnItemWithoutOne)
{
    const std::unique_ptr<Catalog> catalog = Catalog::parse("10 = D\\0Datei laden\n13 = Schluss\n");
    QMenuBar menuBar;
    ShellApp shell(catalog.get(), nullptr, nullptr);
    buildMenuBar(menuBar, menuTable, catalog.get(), shell);
    const std::vector<ShownMenu> menus = shownMenus(menuBar);
    ASSERT_EQ(menus.size(), 4u);
    ASSERT_EQ(menus[0].entries.size(), 7u);
    EXPECT_EQ(menus[0].entries[0].label, "Datei laden");
    EXPECT_EQ(menus[0].entries[0].shortcut, "Ctrl+D");
    EXPECT_EQ(menus[0].entries[6].label, "Schluss");
    EXPECT_EQ(menus[0].entries[6].shortcut, "Q");
}

struct MenuKeyCase {
    const char* name;
    std::string_view catalog;
    char32_t key; // the shortcut's key code, with Ctrl
};

TEST(MenuBar, TakesTheWholeFirstCharacterAsTheKey)
{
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
        const QKeySequence shortcut = menuBar.actions().constFirst()->menu()->actions().constFirst()->shortcut();
        ASSERT_EQ(shortcut.count(), 1);
        EXPECT_EQ(shortcut[0].keyboardModifiers(), Qt::ControlModifier);
        EXPECT_EQ(static_cast<char32_t>(shortcut[0].key()), c.key);
    }
}

TEST(MenuBar, ANonAsciiKeyTriggersItsItem)
{
    const std::unique_ptr<Catalog> catalog = Catalog::parse("10 = Ö\\0Öffnen...\n");
    std::ostringstream errors;
    MainWindow window(catalog.get(), errors);
    int asked = 0;
    window.shell()->setFileRequester([&](const std::optional<std::string>&) {
        ++asked;
        return std::vector<std::string>();
    });
    window.show();
    window.activateWindow();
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
    EXPECT_EQ(shownToolTip(window.pauseButton()->toolTip()), QStringLiteral("<b>Pause</b>"));
    EXPECT_EQ(shownToolTip(window.playButton()->toolTip()), QStringLiteral("<img width=3000 height=2500 src=q>"));
}

// Catalogue texts that would make a window huge if they sized it: markup,
// a word longer than any screen and a long text of short words.
std::unique_ptr<Catalog> outsizedCatalog()
{
    const std::string longWord(CATALOG_MAX_TEXT_BYTES, 'x');
    std::string shortWords;
    while (shortWords.size() + 5 <= CATALOG_MAX_TEXT_BYTES)
        shortWords += "word ";
    return Catalog::parse("0 = " + longWord + "\n27 = <b>About</b>\n28 = <img width=3000 height=2500 src=q> %s (%s)\n"
                          "29 = " + shortWords + "\n31 = <b>Settings</b>\n32 = <img width=3000 height=2500 src=q>\n"
                          "33 = " + longWord + "\n");
}

// Whether window, once shown, keeps within the screen's available area, and
// every label in it shows its text as written.
::testing::AssertionResult fitsAndShowsPlainText(QWidget& window)
{
    window.show();
    QCoreApplication::processEvents();
    const QRect available = window.screen()->availableGeometry();
    if (window.width() > available.width() || window.height() > available.height()
        || window.minimumSizeHint().width() > available.width())
        return ::testing::AssertionFailure() << "the window is " << window.width() << " x " << window.height()
                                             << ", at least " << window.minimumSizeHint().width() << " wide";
    for (const QLabel* label : window.findChildren<QLabel*>()) {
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
    SettingsWindow settings(catalog.get(), &parent);
    EXPECT_TRUE(fitsAndShowsPlainText(settings));
    QStringList texts;
    for (const QLabel* label : settings.findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("<img width=3000 height=2500 src=q>")));
}

// A main window whose requester answers from a list and notes where it was
// asked to start.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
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
        const std::vector<testing::ChunkPlan> chunks = { testing::paletteChunk(8, 4, 1, { 0x000, 0xFFF }),
                                                         testing::paletteChunk(8, 4, 1, { 0x000, 0xF00 }) };
        EXPECT_TRUE(testing::writeBytes(path, testing::serializeFile(chunks)));
        return path;
    }

    bool playerRuns()
    {
        VideoAreaData& data = window.videoArea()->data();
        std::lock_guard lock(data.runningTaskLock);
        return data.runningTask != nullptr;
    }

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
    EXPECT_EQ(window.pauseButton()->toolTip(), QStringLiteral("Pause or resume"));
    EXPECT_EQ(window.playButton()->toolTip(), QStringLiteral("Play from the start"));
}

TEST_F(ShellTest, OpenRemembersTheChosenFileForTheNextRequester)
{
    const std::string first = animationFile("first.cdxl");
    const std::string second = animationFile("second.xl");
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

    const std::vector<std::optional<std::string>> expected = { std::nullopt, std::nullopt, first, first };
    EXPECT_EQ(askedWith, expected);
}

TEST_F(ShellTest, ControlOOpensTheRequester)
{
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(askedWith.size(), 1u);
}

TEST_F(ShellTest, AFileThatDoesNotOpenStillBecomesTheCurrentPath)
{
    const std::string missing = dir.file("gone.cdxl");
    answers = { { missing } };
    window.shell()->dispatch(MM_ShellApp_MenuAction, MENU_OPEN);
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
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("<b>x<")));
    ASSERT_TRUE(runEventsUntil([&] { return window.isVisible(); }));
    QCoreApplication::processEvents();
    const QSize size = window.size();
    const QSize minimum = window.minimumSizeHint();
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.fileName);
        if (c.exists) {
            ASSERT_TRUE(testing::writeBytes(path, { 'h', 'e', 'l', 'l', 'o' }));
        }
        window.videoArea()->dispatch({ MM_VideoArea_Load, 0, path });
        QCoreApplication::processEvents();
        std::string text = c.text;
        text.replace(text.find("%s"), 2, path);
        EXPECT_EQ(window.infoText()->text().toStdString(), text);
        EXPECT_EQ(window.infoText()->textFormat(), Qt::PlainText);
        EXPECT_EQ(window.size(), size);
        EXPECT_EQ(window.minimumSizeHint(), minimum);
        EXPECT_LT(window.infoText()->sizeHint().height(), window.infoText()->fontMetrics().height() * 2);
        // What does not fit is cut in the middle: both ends stay in sight.
        const QString shown = window.infoText()->shownText();
        EXPECT_LE(window.infoText()->fontMetrics().horizontalAdvance(shown), window.infoText()->contentsRect().width());
        if (shown != window.infoText()->text()) {
            EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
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
    EXPECT_TRUE(licence->property("plainText").toString().startsWith(QStringLiteral("MIT License")));
}

TEST_F(ShellTest, QuitIsQueuedAndEndsWithZero)
{
    bool delivered = false;
    QTimer::singleShot(0, [&] {
        window.shell()->dispatch(MM_ShellApp_MenuAction, MENU_QUIT);
        // Still inside the menu's handling: nothing has ended yet.
        delivered = true;
    });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(delivered);
}

TEST_F(ShellTest, TheCloseGadgetEndsWithZero)
{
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
    ASSERT_TRUE(runEventsUntil([&] { return data.playing == 1; }));
    window.pauseButton()->click();
    EXPECT_TRUE(runEventsUntil([&] { return data.playing == 0; }));
    window.pauseButton()->click();
    EXPECT_TRUE(runEventsUntil([&] { return data.playing == 1; }));
}

TEST_F(ShellTest, SettingsApplyAtOnceAndAreRemembered)
{
    programSettings().remove(SETTINGS_STYLE_KEY);
    programSettings().remove(SETTINGS_COLOURS_KEY);
    window.shell()->dispatch(MM_ShellApp_MenuAction, MENU_MUISETTINGS);
    auto* settings = qobject_cast<SettingsWindow*>(window.shell()->settingsWindow());
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->isVisible());
    window.shell()->dispatch(MM_ShellApp_MenuAction, MENU_MUISETTINGS);
    EXPECT_EQ(window.shell()->settingsWindow(), settings);

    settings->colourChoice()->setCurrentIndex(settings->colourChoice()->findData(QStringLiteral("dark")));
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 100);
    EXPECT_EQ(programSettings().value(SETTINGS_COLOURS_KEY).toString(), QStringLiteral("dark"));

    const int fusion = settings->styleChoice()->findText(QStringLiteral("Fusion"), Qt::MatchFixedString);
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
    EXPECT_EQ(windowGeometryKey(), QStringLiteral("Window574D4149/geometry"));
    window.setGeometry(40, 50, 500, 400);
    programSettings().setValue(windowGeometryKey(), window.saveGeometry());
    MainWindow again(nullptr, errors);
    again.restoreWindowGeometry();
    EXPECT_EQ(again.geometry().size(), QSize(500, 400));
    programSettings().remove(windowGeometryKey());
}

struct SavedGeometryCase {
    const char* name;
    QRect saved; // relative to the available area's top left corner
    bool defaultSize;
};

TEST_F(ShellTest, SavedGeometryIsKeptWithinTheAvailableScreen)
{
    ASSERT_TRUE(runEventsUntil([&] { return window.isVisible(); }));
    const QSize defaultSize = window.size();
    const QRect available = window.screen()->availableGeometry();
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
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (!checked) {
            check(*dialog);
            checked = true;
        }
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
        QStringList names;
        for (const QString& file : dialog->selectedFiles())
            names << QFileInfo(file).fileName();
        const QString typed = names.size() == 1 ? names.constFirst()
                                                : QStringLiteral("\"") + names.join(QStringLiteral("\" \"")) + '"';
        if (!names.isEmpty() && typed == answer)
            QMetaObject::invokeMethod(dialog, "accept");
    });
    poll.start(10);
    return requester(currentPath);
}

class FileRequesterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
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
    EXPECT_TRUE(runEventsUntil([&] {
        const QModelIndex root = shown->mapFromSource(model->index(QString::fromStdString(dir.path().string())));
        names.clear();
        for (int row = 0; row < shown->rowCount(root); ++row)
            names << shown->index(row, 0, root).data().toString();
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
