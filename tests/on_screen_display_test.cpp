// The text and pause symbol over the picture, the buttons that say what they
// do, and the controls over the picture in fullscreen, on Qt's offscreen
// platform.
#include "gui/on_screen_display.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenuBar>
#include <QSettings>
#include <QTest>

#include <functional>
#include <memory>
#include <sstream>

#include "gui/main_window.h"
#include "gui/settings_window.h"
#include "gui/shell_app.h"
#include "gui/video_area.h"
#include "tests/gui_test_support.h"
#include "tests/support/cdxl_writer.h"
#include "tests/support/temp_dir.h"
#include "texts/actions.h"
#include "texts/catalog.h"

namespace zoetra {
namespace {

using testing::runEventsUntil;

// The columns of image that hold a light pixel, the drawn text's: their
// first and last, or -1 and -1 for none.
std::pair<int, int> lightColumns(const QImage& image)
{
    int first = -1;
    int last = -1;
    // The rows of the text's middle, clear of the box's rounded corners.
    for (int x = 0; x < image.width(); ++x) {
        for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y) {
            if (QColor(image.pixel(x, y)).lightness() > 200) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    }
    return { first, last };
}

class OnScreenDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        area.resize(640, 400);
        area.show();
    }

    QWidget area;
    OnScreenDisplay* display = new OnScreenDisplay(&area);
};

TEST_F(OnScreenDisplayTest, ATextShowsForItsTimeAndThePauseSymbolStays)
{
    EXPECT_TRUE(display->isHidden());
    EXPECT_TRUE(display->testAttribute(Qt::WA_TransparentForMouseEvents));

    display->showMessage(QStringLiteral("Volume 75 %"));
    EXPECT_TRUE(display->isVisible());
    EXPECT_EQ(display->message(), QStringLiteral("Volume 75 %"));
    EXPECT_TRUE(display->messageTimer().isActive());
    EXPECT_EQ(display->messageTimer().interval(), OSD_MESSAGE_MS);
    // A click where it stands goes to the area below.
    EXPECT_EQ(area.childAt(display->geometry().center()), nullptr);

    // Replacing the text gives it no more time; without a text shown it
    // shows nothing.
    display->setMessageDuration(30);
    display->showMessage(QStringLiteral("0:01 / 0:20"));
    display->replaceMessage(QStringLiteral("0:02 / 0:20"));
    EXPECT_EQ(display->message(), QStringLiteral("0:02 / 0:20"));
    EXPECT_TRUE(runEventsUntil([&] { return display->isHidden(); }));
    EXPECT_TRUE(display->message().isEmpty());
    display->replaceMessage(QStringLiteral("0:03 / 0:20"));
    EXPECT_TRUE(display->isHidden());
    EXPECT_TRUE(display->message().isEmpty());

    // The pause symbol stays after a text has gone, and goes with the pause.
    display->setPaused(true);
    EXPECT_TRUE(display->isVisible());
    const QRect symbolAlone = display->geometry();
    display->showMessage(QStringLiteral("Loop file on"));
    EXPECT_GT(display->width(), symbolAlone.width());
    EXPECT_TRUE(runEventsUntil([&] { return display->message().isEmpty(); }));
    EXPECT_TRUE(display->isVisible());
    EXPECT_EQ(display->geometry(), symbolAlone);
    display->setPaused(false);
    EXPECT_TRUE(display->isHidden());
}

// The text's size follows the area's height, within bounds, and the box
// never reaches out of the area, whatever the text.
TEST_F(OnScreenDisplayTest, TheTextScalesWithTheAreaAndStaysInIt)
{
    const QString longText = QString(QStringLiteral("wide ")).repeated(200);
    struct Case {
        const char* name;
        QSize area;
        int fontPixels;
    } cases[] = {
        { "tiny", { 120, 60 }, OSD_MIN_FONT_PX },
        { "a window", { 640, 400 }, 400 / OSD_FONT_PART },
        { "a large screen", { 3840, 2160 }, OSD_MAX_FONT_PX },
    };
    int lastHeight = 0;
    display->setPaused(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        area.resize(c.area);
        display->showMessage(longText);
        EXPECT_EQ(display->fontPixels(), c.fontPixels);
        EXPECT_GT(display->height(), lastHeight);
        lastHeight = display->height();
        EXPECT_TRUE(area.rect().contains(display->geometry()));
        EXPECT_TRUE(display->shownText().endsWith(QChar(0x2026)));
        // A resize alone places it anew.
        area.resize(c.area / 2);
        EXPECT_TRUE(area.rect().contains(display->geometry()));
    }
}

