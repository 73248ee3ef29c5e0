// Opening folders and the files opened last in the window: a folder plays
// its CDXL files as the list, from the command line, a drop or Open folder,
// and says when it gives none; Open recent lists what opened, newest first.
#include "gui/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSettings>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "gui/recent_files.h"
#include "gui/settings_window.h"
#include "gui/video_area.h"
#include "tests/gui_test_support.h"
#include "tests/support/cdxl_writer.h"
#include "tests/support/temp_dir.h"
#include "texts/actions.h"

namespace zoetra {
namespace {

using testing::runEventsUntil;

// Drives one shown window per test through its shell, its menu actions or Qt drag events, and
// reads the outcome back from the current path, the playlist, the information text and the error
// stream. The recent files live in the program settings, beyond the life of a window, so they are
// removed before the window is made and again after it is gone. Files are made in a temporary
// folder, and their returned paths are what the tests expect back.
class WindowOpenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        programSettings().remove(SETTINGS_RECENT_KEY);
        window = std::make_unique<MainWindow>(nullptr, errors);
        // Kept short because a list goes on to its next file only after this wait when one fails
        // to open.
        window->shell()->setFailureWait(10);
        window->show();
    }

    void TearDown() override
    {
        window.reset();
        programSettings().remove(SETTINGS_RECENT_KEY);
    }

    // The name may lead into a subfolder, as in "disc/2.xl", which must have been created first.
    std::string animation(const std::string& name)
    {
        const std::string path = dir.file(name);
        EXPECT_TRUE(testing::writeBytes(path, testing::serializeFile({ testing::paletteChunk(8, 4, 1, { 0, 0xFFF }) })));
        return path;
    }

    // Stays true while an earlier file is still shown, so a test that opens a second one has to
    // check current() as well.
    bool opened() const { return window->videoArea()->data().animation != nullptr; }
    std::string current() const { return window->shell()->currentPath().value_or(""); }
    void act(std::uint32_t id) { window->shell()->dispatch(MM_ShellApp_MenuAction, id); }

    // The files of the list from the one playing on, by Next file.
    std::vector<std::string> listFromCurrent()
    {
        // Next file wraps round, so as many steps as the list has files end on the file it began
        // with. With three files it notes the first, second and third, and the last step returns
        // to the first.
        std::vector<std::string> files;
        for (std::size_t i = 0; i < window->shell()->playlist().size(); ++i) {
            files.push_back(current());
            act(MENU_NEXT_FILE);
        }
        return files;
    }

    // Open recent, filled as it is when it opens.
    QMenu* recentMenu()
    {
        QMenu* program = window->menuBar()->actions().constFirst()->menu();
        for (QAction* item : program->actions()) {
            if (item->menu()) {
                // The menu is never popped up here, so the signal that fills it is sent by hand.
                // Items taken from an earlier call may be gone after a refill; fetch them anew.
                emit item->menu()->aboutToShow();
                return item->menu();
            }
        }
        return nullptr;
    }

    testing::TempDir dir;
    std::ostringstream errors;
    std::unique_ptr<MainWindow> window;
};

TEST_F(WindowOpenTest, AFolderAmongFilesPlaysItsCdxlFilesInItsPlace)
{
    const std::string before = animation("before.cdxl");
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("disc")));
    const std::string two = animation("disc/2.xl");
    // Numbers in names count as numbers: 2 comes before 10, although "10" sorts first as text. The
    // capital extension is accepted too.
    const std::string ten = animation("disc/10.XL");
    animation("disc/2.xl.info");
    // Neither the .info file nor anything in a subfolder may reach the list.
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("disc/sub")));
    animation("disc/sub/1.xl");
    window->shell()->openFiles({ before, dir.file("disc") });
    ASSERT_TRUE(opened());
    EXPECT_EQ(listFromCurrent(), (std::vector<std::string> { before, two, ten }));
}

TEST_F(WindowOpenTest, AFolderDroppedOrChosenWithOpenFolderPlaysAsTheList)
{
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("disc")));
    const std::string a = animation("disc/a.xl");
    // Comes after a.xl only if case is ignored, as a capital B sorts before a small a by character
    // code.
    const std::string b = animation("disc/B.cdxl");

    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(QString::fromStdString(dir.file("disc"))) });
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &drop);
    ASSERT_TRUE(opened());
    EXPECT_EQ(listFromCurrent(), (std::vector<std::string> { a, b }));

    std::vector<std::optional<std::string>> askedWith;
    std::optional<std::string> answer;
    // Takes the place of the folder dialog. The answer is captured by reference: empty it stands
    // for a cancelled dialog, and setting it later changes the next reply.
    window->shell()->setFolderRequester([&](const std::optional<std::string>& currentPath) {
        askedWith.push_back(currentPath);
        return answer;
    });
    animation("other.xl");
    act(MENU_OPEN_FOLDER); // cancelled: the list stays
    ASSERT_EQ(askedWith.size(), 1u);
    EXPECT_EQ(askedWith[0], current());
    EXPECT_EQ(window->shell()->playlist().size(), 2u);
    // The folder above disc, which holds other.xl directly; the two files inside disc must stay
    // out.
    answer = dir.path().string();
    act(MENU_OPEN_FOLDER);
    EXPECT_EQ(listFromCurrent(), (std::vector<std::string> { dir.file("other.xl") }));
}

