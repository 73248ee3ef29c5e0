// The window's place and size from one run to the next: remembered as the
// window had them, kept when files open, and the normal size of a window
// closed maximised or in fullscreen.
#include "gui/main_window.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

#include <functional>
#include <memory>
#include <sstream>

#include "gui/settings_window.h"
#include "gui/video_area.h"
#include "tests/gui_test_support.h"
#include "tests/support/cdxl_writer.h"
#include "tests/support/temp_dir.h"
#include "texts/actions.h"

namespace zoetra {
namespace {

using testing::runEventsUntil;

// Runs windows one after another within one process. start() makes a MainWindow that takes its
// geometry from the program settings, a test moves it, opens files in it or changes its state, and
// saveWindowGeometry() writes the settings for the next start() to read. Because the settings
// carry the geometry from window to window, they are emptied before and after each test.
class WindowGeometryTest : public ::testing::Test {
protected:
    void SetUp() override { forget(); }
    void TearDown() override { forget(); }

    static void forget()
    {
        // The scale goes with the geometry, since it decides the size at which a file opens and a
        // leftover one would change what the tests compare.
        QSettings settings = programSettings();
        settings.remove(windowGeometryKey());
        settings.remove(SETTINGS_SCALE_KEY);
    }

    // A window as the program starts one: the remembered geometry, then shown.
    std::unique_ptr<MainWindow> start()
    {
        auto window = std::make_unique<MainWindow>(nullptr, errors);
        window->restoreWindowGeometry();
        window->show();
        EXPECT_TRUE(runEventsUntil([&] { return window->isVisible(); }));
        return window;
    }

    // A file whose opening size at 2x differs from any size the tests give.
    std::string animation(const std::string& name, int width = 160, int height = 100)
    {
        const std::string path = dir.file(name);
        EXPECT_TRUE(testing::writeBytes(path, testing::serializeFile({ testing::paletteChunk(width, height, 1, { 0, 0xFFF }) })));
        return path;
    }

    bool opened(MainWindow& window) { return window.videoArea()->data().animation != nullptr; }

    testing::TempDir dir;
    std::ostringstream errors;
};

TEST_F(WindowGeometryTest, TheNextWindowComesBackAtTheSizeAndPlaceAndKeepsThemWhenAFileOpens)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect chosen(available.left() + 30, available.top() + 40, 520, 380);
    {
        const std::unique_ptr<MainWindow> first = start();
        // Opened before the geometry is set, so that the sizing a first file brings cannot
        // overwrite the chosen one.
        first->shell()->openFiles({ animation("first.cdxl") });
        ASSERT_TRUE(opened(*first));
        first->setGeometry(chosen);
        // A window system may apply a geometry later than the call, so saving waits until it is in
        // force.
        ASSERT_TRUE(runEventsUntil([&] { return first->geometry() == chosen; }));
        first->saveWindowGeometry();
    }
    for (const bool withFile : { false, true }) {
        SCOPED_TRACE(withFile ? "with a file" : "empty");
        const std::unique_ptr<MainWindow> again = start();
        EXPECT_EQ(again->geometry(), chosen);
        if (withFile) {
            // At 2x this picture is 128 x 600, far from 520 x 380, so a window sized for it would
            // be noticed.
            again->shell()->openFiles({ animation("other.cdxl", 64, 300) });
            ASSERT_TRUE(opened(*again));
            // A resize still queued gets its chance to arrive before the check.
            QCoreApplication::processEvents();
            EXPECT_EQ(again->geometry(), chosen);
            // The scale keys still size the window for the picture.
            again->shell()->dispatch(MM_ShellApp_MenuAction, MENU_SIZE_1);
            EXPECT_NE(again->size(), chosen.size());
        }
    }
}

TEST_F(WindowGeometryTest, WithoutARememberedGeometryTheFirstFileSizesTheWindowAndTheNextDoNot)
{
    const std::unique_ptr<MainWindow> window = start();
    const QSize empty = window->size();
    // Larger than the empty window at the remembered scale of 2.
    window->shell()->openFiles({ animation("first.cdxl", 300, 160) });
    ASSERT_TRUE(opened(*window));
    const QSize sized = window->size();
    EXPECT_NE(sized, empty);
    // 128 x 600 at 2x against 600 x 320 for the first file: an equal size afterwards shows that no
    // second sizing took place.
    window->shell()->openFiles({ animation("second.cdxl", 64, 300) });
    ASSERT_TRUE(opened(*window));
    EXPECT_EQ(window->size(), sized);
}

// A state to close the window in: enter asks for it, entered tells when it has come, and
// maximisedAgain says whether the next window starts maximised.
struct ClosedStateCase {
    const char* name;
    std::function<void(MainWindow&)> enter;
    std::function<bool(MainWindow&)> entered;
    bool maximisedAgain;
};

TEST_F(WindowGeometryTest, AWindowClosedInFullscreenOrMaximisedKeepsItsNormalGeometry)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect normal(available.left() + 20, available.top() + 30, 480, 330);
    const ClosedStateCase cases[] = {
        { "fullscreen", [](MainWindow& w) { w.setFullScreenMode(true); },
          [](MainWindow& w) { return w.isFullScreen(); }, false },
        { "maximised", [](MainWindow& w) { w.showMaximized(); }, [](MainWindow& w) { return w.isMaximized(); },
          true },
    };
    for (const ClosedStateCase& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const std::unique_ptr<MainWindow> first = start();
            first->setGeometry(normal);
            ASSERT_TRUE(runEventsUntil([&] { return first->geometry() == normal; }));
            c.enter(*first);
            // The state alone is not enough: the size must have left 480 x 330 too, or saving the
            // current geometry would pass for saving the normal one.
            ASSERT_TRUE(runEventsUntil([&] { return c.entered(*first) && first->size() != normal.size(); }));
            first->saveWindowGeometry();
        }
        const std::unique_ptr<MainWindow> again = start();
        EXPECT_FALSE(again->isFullScreen());
        EXPECT_FALSE(again->fullScreenMode());
        EXPECT_EQ(again->isMaximized(), c.maximisedAgain);
        again->shell()->openFiles({ animation("first.cdxl") });
        ASSERT_TRUE(opened(*again));
        EXPECT_EQ(again->isMaximized(), c.maximisedAgain);
        // Leaving the maximised state shows whether the normal geometry was kept beneath it; after
        // fullscreen the new window is normal already.
        again->showNormal();
        EXPECT_TRUE(runEventsUntil([&] { return again->geometry() == normal; }))
            << again->width() << " x " << again->height();
    }
}

} // namespace
} // namespace zoetra