// Texts come from catalogues, and could come from a file's name: each is
// drawn as written, on one line.
TEST_F(OnScreenDisplayTest, TextIsDrawnAsWrittenOnOneLine)
{
    struct Case {
        const char* name;
        QString text;
        QString shown;
    } cases[] = {
        { "markup", QStringLiteral("<b>x</b>"), QStringLiteral("<b>x</b>") },
        { "an image", QStringLiteral("<img src=a width=900>"), QStringLiteral("<img src=a width=900>") },
        { "line breaks", QStringLiteral("a\nb\rc\u2028d"), QStringLiteral("a b c d") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        display->showMessage(c.text);
        EXPECT_EQ(display->message(), c.text);
        EXPECT_EQ(display->shownText(), c.shown);
        const QImage drawn = display->grab().toImage();
        const auto [first, last] = lightColumns(drawn);
        ASSERT_GE(first, 0);
        // Every character is there: far wider than "x" alone would be.
        QFont font = display->font();
        font.setPixelSize(display->fontPixels());
        const QFontMetrics metrics(font);
        EXPECT_GT(last - first + 1, metrics.horizontalAdvance(c.shown) * 3 / 4);
    }
}

// A line beside the seek bar, given the width it asks for, shows the whole
// of a text that is not too long for it.
TEST(ControlLine, AtItsAskedForWidthShowsItsWholeText)
{
    for (const char* text : { "0:04 / 0:05", "12:34 / 59:59", "Volume 95 %", "Muted", "Lautstärke 100 %" }) {
        SCOPED_TRACE(text);
        TextLine line(QString::fromUtf8(text), nullptr, WINDOW_CONTROL_TEXT_CHARS);
        line.resize(line.sizeHint());
        EXPECT_EQ(line.shownText(), QString::fromUtf8(text));
    }
}

// Chunks of a second each, of a colour each.
std::vector<testing::ChunkPlan> secondChunks(int count)
{
    std::vector<testing::ChunkPlan> chunks;
    for (int i = 0; i < count; ++i)
        chunks.push_back(testing::withRates(testing::paletteChunk(8, 4, 1, { 0x000, static_cast<std::uint16_t>(i + 1) },
                                                                  std::vector<std::uint8_t>(32, 1)),
                                            0, 1));
    return chunks;
}

class WindowDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        forgetChoices();
        window = std::make_unique<MainWindow>(catalog.get(), errors);
        window->show();
    }

    void TearDown() override
    {
        window.reset();
        forgetChoices();
    }

    static void forgetChoices()
    {
        QSettings settings = programSettings();
        for (const char* key : { SETTINGS_VOLUME_KEY, SETTINGS_MUTE_KEY, SETTINGS_LOOP_KEY, SETTINGS_ASPECT_KEY,
                                 SETTINGS_SCALE_KEY })
            settings.remove(key);
        settings.remove(windowGeometryKey());
    }

    // Twenty seconds playing from chunk 0 in the active window.
    void play()
    {
        const std::string path = dir.file("seconds.cdxl");
        ASSERT_TRUE(testing::writeBytes(path, testing::serializeFile(secondChunks(20))));
        window->shell()->openFiles({ path });
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        ASSERT_TRUE(runEventsUntil([&] { return area().data().playing == 1 && area().shownChunk() == 0u; }));
    }

    void pauseAtStart()
    {
        ASSERT_NO_FATAL_FAILURE(play());
        QTest::keyClick(window.get(), Qt::Key_Space);
        ASSERT_TRUE(runEventsUntil([&] { return area().paused(); }));
        // It may have gone on to the next chunk before the pause.
        QTest::keyClick(window.get(), Qt::Key_Down);
        ASSERT_TRUE(runEventsUntil([&] { return area().shownChunk() == 0u; }));
    }

    QAction* item(std::uint32_t id)
    {
        for (QAction* title : window->menuBar()->actions()) {
            for (QAction* entry : title->menu()->actions()) {
                if (entry->data().toUInt() == id)
                    return entry;
            }
        }
        return nullptr;
    }

    VideoArea& area() { return *window->videoArea(); }
    OnScreenDisplay& display() { return *window->onScreenDisplay(); }

    std::unique_ptr<Catalog> catalog;
    testing::TempDir dir;
    std::ostringstream errors;
    std::unique_ptr<MainWindow> window;
};