TEST_F(WindowOpenTest, AFolderThatGivesNothingSaysSoAndWhatPlaysPlaysOn)
{
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("empty")));
    // The folder has a file in it, so the message is about CDXL files and not about an empty
    // folder.
    animation("empty/notes.txt");
    window->shell()->openFiles({ dir.file("empty") });
    EXPECT_FALSE(opened());
    EXPECT_EQ(window->infoText()->text().toStdString(), "No CDXL files in " + dir.file("empty"));
    EXPECT_EQ(errors.str(), "zoetra: " + dir.file("empty") + ": no CDXL files in it\n");

    const std::string playing = animation("playing.cdxl");
    window->shell()->openFiles({ playing });
    ASSERT_TRUE(opened());
    window->shell()->openFiles({ dir.file("empty") });
    EXPECT_TRUE(opened());
    EXPECT_EQ(current(), playing);
}

TEST_F(WindowOpenTest, AFolderThatCannotBeReadSaysWhy)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads any folder";
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("locked")));
    ASSERT_EQ(chmod(dir.file("locked").c_str(), 0), 0);
    window->shell()->openFiles({ dir.file("locked") });
    // Given back before the checks, so that the folder can be read and removed again whatever they
    // find.
    chmod(dir.file("locked").c_str(), 0700);
    EXPECT_FALSE(opened());
    EXPECT_EQ(window->infoText()->text().toStdString(), dir.file("locked") + " cannot be read: Permission denied");
    EXPECT_EQ(errors.str(), "zoetra: " + dir.file("locked") + ": Permission denied\n");
}

TEST_F(WindowOpenTest, OpenRecentListsTheFilesThatOpenedNewestFirstAndPlaysOneAlone)
{
    const std::string a = animation("a.cdxl");
    const std::string b = animation("b.cdxl");
    const std::string bad = dir.file("bad.cdxl");
    ASSERT_TRUE(testing::writeBytes(bad, { 1, 2, 3 }));
    window->shell()->openFiles({ a });
    window->shell()->openFiles({ bad, b });
    // The failed file is passed over from the event loop, after the wait. Asking for b by path
    // matters, since a was opened before and opened() alone could already be true.
    ASSERT_TRUE(runEventsUntil([&] { return current() == b && opened(); }));
    window->shell()->openFiles({ a });
    // Opening a again moves it to the front instead of listing it twice, and the file that failed
    // is not in the list.
    EXPECT_EQ(window->shell()->recentFiles(), (std::vector<std::string> { a, b }));

    QMenu* recent = recentMenu();
    ASSERT_TRUE(recent);
    EXPECT_EQ(recent->title(), QStringLiteral("Open recent"));
    QList<QAction*> items = recent->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0]->text().toStdString(), a);
    EXPECT_EQ(items[1]->text().toStdString(), b);
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items[3]->text(), QStringLiteral("Clear"));
    EXPECT_TRUE(items[3]->isEnabled());

    // A file no longer there is greyed out.
    ASSERT_TRUE(std::filesystem::remove(a));
    items = recentMenu()->actions();
    EXPECT_FALSE(items[0]->isEnabled());
    EXPECT_TRUE(items[1]->isEnabled());
    items[1]->trigger();
    EXPECT_TRUE(opened());
    EXPECT_EQ(current(), b);
    EXPECT_EQ(window->shell()->playlist().size(), 1u);
    // Playing b moves it ahead of a, which keeps its entry though its file has been removed.
    EXPECT_EQ(window->shell()->recentFiles(), (std::vector<std::string> { b, a }));

    recentMenu()->actions().constLast()->trigger();
    EXPECT_TRUE(window->shell()->recentFiles().empty());
    items = recentMenu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_FALSE(items.constLast()->isEnabled());
}

TEST_F(WindowOpenTest, AFileOpenedByARelativePathIsRememberedByItsAbsoluteOne)
{
    const std::string a = animation("a.cdxl");
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    window->shell()->openFiles({ "./a.cdxl" });
    // The directory belongs to the whole process, so it is set back at once for the other tests.
    // The path must have been made absolute by then, with the "./" gone.
    std::filesystem::current_path(was);
    EXPECT_EQ(window->shell()->recentFiles(), (std::vector<std::string> { a }));
}

} // namespace
} // namespace zoetra
