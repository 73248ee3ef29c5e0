// The mouse on the window: the wheel's steps, the wheel over the picture and
// over the volume line, and the picture's context menu, on Qt's offscreen
// platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTest>
#include <QWheelEvent>

#include <climits>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include "gui/main_window.h"
#include "gui/menu_bar.h"
#include "gui/settings_window.h"
#include "gui/shell_app.h"
#include "gui/video_area.h"
#include "gui/wheel_steps.h"
#include "tests/gui_test_support.h"
#include "tests/qt_print.h"
#include "tests/support/cdxl_writer.h"
#include "tests/support/temp_dir.h"
#include "texts/actions.h"
#include "texts/catalog.h"

namespace zoetra {
namespace {

using testing::runEventsUntil;

TEST(WheelSteps, DeltasAddUpToStepsOfANotch)
{
    struct Case {
        const char* name;
        std::vector<int> deltas;
        std::vector<int> steps; // after each delta
        int kept;               // after the last
    } cases[] = {
        { "a notch up", { 120 }, { 1 }, 0 },
        { "a notch down", { -120 }, { -1 }, 0 },
        { "three notches at once", { 360 }, { 3 }, 0 },
        { "a touchpad's quarters", { 30, 30, 30, 30 }, { 0, 0, 0, 1 }, 0 },
        { "down in quarters", { -30, -30, -30, -30, -30 }, { 0, 0, 0, -1, 0 }, -30 },
        { "what is past a step is kept", { 200 }, { 1 }, 80 },
        { "and completes the next", { 200, 40 }, { 1, 1 }, 0 },
        { "a turn back drops what was kept", { 200, -30 }, { 1, 0 }, -30 },
        { "and starts from nothing", { -200, 90, 30 }, { -1, 0, 1 }, 0 },
        { "to and fro is never a step", { 90, -90, 90, -90 }, { 0, 0, 0, 0 }, -90 },
        { "no turn keeps what was kept", { 60, 0, 60 }, { 0, 0, 1 }, 0 },
        { "a device's nonsense is a few steps", { INT_MAX }, { WHEEL_MAX_STEPS }, INT_MAX % WHEEL_STEP_DELTA },
        { "the other way too", { INT_MIN, -1 }, { -WHEEL_MAX_STEPS, 0 }, INT_MIN % WHEEL_STEP_DELTA - 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WheelSteps wheel;
        std::vector<int> steps;
        for (int delta : c.deltas)
            steps.push_back(wheel.add(delta));
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(wheel.kept(), c.kept);
    }
}

// What the wheel sends: a turn by delta over widget, as a mouse gives it.
void turnWheel(QWidget& widget, int delta)
{
    const QPointF centre(widget.width() / 2.0, widget.height() / 2.0);
    QWheelEvent event(centre, widget.mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &event);
}

class MouseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearRememberedChoices();
        window = std::make_unique<MainWindow>(nullptr, errors);
        window->show();
    }

    void TearDown() override
    {
        window.reset();
        clearRememberedChoices();
    }

    static void clearRememberedChoices()
    {
        QSettings settings = programSettings();
        for (const char* key : { SETTINGS_VOLUME_KEY, SETTINGS_MUTE_KEY, SETTINGS_LOOP_KEY })
            settings.remove(key);
    }

    // Twenty silent chunks of a second each, playing.
    void playTwentySeconds()
    {
        const std::string path = dir.file("twenty.cdxl");
        const std::vector<testing::ChunkPlan> chunks(
            20, testing::withRates(testing::paletteChunk(8, 4, 1, { 0x000, 0xFFF }), 0, 1));
        ASSERT_TRUE(testing::writeBytes(path, testing::serializeFile(chunks)));
        window->shell()->openFiles({ path });
        ASSERT_TRUE(runEventsUntil([&] { return window->videoArea()->data().playing == 1; }));
    }