// Each change as the user makes it, from a paused start at chunk 0: the
// text that shows over the picture for a while, beside the pause symbol.
TEST_F(WindowDisplayTest, EachChangeShowsWhatItDidOverThePicture)
{
    ASSERT_NO_FATAL_FAILURE(pauseAtStart());
    struct Row {
        const char* name;
        std::function<void()> change;
        const char* shown;
    } rows[] = {
        { "Right seeks", [&] { QTest::keyClick(window.get(), Qt::Key_Right); }, "0:05 / 0:20" },
        { "Up to the last chunk", [&] { QTest::keyClick(window.get(), Qt::Key_Up); }, "0:19 / 0:20" },
        { "a step back", [&] { QTest::keyClick(window.get(), Qt::Key_Comma); }, "0:18 / 0:20" },
        { "volume down", [&] { QTest::keyClick(window.get(), Qt::Key_9); }, "Volume 95 %" },
        { "mute", [&] { QTest::keyClick(window.get(), Qt::Key_M); }, "Muted" },
        { "and sound again", [&] { item(MENU_MUTE)->trigger(); }, "Volume 95 %" },
        { "Loop file off", [&] { QTest::keyClick(window.get(), Qt::Key_L); }, "Loop file off" },
        { "and on", [&] { item(MENU_LOOP)->trigger(); }, "Loop file on" },
        { "the next aspect mode", [&] { QTest::keyClick(window.get(), Qt::Key_A); }, "Whole multiples" },
        { "an aspect mode's item", [&] { item(MENU_STRETCH)->trigger(); }, "Stretch to fill" },
        { "any text the shell gives", [&] { window->showOnScreen(QStringLiteral("Square pixels")); },
          "Square pixels" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.change();
        // A jump shows where it landed once the player is there.
        EXPECT_TRUE(runEventsUntil([&] { return display().message() == QString::fromUtf8(row.shown); }))
            << "shows " << display().message().toStdString();
        EXPECT_TRUE(display().isVisible());
        EXPECT_TRUE(display().messageTimer().isActive());
        EXPECT_TRUE(display().paused());
    }

    // A click on the seek bar is a seek too.
    SeekBar& bar = *window->seekBar();
    QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar.width() / 2, bar.height() / 2));
    EXPECT_TRUE(runEventsUntil([&] {
        return display().message() == window->positionText()->text() && area().shownChunk() >= 5u
            && area().shownChunk() <= 15u;
    })) << "shows " << display().message().toStdString();

    display().setMessageDuration(30);
    window->showOnScreen(QStringLiteral("gone soon"));
    EXPECT_TRUE(runEventsUntil([&] { return display().message().isEmpty(); }));
    // Paused, the symbol stays.
    EXPECT_TRUE(display().isVisible());
    EXPECT_TRUE(display().paused());
}

// A translation's text, like any other, shows as written.
TEST_F(WindowDisplayTest, ATranslatedTextShowsAsWritten)
{
    catalog = Catalog::parse("66 = <b>%ld</b> %%\n86 = <i>no loop</i>\n");
    window.reset();
    window = std::make_unique<MainWindow>(catalog.get(), errors);
    window->show();
    window->shell()->dispatch(MM_ShellApp_MenuAction, MENU_VOLUME_DOWN);
    EXPECT_EQ(display().shownText(), QStringLiteral("<b>95</b> %"));
    window->shell()->dispatch(MM_ShellApp_MenuAction, MENU_LOOP);
    EXPECT_EQ(display().shownText(), QStringLiteral("<i>no loop</i>"));
}

