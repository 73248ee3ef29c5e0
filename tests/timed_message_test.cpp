// Messages in the text line above the picture: shown for a while, then the
// description again, and never over what a newer file put there.
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>
#include <sstream>

#include "gui/main_window.h"
#include "gui/shell_app.h"
#include "gui/video_area.h"
#include "tests/gui_test_support.h"
#include "tests/support/cdxl_writer.h"
#include "tests/support/temp_dir.h"
#include "texts/actions.h"

namespace zoetra {
namespace {

using testing::paletteChunk;
using testing::runEventsUntil;

class TimedMessage : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<MainWindow>(nullptr, errors);
        window->shell()->setFailureWait(10);
        window->shell()->setPicturesFolder(QString::fromStdString(dir.file("pictures")));
        window->show();
    }

    // A silent file of width x 4 pixels, whose description says its width.
    std::string animation(const std::string& name, int width)
    {
        const std::string path = dir.file(name);
        EXPECT_TRUE(testing::writeBytes(path, testing::serializeFile({ paletteChunk(width, 4, 1, { 0x000, 0xFFF }) })));
        return path;
    }

    // Opens the file and waits for its first frame; the description line then.
    QString open(const std::string& path)
    {
        window->shell()->openFiles({ path });
        EXPECT_TRUE(runEventsUntil([&] { return window->videoArea()->copyShownFrame().has_value(); }));
        return line();
    }

    void saveFrame() { window->shell()->dispatch(MM_ShellApp_MenuAction, MENU_SAVE_FRAME); }
    QString line() const { return window->infoText()->text(); }

    testing::TempDir dir;
    std::ostringstream errors;
    std::unique_ptr<MainWindow> window;
};

TEST_F(TimedMessage, SavedGivesWayToTheDescription)
{
    EXPECT_EQ(window->messageTimer().interval(), WINDOW_MESSAGE_MS);
    const QString description = open(animation("first.cdxl", 8));
    ASSERT_TRUE(description.startsWith(QStringLiteral("8 x 4"))) << description.toStdString();
    window->setMessageTime(50);
    saveFrame();
    EXPECT_EQ(line().toStdString(), "Saved " + dir.file("pictures/first-frame00000.png"));
    EXPECT_TRUE(window->messageTimer().isActive());
    EXPECT_TRUE(runEventsUntil([&] { return line() == description; })) << line().toStdString();

    // A second message while the first shows still goes back to the description.
    window->setMessageTime(60'000);
    saveFrame();
    window->showMessage(QStringLiteral("another"));
    window->setMessageTime(50);
    window->showMessage(QStringLiteral("and another"));
    EXPECT_TRUE(runEventsUntil([&] { return line() == description; })) << line().toStdString();
}

TEST_F(TimedMessage, AFileOpenedMeanwhileKeepsItsLine)
{
    struct Case {
        const char* name;
        bool opens;
    } cases[] = { { "another file", true }, { "a file that does not open", false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(animation("first.cdxl", 8));
        saveFrame();
        ASSERT_TRUE(line().startsWith(QStringLiteral("Saved ")));
        ASSERT_TRUE(window->messageTimer().isActive());
        std::string next = animation("second.cdxl", 16);
        if (!c.opens) {
            next = dir.file("broken.cdxl");
            ASSERT_TRUE(testing::writeBytes(next, { 1, 2, 3 }));
        }
        window->shell()->openFiles({ next });
        // Without a timer that runs, nothing comes back over the line.
        EXPECT_FALSE(window->messageTimer().isActive());
        if (c.opens) {
            EXPECT_TRUE(line().startsWith(QStringLiteral("16 x 4"))) << line().toStdString();
        } else {
            EXPECT_EQ(line().toStdString(), next + " is not a CDXL file");
        }
    }
}

} // namespace
} // namespace zoetra