    testing::TempDir dir;
    std::ostringstream errors;
    std::unique_ptr<MainWindow> window;
};

// Paused at the first chunk, so that every step lands exactly 5 s on; the
// seek bar's wheel does as the picture's, and the bar shows where it landed.
TEST_F(MouseTest, TheWheelOverThePictureOrTheSeekBarSeeksFiveSecondsAStep)
{
    ASSERT_NO_FATAL_FAILURE(playTwentySeconds());
    VideoArea& area = *window->videoArea();
    window->shell()->dispatch(MM_ShellApp_MenuAction, MENU_PAUSE);
    ASSERT_TRUE(runEventsUntil([&] { return area.data().playing == 0; }));
    area.dispatch({ MM_VideoArea_Command, static_cast<std::uint32_t>(PLAYCMD_SEEK), {}, 0 });
    ASSERT_TRUE(runEventsUntil([&] { return area.shownChunk() == 0u; }));

    struct Row {
        const char* name;
        std::vector<int> deltas;
        std::size_t chunk; // on screen after them
    } rows[] = {
        { "a notch up goes forward", { 120 }, 5 },
        { "another adds up", { 120 }, 10 },
        { "a notch down goes back", { -120 }, 5 },
        { "four quarters are a step", { 30, 30, 30, 30 }, 10 },
        { "200 is a step, 80 kept", { -200 }, 5 },
        { "a turn forward drops the 80", { 90, 30 }, 10 },
        { "two notches at once", { -240 }, 0 },
        { "not past the first chunk", { -120 }, 0 },
    };
    const struct {
        const char* name;
        QWidget* widget;
    } targets[] = { { "the picture", &area }, { "the seek bar", window->seekBar() } };
    for (const auto& target : targets) {
        SCOPED_TRACE(target.name);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            for (int delta : row.deltas)
                turnWheel(*target.widget, delta);
            EXPECT_TRUE(runEventsUntil([&] {
                return area.shownChunk() == row.chunk && area.data().playing == 0
                    && window->seekBar()->value() == static_cast<int>(row.chunk) * 1000;
            })) << "on screen: " << area.shownChunk().value_or(99) << ", the bar at " << window->seekBar()->value();
        }
    }
    EXPECT_EQ(window->shell()->volume(), 100) << "the seeking wheel is not the volume's";
}

TEST_F(MouseTest, TheWheelOverTheVolumeLineStepsTheVolume)
{
    QLabel& line = *window->volumeText();
    struct Row {
        const char* name;
        std::vector<int> deltas;
        int volume; // after them
    } rows[] = {
        { "at full, up stays", { 120 }, 100 },
        { "a notch down", { -120 }, 95 },
        { "two notches", { -120, -120 }, 85 },
        { "four quarters up", { 30, 30, 30, 30 }, 90 },
        { "200 down is a step, 80 kept", { -200 }, 85 },
        { "a turn up drops the 80", { 90, 30 }, 90 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (int delta : row.deltas)
            turnWheel(line, delta);
        EXPECT_EQ(window->shell()->volume(), row.volume);
        EXPECT_EQ(line.text(), QStringLiteral("Volume %1 %").arg(row.volume));
    }
    EXPECT_EQ(programSettings().value(SETTINGS_VOLUME_KEY).toInt(), 90) << "remembered as the keys' steps are";
}

// The items of a menu's actions and of its submenus, in order, without
// separators and the submenus' own titles.
std::vector<QAction*> itemsIn(const QList<QAction*>& actions)
{
    std::vector<QAction*> items;
    for (QAction* action : actions) {
        if (action->menu()) {
            const std::vector<QAction*> inner = itemsIn(action->menu()->actions());
            items.insert(items.end(), inner.begin(), inner.end());
        } else if (!action->isSeparator()) {
            items.push_back(action);
        }
    }
    return items;
}

// The context menu holds the very items of the Play and View menus, each
// once, and nothing of the other menus.
TEST_F(MouseTest, ARightClickOnThePictureOpensThePlayAndViewItems)
{
    VideoArea& area = *window->videoArea();
    QMenu& menu = *window->contextMenu();
    ASSERT_FALSE(menu.isVisible());
    // What the window makes of a right click; QTest's click goes to the
    // widget past the window, which would make it.
    QContextMenuEvent click(QContextMenuEvent::Mouse, area.rect().center(), area.mapToGlobal(area.rect().center()));
    QApplication::sendEvent(&area, &click);
    ASSERT_TRUE(runEventsUntil([&] { return menu.isVisible(); }));

    std::set<QAction*> barItems;
    for (int title : { MSG_MENU_PLAY, MSG_MENU_VIEW }) {
        for (QAction* item : itemsIn(menuItems(*window->menuBar(), title)))
            barItems.insert(item);
    }
    std::multiset<std::uint32_t> shown;
    for (QAction* item : itemsIn(menu.actions())) {
        EXPECT_TRUE(barItems.count(item)) << item->text().toStdString() << " is not the menu bar's item";
        shown.insert(item->data().toUInt());
    }
    for (const Action& row : ACTIONS) {
        if (row.menu == ACTION_NO_MENU)
            continue;
        SCOPED_TRACE(row.help.empty() ? std::to_string(row.id) : std::string(row.help));
        const bool wanted = row.menu == MSG_MENU_PLAY || row.menu == MSG_MENU_VIEW;
        EXPECT_EQ(shown.count(row.id), wanted ? 1u : 0u);
    }

    // An item of the context menu acts, and its tick is the menu bar's.
    QAction* loop = nullptr;
    for (QAction* item : itemsIn(menu.actions()))
        loop = item->data().toUInt() == MENU_LOOP ? item : loop;
    ASSERT_NE(loop, nullptr);
    const bool before = window->shell()->loop();
    menu.hide();
    loop->trigger();
    EXPECT_NE(window->shell()->loop(), before);
    EXPECT_EQ(loop->isChecked(), window->shell()->loop());
}

} // namespace
} // namespace zoetra