// The pause button says whether a click pauses or continues, however the
// pause came; the play button starts over, also from a pause, and then the
// pause button pauses again.
TEST_F(WindowDisplayTest, ThePauseButtonFollowsPauseAndContinue)
{
    ASSERT_NO_FATAL_FAILURE(play());
    SymbolButton& pause = *window->pauseButton();
    SymbolButton& play = *window->playButton();
    EXPECT_EQ(play.symbol(), SymbolButton::RESTART);
    EXPECT_EQ(play.toolTip(), QStringLiteral("Play from the start"));
    EXPECT_EQ(pause.symbol(), SymbolButton::PAUSE);
    EXPECT_EQ(pause.toolTip(), QStringLiteral("Pause"));
    EXPECT_FALSE(display().paused());

    struct Row {
        const char* name;
        std::function<void()> toggle;
    } rows[] = {
        { "the key", [&] { QTest::keyClick(window.get(), Qt::Key_Space); } },
        { "the menu", [&] { item(MENU_PAUSE)->trigger(); } },
        { "the button", [&] { QTest::mouseClick(&pause, Qt::LeftButton); } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const bool paused : { true, false }) {
            row.toggle();
            EXPECT_TRUE(runEventsUntil([&] { return area().data().playing == (paused ? 0 : 1); }));
            EXPECT_EQ(pause.symbol(), paused ? SymbolButton::PLAY : SymbolButton::PAUSE);
            EXPECT_EQ(pause.toolTip(), paused ? QStringLiteral("Continue from here") : QStringLiteral("Pause"));
            EXPECT_EQ(display().paused(), paused);
            EXPECT_EQ(display().isVisible(), paused || !display().message().isEmpty());
        }
    }

    // Paused further on, the play button starts over and plays.
    QTest::keyClick(window.get(), Qt::Key_Space);
    ASSERT_TRUE(runEventsUntil([&] { return area().paused(); }));
    QTest::keyClick(window.get(), Qt::Key_Up);
    ASSERT_TRUE(runEventsUntil([&] { return area().shownChunk() == 19u; }));
    QTest::mouseClick(&play, Qt::LeftButton);
    EXPECT_TRUE(runEventsUntil([&] { return !area().paused() && area().shownChunk() <= 1u; }));
    EXPECT_EQ(area().data().playing, 1);
    EXPECT_EQ(pause.symbol(), SymbolButton::PAUSE);
    EXPECT_FALSE(display().paused());
    EXPECT_TRUE(display().message().startsWith(QStringLiteral("0:0")));
}

// In fullscreen a mouse move over the picture shows the controls over its
// bottom, and the pointer, until they have rested a while; the seek bar
// seeks meanwhile and the keys still reach the window.
TEST_F(WindowDisplayTest, InFullscreenAMouseMoveShowsTheControlsForAWhile)
{
    ASSERT_NO_FATAL_FAILURE(pauseAtStart());
    QWidget& controls = *window->controls();
    QTest::keyClick(window.get(), Qt::Key_F);
    ASSERT_TRUE(window->fullScreenMode());
    EXPECT_FALSE(controls.isVisible());
    EXPECT_EQ(window->pointerTimer().interval(), WINDOW_POINTER_HIDE_MS);
    ASSERT_TRUE(runEventsUntil([&] { return area().cursor().shape() == Qt::BlankCursor; }));
    // The picture fills the screen now.
    ASSERT_TRUE(runEventsUntil([&] { return area().height() > controls.sizeHint().height() * 2; }));

    // Two places, since a move to where the pointer already is moves nothing.
    QTest::mouseMove(&area(), area().rect().center());
    QTest::mouseMove(&area(), area().rect().center() + QPoint(5, 5));
    EXPECT_TRUE(controls.isVisible());
    EXPECT_NE(area().cursor().shape(), Qt::BlankCursor);
    EXPECT_TRUE(window->pointerTimer().isActive());
    // Over the picture's bottom, across its width, above it.
    const QRect picture = area().geometry();
    EXPECT_EQ(controls.geometry().bottom(), picture.bottom());
    EXPECT_EQ(controls.width(), picture.width());
    SeekBar& bar = *window->seekBar();
    QWidget& root = *window->centralWidget();
    EXPECT_EQ(root.childAt(bar.mapTo(&root, bar.rect().center())), &bar);

    QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar.width() * 3 / 4, bar.height() / 2));
    EXPECT_TRUE(runEventsUntil([&] { return area().shownChunk() >= 10u; }));
    const std::size_t landed = area().shownChunk().value_or(0);
    QTest::keyClick(window.get(), Qt::Key_Comma);
    EXPECT_TRUE(runEventsUntil([&] { return area().shownChunk() == landed - 1; }));

    // Moved off the controls, they go with the pointer after the wait.
    QTest::mouseMove(&area(), QPoint(area().width() / 2, area().height() / 4));
    EXPECT_TRUE(runEventsUntil([&] { return !controls.isVisible(); }));
    EXPECT_EQ(area().cursor().shape(), Qt::BlankCursor);
    EXPECT_TRUE(window->fullScreenMode());

    // Out of fullscreen they are below the picture again.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_FALSE(window->fullScreenMode());
    EXPECT_TRUE(controls.isVisible());
    EXPECT_TRUE(runEventsUntil([&] { return controls.geometry().top() > area().geometry().bottom(); }));
    EXPECT_NE(area().cursor().shape(), Qt::BlankCursor);
}

} // namespace
} // namespace zoetra
