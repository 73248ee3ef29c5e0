// The pixel shape: the choice over the file's resolution bits, and the
// window's Pixel shape submenu, which draws and sizes the file on screen at
// the chosen shape until the next file opens; on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "anim/chunk.h"
#include "gui/main_window.h"
#include "gui/settings_window.h"
#include "gui/shell_app.h"
#include "gui/video_area.h"
#include "tests/gui_test_support.h"
#include "tests/qt_print.h"
#include "tests/support/cdxl_writer.h"
#include "tests/support/temp_dir.h"
#include "texts/actions.h"

namespace zoetra {
namespace {

using testing::paletteChunk;
using testing::runEventsUntil;
using testing::withResolution;

TEST(PixelShape, TheChoiceGoesOverTheFilesResolutionBits)
{
    using enum PixelShapeChoice;
    const struct Case {
        const char* name;
        std::uint8_t displayByte; // header byte 27
        PixelShapeChoice choice;
        PixelShape shape;
    } cases[] = {
        { "no resolution, from the file", 0x00, FROM_FILE, PixelShape::SQUARE },
        { "lores, from the file", RESOLUTION_LORES, FROM_FILE, PixelShape::SQUARE },
        { "hires, from the file", RESOLUTION_HIRES, FROM_FILE, PixelShape::HIRES },
        { "super-hires, from the file", RESOLUTION_SUPERHIRES, FROM_FILE, PixelShape::SUPER_HIRES },
        { "hires beside the other display bits", DISPF_RGB24 | DISPF_KILL_EHB | RESOLUTION_HIRES, FROM_FILE,
          PixelShape::HIRES },
        { "a resolution that names none, from the file", 0x0F, FROM_FILE, PixelShape::SQUARE },
        { "hires chosen for no resolution", 0x00, HIRES, PixelShape::HIRES },
        { "hires chosen for lores", RESOLUTION_LORES, HIRES, PixelShape::HIRES },
        { "super-hires chosen for lores", RESOLUTION_LORES, SUPER_HIRES, PixelShape::SUPER_HIRES },
        { "square chosen for hires", RESOLUTION_HIRES, SQUARE, PixelShape::SQUARE },
        { "square chosen for super-hires", RESOLUTION_SUPERHIRES, SQUARE, PixelShape::SQUARE },
        { "hires chosen for super-hires", RESOLUTION_SUPERHIRES, HIRES, PixelShape::HIRES },
        { "super-hires chosen for hires", RESOLUTION_HIRES, SUPER_HIRES, PixelShape::SUPER_HIRES },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chosenPixelShape(pixelShapeOf(c.displayByte), c.choice), c.shape);
    }
}

// The command line's words and the menu's numbers name the same choices; any
// other word or number leaves the shape to the file.
TEST(PixelShape, WordsAndNumbersNameTheChoices)
{
    using enum PixelShapeChoice;
    const struct Case {
        std::string_view word;
        int number;
        PixelShapeChoice choice;
    } cases[] = {
        { "auto", 0, FROM_FILE },     { "square", 1, SQUARE },   { "hires", 2, HIRES },
        { "superhires", 3, SUPER_HIRES }, { "Hires", 4, FROM_FILE }, { "", -1, FROM_FILE },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(pixelShapeChoiceNamed(c.word), c.choice);
        EXPECT_EQ(pixelShapeChoiceOf(c.number), c.choice);
    }
}

// The bounds of the picture's white pixels in what the video area draws
// itself, without the texts shown over it.
QSize whiteExtent(VideoArea& area)
{
    QImage image(area.size(), QImage::Format_RGB32);
    area.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((row[x] & 0xFFFFFF) == 0xFFFFFF)
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds.size();
}

class PixelShapeWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearSettings();
        window = std::make_unique<MainWindow>(nullptr, errors);
        window->show();
    }

    void TearDown() override
    {
        window.reset();
        clearSettings();
    }

    static void clearSettings()
    {
        QSettings settings = programSettings();
        for (const char* key : { SETTINGS_ASPECT_KEY, SETTINGS_SCALE_KEY })
            settings.remove(key);
        settings.remove(windowGeometryKey());
    }

    // A white picture of 320 x 100 pixels as its file stores them.
    std::string whiteFile(const std::string& name, std::uint8_t resolution = 0)
    {
        const std::string path = dir.file(name);
        EXPECT_TRUE(testing::writeBytes(
            path, testing::serializeFile({ withResolution(
                      paletteChunk(320, 100, 1, { 0x000, 0xFFF }, std::vector<std::uint8_t>(320 * 100, 1)),
                      resolution) })));
        return path;
    }

    void open(const std::string& path)
    {
        window->shell()->openFiles({ path });
        ASSERT_TRUE(window->videoArea()->data().animation);
        ASSERT_TRUE(runEventsUntil([&] { return window->videoArea()->copyShownFrame().has_value(); }));
        // Every file here is white: until the white shows, its picture is
        // still being read.
        ASSERT_TRUE(runEventsUntil([&] { return !shownPicture().isEmpty(); }));
    }

    // The Pixel shape submenu's item of this action, as the View menu holds it.
    QAction* shapeItem(std::uint32_t id)
    {
        for (QAction* title : window->menuBar()->actions()) {
            for (QAction* entry : title->menu()->actions()) {
                if (!entry->menu() || entry->text() != QStringLiteral("Pixel shape"))
                    continue;
                EXPECT_EQ(title->text(), QStringLiteral("View"));
                for (QAction* item : entry->menu()->actions()) {
                    if (item->data().toUInt() == id)
                        return item;
                }
            }
        }
        ADD_FAILURE() << "no item " << id << " in a Pixel shape submenu";
        return nullptr;
    }

    // The one ticked item of the submenu.
    std::uint32_t tickedShape()
    {
        std::uint32_t ticked = 0;
        for (const std::uint32_t id : { MENU_SHAPE_FROM_FILE, MENU_SHAPE_SQUARE, MENU_SHAPE_HIRES,
                                        MENU_SHAPE_SUPER_HIRES }) {
            const QAction* item = shapeItem(id);
            if (item && item->isChecked()) {
                EXPECT_EQ(ticked, 0u) << "two ticked";
                ticked = id;
            }
        }
        return ticked;
    }

    void act(std::uint32_t id) { window->shell()->dispatch(MM_ShellApp_MenuAction, id); }

    int pictureHeight() { return window->videoArea()->contentsRect().height(); }
    QSize shownPicture() { return whiteExtent(*window->videoArea()); }

    testing::TempDir dir;
    std::ostringstream errors;
    std::unique_ptr<MainWindow> window;
};

