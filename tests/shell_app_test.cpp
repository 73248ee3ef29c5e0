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
#include <QSettings>
#include <QAbstractProxyModel>
#include <QTest>
#include <QTimer>
#include <QStyle>
#include <QToolButton>

#include <filesystem>
#include <sstream>

#include "gui/application.h"
#include "gui/catalog.h"
#include "gui/settings_window.h"
#include "gui/video_area.h"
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
                menu.entries.push_back({ item->text().toStdString(),
                                         item->shortcut().toString(QKeySequence::PortableText).toStdString(),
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

TEST(MenuBar, HoldsTheTableWithKeysAndUserData)
{
    std::ostringstream errors;
    MainWindow window(nullptr, errors);
    expectMenus(*window.menuBar(), {
                                       { "Zoetra",
                                         { { "Open...", "Ctrl+O", MENU_OPEN },
                                           { "", "", 0 },
                                           { "About...", "Ctrl+?", MENU_ABOUT },
                                           { "", "", 0 },
                                           { "Hide", "Ctrl+H", MENU_HIDE },
                                           { "Quit", "Ctrl+Q", MENU_QUIT } } },
                                       { "Settings", { { "MUI...", "", MENU_MUISETTINGS } } },
                                   });
}

TEST(MenuBar, TakesTheGermanTextsAndKeys)
{
    const std::unique_ptr<Catalog> catalog = germanCatalog();
    ASSERT_TRUE(catalog);
    std::ostringstream errors;
    MainWindow window(catalog.get(), errors);
    expectMenus(*window.menuBar(), {
                                       { "Zoetra",
                                         { { "Öffnen...", "Ctrl+O", MENU_OPEN },
                                           { "", "", 0 },
                                           { "Über...", "Ctrl+?", MENU_ABOUT },
                                           { "", "", 0 },
                                           { "Verbergen", "Ctrl+H", MENU_HIDE },
                                           { "Beenden", "Ctrl+Q", MENU_QUIT } } },
                                       { "Einstellungen", { { "MUI...", "", MENU_MUISETTINGS } } },
                                   });
    EXPECT_EQ(window.pauseButton()->toolTip(), QStringLiteral("Anhalten oder fortsetzen"));
}

TEST(MenuBar, KeepsATranslationsOwnKeyAndAnItemWithoutOne)
{
    const std::unique_ptr<Catalog> catalog = Catalog::parse("10 = D\\0Datei laden\n13 = Schluss\n");
    QMenuBar menuBar;
    ShellApp shell(catalog.get(), nullptr, nullptr);
    buildMenuBar(menuBar, menuTable, catalog.get(), shell);
    const std::vector<ShownMenu> menus = shownMenus(menuBar);
    ASSERT_EQ(menus.size(), 2u);
    ASSERT_EQ(menus[0].entries.size(), 6u);
    EXPECT_EQ(menus[0].entries[0].label, "Datei laden");
    EXPECT_EQ(menus[0].entries[0].shortcut, "Ctrl+D");
    EXPECT_EQ(menus[0].entries[5].label, "Schluss");
    EXPECT_EQ(menus[0].entries[5].shortcut, "");
}

// A main window whose requester answers from a list and notes where it was
// asked to start.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.shell()->setFileRequester([this](const std::optional<std::string>& currentPath) {
            askedWith.push_back(currentPath);
            std::optional<std::string> answer = answers.empty() ? std::nullopt : answers.front();
            if (!answers.empty())
                answers.erase(answers.begin());
            return answer;
        });
        window.show();
    }

    std::string animationFile(const std::string& name)
    {
        const std::string path = dir.file(name);
        const std::vector<testing::ChunkSpec> chunks = { testing::paletteChunk(8, 4, 1, { 0x000, 0xFFF }),
                                                         testing::paletteChunk(8, 4, 1, { 0x000, 0xF00 }) };
        EXPECT_TRUE(testing::writeBytes(path, testing::serializeFile(chunks)));
        return path;
    }

    bool playerRuns()
    {
        VideoAreaData& data = window.videoArea()->data();
        std::lock_guard lock(data.processLock);
        return data.process != nullptr;
    }

    testing::TempDir dir;
    std::ostringstream errors;
    MainWindow window { nullptr, errors };
    std::vector<std::optional<std::string>> answers;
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
    answers = { std::nullopt, first, std::nullopt, second };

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
    answers = { missing };
    window.shell()->dispatch(MM_ShellApp_MenuAction, MENU_OPEN);
    EXPECT_EQ(window.shell()->currentPath(), missing);
    EXPECT_EQ(window.infoText()->text().toStdString(), "Cannot open " + missing + ": No such file or directory");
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

TEST_F(ShellTest, UnknownMethodsAndMenuDataDoNothing)
{
    window.shell()->dispatch(MM_ShellApp_MenuAction, 0);
    window.shell()->dispatch(MM_ShellApp_MenuAction, 6);
    window.shell()->dispatch(0xFECEF002, MENU_OPEN);
    EXPECT_TRUE(askedWith.empty());
    EXPECT_FALSE(window.shell()->aboutWindow());
    EXPECT_FALSE(window.shell()->settingsWindow());
}

TEST_F(ShellTest, ButtonsReachThePlayer)
{
    answers = { animationFile("buttons.cdxl") };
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

// Runs check on the requester that call opens, then accepts it with the file
// name given, or cancels it when that is empty. The dialog is polled for
// because it is modal: it runs its own loop inside call.
std::optional<std::string> answerRequester(const FileRequester& requester,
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
        const QStringList selected = dialog->selectedFiles();
        if (selected.size() == 1 && QFileInfo(selected.constFirst()).fileName() == answer)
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
    EXPECT_FALSE(result);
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
    EXPECT_EQ(result, dir.file("B.XL"));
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