// The window may be wider than the picture (it is never narrower than its
// controls), so the picture's shape is measured in what is drawn.
TEST_F(PixelShapeWindow, AChosenShapeHoldsForTheFileOnScreenOnly)
{
    const std::string first = whiteFile("first.cdxl"), second = whiteFile("second.cdxl");
    open(first);
    EXPECT_EQ(tickedShape(), MENU_SHAPE_FROM_FILE);
    act(MENU_SIZE_1);
    EXPECT_EQ(pictureHeight(), 100);
    EXPECT_EQ(shownPicture(), QSize(320, 100));

    // Twice as tall for its width, the picture fits the same area at half its width.
    QAction* hires = shapeItem(MENU_SHAPE_HIRES);
    ASSERT_TRUE(hires);
    hires->trigger();
    EXPECT_EQ(tickedShape(), MENU_SHAPE_HIRES);
    EXPECT_EQ(shownPicture(), QSize(160, 100));
    act(MENU_SIZE_1);
    EXPECT_EQ(pictureHeight(), 200);
    EXPECT_EQ(shownPicture(), QSize(320, 200));
    act(MENU_SHAPE_SUPER_HIRES);
    EXPECT_EQ(tickedShape(), MENU_SHAPE_SUPER_HIRES);
    EXPECT_EQ(shownPicture(), QSize(160, 200));

    // The next file shows as its own file says, and so does the first again.
    open(second);
    EXPECT_EQ(tickedShape(), MENU_SHAPE_FROM_FILE);
    act(MENU_SIZE_1);
    EXPECT_EQ(pictureHeight(), 100);
    EXPECT_EQ(shownPicture(), QSize(320, 100));
    open(first);
    EXPECT_EQ(tickedShape(), MENU_SHAPE_FROM_FILE);
    EXPECT_EQ(shownPicture(), QSize(320, 100));
}

TEST_F(PixelShapeWindow, SquareAndFromTheFileForAHiresFile)
{
    open(whiteFile("hires.cdxl", RESOLUTION_HIRES));
    act(MENU_SIZE_1);
    EXPECT_EQ(shownPicture(), QSize(320, 200));
    act(MENU_SHAPE_SQUARE);
    EXPECT_EQ(tickedShape(), MENU_SHAPE_SQUARE);
    act(MENU_SIZE_1);
    EXPECT_EQ(pictureHeight(), 100);
    EXPECT_EQ(shownPicture(), QSize(320, 100));
    act(MENU_SHAPE_FROM_FILE);
    act(MENU_SIZE_1);
    EXPECT_EQ(pictureHeight(), 200);
    EXPECT_EQ(shownPicture(), QSize(320, 200));
}

// --pixel-shape holds for every file of the list, the first one's opening
// size included; the menu changes the file on screen, and the next file
// starts at the command line's again.
TEST_F(PixelShapeWindow, TheCommandLinesShapeHoldsForEveryFile)
{
    window->videoArea()->setPixelShapeForLoads(PixelShapeChoice::HIRES);
    open(whiteFile("first.cdxl"));
    EXPECT_EQ(tickedShape(), MENU_SHAPE_HIRES);
    // Opened at 2x.
    EXPECT_EQ(pictureHeight(), 400);
    EXPECT_EQ(shownPicture(), QSize(640, 400));
    act(MENU_SHAPE_FROM_FILE);
    EXPECT_EQ(shownPicture(), QSize(640, 200));
    open(whiteFile("second.cdxl"));
    EXPECT_EQ(tickedShape(), MENU_SHAPE_HIRES);
    EXPECT_EQ(shownPicture(), QSize(640, 400));
}

} // namespace
} // namespace zoetra
