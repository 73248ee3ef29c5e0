#include "gui/video_area.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "anim/frame_reader.h"
#include "gui/screen_saver.h"
#include "tests/gui_test_support.h"
#include "tests/support/cdxl_writer.h"
#include "tests/support/command_queue_probe.h"
#include "tests/support/temp_dir.h"
#include "texts/catalog.h"
#include "texts/description.h"

namespace zoetra {
namespace {

using testing::ChunkPlan;
using testing::paletteChunk;
using testing::runEventsUntil;

constexpr QRgb RED = 0xFFFF0000;
constexpr QRgb GREEN = 0xFF00FF00;
constexpr QRgb BLUE = 0xFF0000FF;
constexpr QRgb WHITE = 0xFFFFFFFF;
constexpr QRgb BLACK = 0xFF000000;

// Palette entries have four bits each for red, green and blue. On the screen each digit is
// doubled, so 0xF00 shows as RED and 0x888 as 0xFF888888.
const std::vector<std::uint16_t> FOUR_COLOURS = { 0xF00, 0x0F0, 0x00F, 0xFFF };

// Whether every pixel of image inside target is the colour the picture
// (columns x rows of colours, row by row) gives it when scaled over target,
// and every pixel outside it black.
::testing::AssertionResult showsPicture(const QImage& image, QRect target, int columns, int rows,
                                        const std::vector<QRgb>& colours)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The row is cut to a whole number before it is multiplied by columns, so the order of
            // the operations matters. For 4 x 2 colours over 100 x 60, pixel 60,40 is in row 40 *
            // 2 / 60 = 1 and column 60 * 4 / 100 = 2, which is colour 1 * 4 + 2 = 6.
            const QRgb expected = target.contains(x, y)
                ? colours[static_cast<std::size_t>((y - target.y()) * rows / target.height() * columns
                                                   + (x - target.x()) * columns / target.width())]
                : BLACK;
            if (image.pixel(x, y) != expected)
                return ::testing::AssertionFailure()
                    << "pixel " << x << "," << y << " is " << std::hex << image.pixel(x, y) << ", not " << expected;
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult showsStretched(const QImage& image, int columns, int rows, const std::vector<QRgb>& colours)
{
    return showsPicture(image, image.rect(), columns, rows, colours);
}

class VideoAreaTest : public ::testing::Test {
protected:
    // The inner rectangle's size: every source pixel covers whole pixels.
    static constexpr QSize INNER { 100, 60 };

    void SetUp() override
    {
        // At this size each pixel of a 4 x 2 picture covers 25 x 30 screen pixels, with no
        // fraction left to round.
        resizeInner(INNER);
        area.show();
    }

    void resizeInner(QSize inner)
    {
        // The margins are added on top, so that contentsRect() comes out at exactly the size asked
        // for.
        const QMargins frame = area.contentsMargins();
        area.resize(inner + QSize(frame.left() + frame.right(), frame.top() + frame.bottom()));
    }

    std::string writeFile(const std::string& name, const std::vector<ChunkPlan>& chunks)
    {
        const std::string path = dir.file(name);
        // EXPECT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(testing::writeBytes(path, testing::serializeFile(chunks)));
        return path;
    }

    // A file that plays on the frame timer, without sound.
    std::string silentFile(const std::string& name = "silent.cdxl")
    {
        // The lists are palette indexes, row by row. The second picture is the first one mirrored
        // and the third has one colour per row, so no two frames look alike.
        return writeFile(name, { paletteChunk(4, 2, 2, FOUR_COLOURS, { 0, 1, 2, 3, 0, 1, 2, 3 }),
                                 paletteChunk(4, 2, 2, FOUR_COLOURS, { 3, 2, 1, 0, 3, 2, 1, 0 }),
                                 paletteChunk(4, 2, 2, FOUR_COLOURS, { 1, 1, 1, 1, 2, 2, 2, 2 }) });
    }

    // Opens path into the area as a load does, but decodes the chunks into
    // the buffers here, in order, with no player to change them.
    void installWithoutPlayer(const std::string& path, const std::vector<int>& intoBuffers)
    {
        // The position in intoBuffers is the chunk and the value is the buffer: { 1, 1 } decodes
        // chunk 0 and then chunk 1 into buffer 1, the second over the first. An empty list
        // attaches the animation and decodes nothing. shownIndex is left to the caller.
        VideoAreaData& data = area.data();
        ASSERT_TRUE(attachAnimation(data, openAnimation(path)));
        for (int index : intoBuffers)
            ASSERT_EQ(readNextChunk(*data.animation, *data.buffers[static_cast<std::size_t>(index)]), READ_OK);
    }

    QImage innerPicture()
    {
        // The grab includes the widget's frame. Cutting it off makes 0,0 the top left of the inner
        // rectangle, which the expected targets count from.
        const QImage window = area.grab().toImage();
        return window.copy(area.contentsRect());
    }

    // The inner rectangle as the area paints it into an image of a format,
    // as into a window's own image, only within part (of the area) when one
    // is given; the rest keeps the colour FILL.
    static constexpr QRgb FILL = 0xFF123456;
    QImage renderedInner(QImage::Format format, const QRegion& part = {})
    {
        QImage surface(area.size(), format);
        surface.fill(FILL);
        // Rendering puts the part's corner at the offset given.
        area.render(&surface, part.boundingRect().topLeft(), part);
        return surface.copy(area.contentsRect()).convertToFormat(QImage::Format_RGB32);
    }

    bool playerRuns()
    {
        // runningTask is shared with the player's side, so it is read under its lock, which is
        // held until the comparison is done.
        std::lock_guard lock(area.data().runningTaskLock);
        return area.data().runningTask != nullptr;
    }

    testing::TempDir dir;
    QLabel infoText;
    testing::CountingScreenSaver screenSaver;
    std::ostringstream errors;
    // Declared last and so destroyed first, while the label, the screen saver and the stream it
    // was given still exist.
    VideoArea area { nullptr, &infoText, &screenSaver, errors };
};

TEST_F(VideoAreaTest, IsBlackBeforeAnyLoadAndBeforeAnyDecode)
{
    EXPECT_TRUE(showsStretched(innerPicture(), 1, 1, { BLACK }));

    installWithoutPlayer(silentFile(), {});
    // Points at a buffer that no chunk was decoded into, which has to paint as black in each of
    // the modes.
    area.data().shownIndex = 0;
    for (const AspectMode mode : { AspectMode::KEEP, AspectMode::WHOLE_MULTIPLES, AspectMode::STRETCH }) {
        area.setAspectMode(mode);
        EXPECT_TRUE(showsStretched(innerPicture(), 1, 1, { BLACK })) << aspectModeKey(mode).toStdString();
    }
}

TEST_F(VideoAreaTest, StretchesTheFrameToTheInnerRectangle)
{
    installWithoutPlayer(silentFile(), { 0 });
    area.data().shownIndex = 0;
    area.setAspectMode(AspectMode::STRETCH);
    EXPECT_TRUE(showsStretched(innerPicture(), 4, 2, { RED, GREEN, BLUE, WHITE, RED, GREEN, BLUE, WHITE }));

    // Another shape stretches independently in x and y.
    resizeInner({ 40, 90 });
    EXPECT_TRUE(showsStretched(innerPicture(), 4, 2, { RED, GREEN, BLUE, WHITE, RED, GREEN, BLUE, WHITE }));
}

// Eight colours, one for each pixel of a 4 x 2 picture.
const std::vector<std::uint16_t> EIGHT_COLOURS = { 0xF00, 0x0F0, 0x00F, 0xFFF, 0xFF0, 0x0FF, 0xF0F, 0x888 };
const std::vector<QRgb> EIGHT_SHOWN = { RED, GREEN, BLUE, WHITE, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF, 0xFF888888 };

TEST_F(VideoAreaTest, DrawsThePictureWhereTheModePutsItWithBlackAround)
{
    // Areas where each stored pixel covers whole screen pixels, so that sharp
    // scaling is exact.
    struct Case {
        const char* name;
        // A hires pixel counts as half as wide as a lores one: the 4 x 2 picture keeps a shape of
        // 2:1 in lores but is square in hires.
        std::uint8_t resolution;
        AspectMode mode;
        QSize inner;
        // For whole multiples in 30 x 19, lores fits 7 times (28 x 14), since 8 times would be 32
        // wide. Hires fits 4 times (16 x 16), since 5 times would be 20 high. The space left is
        // halved and rounded down: (19 - 14) / 2 gives a top of 2.
        QRect target; // within the inner rectangle
    } cases[] = {
        { "keep, lores, area wider", RESOLUTION_LORES, AspectMode::KEEP, { 100, 60 }, { 0, 5, 100, 50 } },
        { "keep, hires, area wider", RESOLUTION_HIRES, AspectMode::KEEP, { 100, 60 }, { 20, 0, 60, 60 } },
        { "keep, hires, area taller", RESOLUTION_HIRES, AspectMode::KEEP, { 16, 40 }, { 0, 12, 16, 16 } },
        { "whole, lores at 7x", RESOLUTION_LORES, AspectMode::WHOLE_MULTIPLES, { 30, 19 }, { 1, 2, 28, 14 } },
        { "whole, hires at 4x", RESOLUTION_HIRES, AspectMode::WHOLE_MULTIPLES, { 30, 19 }, { 7, 1, 16, 16 } },
        { "stretch, lores", RESOLUTION_LORES, AspectMode::STRETCH, { 100, 60 }, { 0, 0, 100, 60 } },
        { "stretch, hires", RESOLUTION_HIRES, AspectMode::STRETCH, { 40, 90 }, { 0, 0, 40, 90 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkPlan chunk = paletteChunk(4, 2, 3, EIGHT_COLOURS, { 0, 1, 2, 3, 4, 5, 6, 7 });
        // The resolution is read from the chunk in the file, so it has to be set before the chunk
        // is serialized.
        chunk.spare[3] = c.resolution;
        installWithoutPlayer(writeFile("eight.cdxl", { chunk }), { 0 });
        area.data().shownIndex = 0;
        resizeInner(c.inner);
        area.setAspectMode(c.mode);
        EXPECT_TRUE(showsPicture(innerPicture(), c.target, 4, 2, EIGHT_SHOWN));
    }
}

TEST_F(VideoAreaTest, SmoothScalingBlendsNeighbouringPixels)
{
    installWithoutPlayer(silentFile(), { 0 });
    area.data().shownIndex = 0;
    area.setAspectMode(AspectMode::STRETCH);
    EXPECT_FALSE(area.smoothScaling());
    // Columns of 25 pixels: the last of the red one lies on its border.
    EXPECT_EQ(innerPicture().pixel(24, 10), RED);

    area.setSmoothScaling(true);
    // Pixel 24 is the last red column and 25 the first green one, so a blend of the two must hold
    // some of both colours.
    const QRgb border = innerPicture().pixel(24, 10);
    EXPECT_GT(qRed(border), 0);
    EXPECT_GT(qGreen(border), 0);
    EXPECT_EQ(innerPicture().pixel(2, 2), RED) << "away from the borders a pixel keeps its colour";
}

TEST_F(VideoAreaTest, DrawsASmallerChunkFromItsOwnSize)
{
    // The large chunk leaves white in the buffer around where the small one
    // lands; rows of the small one lie a full large row apart.
    const std::string path = writeFile("sizes.cdxl",
                                       { paletteChunk(4, 4, 2, FOUR_COLOURS, std::vector<std::uint8_t>(16, 3)),
                                         paletteChunk(2, 2, 2, FOUR_COLOURS, { 0, 1, 2, 0 }) });
    // Both chunks go into buffer 1, so the small picture lands on top of the large one's pixels.
    installWithoutPlayer(path, { 1, 1 });
    area.data().shownIndex = 1;
    area.setAspectMode(AspectMode::STRETCH);
    // The buffer takes the size of the chunk decoded last. Painting by the size of the larger
    // chunk would bring the white leftovers into view.
    ASSERT_EQ(area.data().buffers[1]->width, 2);
    EXPECT_TRUE(showsStretched(innerPicture(), 2, 2, { RED, GREEN, BLUE, RED }));
}

// The largest difference between two pictures of one size in any colour of
// any pixel.
int largestDifference(const QImage& seen, const QImage& expected)
{
    int largest = 0;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb a = seen.pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            largest = std::max({ largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                 std::abs(qBlue(a) - qBlue(b)) });
        }
    }
    return largest;
}

TEST_F(VideoAreaTest, DrawsThePixelsOfThePaintersOwnScaling)
{
    // A picture of noise in sizes that no whole ratio fits, against the
    // painter scaling the frame over black: sharp pixels the same, smooth
    // ones within one level.
    struct Case {
        const char* name;
        std::uint8_t resolution;
        AspectMode mode;
        QSize inner;
    } cases[] = {
        { "keep, lores", RESOLUTION_LORES, AspectMode::KEEP, { 200, 90 } },
        { "keep, hires", RESOLUTION_HIRES, AspectMode::KEEP, { 151, 97 } },
        { "whole multiples", RESOLUTION_LORES, AspectMode::WHOLE_MULTIPLES, { 120, 77 } },
        { "stretch, enlarged", RESOLUTION_LORES, AspectMode::STRETCH, { 131, 67 } },
        { "stretch, hires", RESOLUTION_HIRES, AspectMode::STRETCH, { 90, 101 } },
        { "stretch, reduced", RESOLUTION_LORES, AspectMode::STRETCH, { 20, 11 } },
        { "its own size", RESOLUTION_LORES, AspectMode::STRETCH, { 37, 23 } },
    };
    for (const Case& c : cases) {
        ChunkPlan chunk = testing::noiseChunk(37, 23, 7);
        chunk.spare[3] = c.resolution;
        installWithoutPlayer(writeFile("noise.cdxl", { chunk }), { 0 });
        area.data().shownIndex = 0;
        resizeInner(c.inner);
        area.setAspectMode(c.mode);
        const std::optional<ShownFrame> frame = area.copyShownFrame();
        ASSERT_TRUE(frame);
        const QImage picture(reinterpret_cast<const uchar*>(frame->pixels.data()), frame->width, frame->height,
                             QImage::Format_RGB32);
        const QRect target = pictureRect(c.mode, picture.size(), area.pixelShape(), QRect(QPoint(), c.inner));
        for (const bool smooth : { false, true }) {
            SCOPED_TRACE(std::string(c.name) + (smooth ? ", smooth" : ", sharp"));
            QImage expected(c.inner, QImage::Format_RGB32);
            expected.fill(Qt::black);
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
            painter.drawImage(target, picture);
            painter.end();
            area.setSmoothScaling(smooth);
            const int most = smooth ? 1 : 0;
            EXPECT_LE(largestDifference(innerPicture(), expected), most);
            EXPECT_LE(largestDifference(renderedInner(QImage::Format_RGB32), expected), most);
            EXPECT_LE(largestDifference(renderedInner(QImage::Format_ARGB32_Premultiplied), expected), most);
        }
        area.setSmoothScaling(false);
    }
}

TEST_F(VideoAreaTest, PaintsThePictureOnlyWhereAsked)
{
    installWithoutPlayer(writeFile("noise.cdxl", { testing::noiseChunk(37, 23, 3) }), { 0 });
    area.data().shownIndex = 0;
    resizeInner({ 131, 67 });
    area.setAspectMode(AspectMode::STRETCH);
    const QImage whole = renderedInner(QImage::Format_RGB32);
    // Two parts of the picture, one reaching into the frame.
    const QRect inner = area.contentsRect();
    const QRect first(inner.left() + 10, inner.top() + 5, 30, 20);
    const QRect second(0, inner.top() + 40, 60, 50);
    const QImage parts = renderedInner(QImage::Format_RGB32, QRegion(first) + QRegion(second));
    for (int y = 0; y < whole.height(); ++y) {
        for (int x = 0; x < whole.width(); ++x) {
            const QPoint inArea = QPoint(x, y) + inner.topLeft();
            const bool asked = first.contains(inArea) || second.contains(inArea);
            ASSERT_EQ(parts.pixel(x, y), asked ? whole.pixel(x, y) : FILL) << "at " << x << "," << y;
        }
    }
}

// Records the region of every paint of the widget it watches.
class PaintRegions : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            regions.push_back(static_cast<QPaintEvent*>(event)->region());
        return false;
    }

    std::vector<QRegion> regions;
};

TEST_F(VideoAreaTest, ANewFrameRepaintsThePicturesRowsAloneWhileItStaysInPlace)
{
    // A 4 x 2 and an 8 x 2 picture: in the 100 x 60 area each is kept
    // between bars above and below it, the second between higher ones.
    installWithoutPlayer(writeFile("two.cdxl",
                                   { paletteChunk(4, 2, 2, FOUR_COLOURS, { 0, 1, 2, 3, 0, 1, 2, 3 }),
                                     paletteChunk(8, 2, 2, FOUR_COLOURS, std::vector<std::uint8_t>(16, 1)) }),
                         { 0, 1 });
    const QRect inner = area.contentsRect();
    const QRect wide = pictureRect(AspectMode::KEEP, { 4, 2 }, PixelShape::SQUARE, inner);
    const QRect wider = pictureRect(AspectMode::KEEP, { 8, 2 }, PixelShape::SQUARE, inner);
    ASSERT_GT(wider.top(), wide.top());
    PaintRegions paints;
    area.installEventFilter(&paints);
    // The first paint, whole, puts the picture in place.
    area.update();
    ASSERT_TRUE(runEventsUntil([&] { return !paints.regions.empty(); }));
    struct Step {
        const char* name;
        int shownIndex;
        QRect repainted;
    } steps[] = {
        { "the same picture", 0, wide },
        { "a picture that fills less of the area", 1, inner },
        { "the next frame of that size", 1, wider },
        { "back to the first size", 0, inner },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        paints.regions.clear();
        area.data().shownIndex = step.shownIndex;
        area.dispatch({ MM_VideoArea_Refresh });
        ASSERT_TRUE(runEventsUntil([&] { return !paints.regions.empty(); }));
        EXPECT_EQ(paints.regions.front(), QRegion(step.repainted));
    }
    area.removeEventFilter(&paints);
}

// A widget that draws a half-transparent white over whatever is under it,
// as the on-screen display does over the picture.
class Veil : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(255, 255, 255, 128));
    }
};

TEST_F(VideoAreaTest, NewFramesLeaveTheBarsBlackUnderWhatIsDrawnOverThem)
{
    // A square picture between bars left and right, in a window with a
    // widget beside the area that can be shown over it.
    QWidget window;
    area.setParent(&window);
    area.move(0, 0);
    installWithoutPlayer(writeFile("square.cdxl", { paletteChunk(2, 2, 2, FOUR_COLOURS, { 0, 1, 2, 3 }),
                                                    paletteChunk(2, 2, 2, FOUR_COLOURS, { 3, 2, 1, 0 }) }),
                         { 0, 1 });
    window.resize(area.size());
    window.show();
    const QRect inner = area.contentsRect();
    const QRect target = pictureRect(AspectMode::KEEP, { 2, 2 }, PixelShape::SQUARE, inner);
    ASSERT_GT(target.left(), inner.left() + 10);
    const QPoint leftBar(inner.left() + 2, inner.top() + 2);
    const QPoint rightBar(inner.right() - 2, inner.bottom() - 2);
    Veil veil(&area);
    veil.setGeometry(inner.left(), inner.top(), 8, 8);
    QWidget cover(&window);
    cover.setAutoFillBackground(true);
    cover.setPalette(QPalette(Qt::red));
    cover.setGeometry(QRect(area.mapTo(&window, rightBar) - QPoint(4, 4), QSize(8, 8)));
    cover.hide();

    // What the window shows: its buffer as painted, not painted anew.
    auto shown = [&] { return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32); };
    auto showFrames = [&](int count) {
        for (int frame = 0; frame < count; ++frame) {
            PaintRegions paints;
            area.installEventFilter(&paints);
            area.data().shownIndex = frame % 2;
            area.dispatch({ MM_VideoArea_Refresh });
            const bool painted = runEventsUntil([&] { return !paints.regions.empty(); });
            area.removeEventFilter(&paints);
            if (!painted)
                return false;
        }
        return true;
    };
    const QPoint veiled = area.mapTo(&window, leftBar);
    const QPoint covered = area.mapTo(&window, rightBar);

    veil.show();
    ASSERT_TRUE(showFrames(1));
    const QRgb onceVeiled = shown().pixel(veiled);
    EXPECT_NE(onceVeiled, BLACK);
    ASSERT_TRUE(showFrames(4));
    EXPECT_EQ(shown().pixel(veiled), onceVeiled) << "the veil is drawn over black each frame, not over itself";

    veil.hide();
    ASSERT_TRUE(showFrames(2));
    EXPECT_EQ(shown().pixel(veiled), BLACK) << "the bar is black again where the veil was";

    // Shown and gone again with no frame between, as while paused.
    cover.show();
    EXPECT_TRUE(runEventsUntil([&] { return shown().pixel(covered) == 0xFFFF0000u; }))
        << "the widget over the bar shows";
    cover.hide();
    EXPECT_TRUE(runEventsUntil([&] { return shown().pixel(covered) == BLACK; })) << "the bar is black where it was";
    ASSERT_TRUE(showFrames(2));
    EXPECT_EQ(shown().pixel(covered), BLACK);
    EXPECT_EQ(shown().pixel(veiled), BLACK);
    area.setParent(nullptr);
}

TEST_F(VideoAreaTest, SizeHintsAddTheFrame)
{
    const QMargins margins = area.contentsMargins();
    const QSize frame(margins.left() + margins.right(), margins.top() + margins.bottom());
    // With a frame of no width, the sums below would hold even if the hints left the frame out.
    ASSERT_GT(frame.width(), 0);
    EXPECT_EQ(area.minimumSizeHint(), QSize(16, 16) + frame);
    EXPECT_EQ(area.sizeHint(), QSize(320, 200) + frame);
    EXPECT_EQ(area.maximumSize(), QSize(10000, 10000) + frame);
}

TEST_F(VideoAreaTest, SetPlayingChangesTheScreenSaverOnlyOnAChange)
{
    // Each value is sent twice: the second call finds the state already set and must not count as
    // another inhibit or release.
    area.dispatch({ MM_VideoArea_SetPlaying, 1 });
    area.dispatch({ MM_VideoArea_SetPlaying, 1 });
    EXPECT_EQ(screenSaver.inhibits, 1);
    EXPECT_EQ(screenSaver.releases, 0);
    area.dispatch({ MM_VideoArea_SetPlaying, 0 });
    area.dispatch({ MM_VideoArea_SetPlaying, 0 });
    EXPECT_EQ(screenSaver.inhibits, 1);
    EXPECT_EQ(screenSaver.releases, 1);
}

TEST_F(VideoAreaTest, AValueThatNamesNoMethodDoesNothing)
{
    // The message carries both a value and a file that could be loaded, so it would show if it
    // were taken for SetPlaying or for Load.
    EXPECT_EQ(area.dispatch({ static_cast<VideoAreaMethod>(0xFECEF004), 1, silentFile() }), 0u);
    EXPECT_FALSE(area.data().animation);
    EXPECT_EQ(screenSaver.inhibits, 0);
}

TEST_F(VideoAreaTest, DropsCommandsWithoutAPlayer)
{
    area.dispatch({ MM_VideoArea_Command, PLAYCMD_TOGGLEPAUSE });
    // Without a player nothing takes commands out of the queue, so an empty queue means that the
    // command was never put in.
    EXPECT_EQ(CommandQueueProbe::waiting(area.data().commands), 0u);

    // Loaded, but no player was started.
    installWithoutPlayer(silentFile(), { 0 });
    area.dispatch({ MM_VideoArea_Command, PLAYCMD_RESTART });
    EXPECT_EQ(CommandQueueProbe::waiting(area.data().commands), 0u);
}

TEST_F(VideoAreaTest, HideWhilePlayingReleasesTheScreenSaverAndPlaysOn)
{
    area.dispatch({ MM_VideoArea_Load, 0, silentFile() });
    // Inhibiting follows the player's own report, which arrives as an event; right after dispatch
    // the count may still be 0.
    ASSERT_TRUE(runEventsUntil([&] { return screenSaver.inhibits == 1; }));
    area.hide();
    // Checked without running events: hiding releases at once and does not wait for the player.
    EXPECT_EQ(screenSaver.releases, 1);

    // Frames go on being published behind the hidden area.
    const std::int32_t hiddenAt = area.data().shownIndex.load();
    // The player changes shownIndex from its side, so a new value proves that another frame was
    // published after the hide.
    ASSERT_TRUE(runEventsUntil([&] { return area.data().shownIndex.load() != hiddenAt; }));
    EXPECT_TRUE(playerRuns());
    // playing is 0 although the player runs: it says whether the area keeps the screen awake, not
    // whether a player exists.
    EXPECT_EQ(area.data().playing, 0);

    // Shown again while it plays, it keeps the screen awake again.
    area.show();
    EXPECT_EQ(screenSaver.inhibits, 2);
    EXPECT_EQ(area.data().playing, 1);
}

TEST_F(VideoAreaTest, PauseReportReleasesTheScreenSaver)
{
    area.dispatch({ MM_VideoArea_Load, 0, silentFile() });
    ASSERT_TRUE(runEventsUntil([&] { return screenSaver.inhibits == 1; }));
    area.dispatch({ MM_VideoArea_Command, PLAYCMD_TOGGLEPAUSE });
    // The command only goes into the player's queue. The release comes when the player reports the
    // pause, so events have to run first.
    EXPECT_TRUE(runEventsUntil([&] { return screenSaver.releases == 1; }));
    area.dispatch({ MM_VideoArea_Command, PLAYCMD_TOGGLEPAUSE });
    EXPECT_TRUE(runEventsUntil([&] { return screenSaver.inhibits == 2; }));
}

// The descriptor number under which this process has path open, or -1.
int openDescriptorOf(const std::string& path)
{
    // The links under /proc/self/fd hold resolved paths, so path is resolved too before they are
    // compared. The file has to exist, or canonical() throws.
    const auto target = std::filesystem::canonical(path);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // A descriptor can be closed between listing and reading. With the error argument such an
        // entry gives an empty path, which matches nothing, instead of an exception.
        if (std::filesystem::read_symlink(entry.path(), error) == target)
            return std::stoi(entry.path().filename().string());
    }
    return -1;
}

TEST_F(VideoAreaTest, LoadStopsThePlayerAndFreesItsAnimationBeforeOpening)
{
    const std::string first = silentFile("first.cdxl");
    area.dispatch({ MM_VideoArea_Load, 0, first });
    ASSERT_TRUE(runEventsUntil([&] { return screenSaver.inhibits == 1; }));
    const int descriptor = openDescriptorOf(first);
    ASSERT_GE(descriptor, 0);

    // This name reaches the first file only while its animation is still
    // open: the load must fail on it.
    const std::string throughFirst = "/proc/self/fd/" + std::to_string(descriptor);
    area.dispatch({ MM_VideoArea_Load, 0, throughFirst });
    EXPECT_FALSE(area.data().animation);
    EXPECT_FALSE(playerRuns());
    // Checked right after dispatch: the load itself waits for the old player's thread to end.
    EXPECT_EQ(testing::playerThreads(0), 0);
    EXPECT_EQ(screenSaver.releases, 1);
    EXPECT_EQ(infoText.text().toStdString(), "Cannot open " + throughFirst + ": No such file or directory");

    // And a second file that opens replaces the first's player with its own.
    area.dispatch({ MM_VideoArea_Load, 0, first });
    ASSERT_TRUE(runEventsUntil([&] { return screenSaver.inhibits == 2; }));
    area.dispatch({ MM_VideoArea_Load, 0, silentFile("second.cdxl") });
    // The first file still exists on disk, so -1 means that this process no longer has it open.
    EXPECT_EQ(openDescriptorOf(first), -1);
    EXPECT_EQ(area.data().playing, 0) << "the new player has not reported yet";
    EXPECT_TRUE(playerRuns());
}

TEST_F(VideoAreaTest, SuccessfulLoadDescribesTheAnimation)
{
    const std::string path = silentFile();
    area.dispatch({ MM_VideoArea_Load, 0, path });
    // A second, separate opening of the same file supplies the expected text. The area was made
    // without a catalogue, so the description gets none either.
    const auto animation = openAnimation(path);
    ASSERT_TRUE(animation);
    EXPECT_EQ(infoText.text().toStdString(), describeAnimation(*animation, nullptr));
    EXPECT_TRUE(playerRuns());
    EXPECT_TRUE(errors.str().empty());
}

TEST_F(VideoAreaTest, RateOverrideHoldsForTheDescriptionOfEveryLoad)
{
    // 30 chunks without audio: 0.6 s at the default, 3 s at 10 fps.
    const std::string path = writeFile(
        "thirty.cdxl", std::vector<ChunkPlan>(30, paletteChunk(4, 2, 2, FOUR_COLOURS, { 0, 1, 2, 3, 0, 1, 2, 3 })));
    // Set once, before both loads: the second pass shows that a load does not use the override up.
    // At 10 fps a silent chunk lasts 100000 us, and 30 of them make the 0:03.
    area.setRateOverride({ 0, 10 });
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        area.dispatch({ MM_VideoArea_Load, 0, path });
        EXPECT_EQ(infoText.text().toStdString(), "4 x 2 (4 colors) without audio (length 0:03)");
        ASSERT_TRUE(area.data().animation);
        EXPECT_EQ(area.data().animation->silentChunkMicros, 100'000u) << "and the player times chunks by it";
    }
}

struct FailureCase {
    const char* name;
    std::vector<std::uint8_t> bytes; // written to the file, unless missing
    bool missing;
    std::string text;   // the text line, %s standing for the path
    std::string reason; // after "zoetra: PATH: " on standard error
    std::string germanText;
};

std::string withPath(std::string text, const std::string& path)
{
    const auto at = text.find("%s");
    // Only the first %s is replaced, and a path that itself contains %s is put in as it is. A text
    // without one comes back unchanged.
    return at == std::string::npos ? text : text.replace(at, 2, path);
}

std::vector<FailureCase> failureCases()
{
    // No planes, so that the header alone holds the whole picture block and
    // the chunk fits in its size.
    ChunkPlan huge;
    // Even at one byte a pixel, 65535 x 65535 is about 4 GiB, far over the limit of 256 MiB a
    // frame.
    huge.width = 65535;
    huge.height = 65535;
    return {
        { "missing", {}, true, "Cannot open %s: No such file or directory", "No such file or directory",
          "Kann %s nicht öffnen: No such file or directory" },
        { "empty", {}, false, "%s is not a CDXL file", "not a CDXL animation (no complete chunk)",
          "%s ist keine CDXL-Datei" },
        { "text", { 'h', 'e', 'l', 'l', 'o', '\n' }, false, "%s is not a CDXL file",
          "not a CDXL animation (no complete chunk)", "%s ist keine CDXL-Datei" },
        { "too large", testing::serializeFile({ huge }), false, "%s: picture too large",
          "picture too large to play (over 256 MiB a frame)", "%s: Bild zu groß" },
    };
}

TEST_F(VideoAreaTest, FailedLoadSaysWhyAndShowsBlack)
{
    CatalogEnvironment german;
    german.language = "de";
    german.installDir = std::filesystem::path(ZOETRA_SOURCE_CATALOGS);
    // The area gets a plain pointer to the catalogue, which is therefore declared before it and
    // outlives it.
    const std::unique_ptr<Catalog> catalog = openCatalog(german);
    ASSERT_TRUE(catalog);
    QLabel germanText;
    std::ostringstream germanErrors;
    VideoArea germanArea(catalog.get(), &germanText, nullptr, germanErrors);

    for (const FailureCase& c : failureCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".cdxl");
        if (!c.missing) {
            ASSERT_TRUE(testing::writeBytes(path, c.bytes));
        }
        // Loads a good file first, so that each failure has an animation, a player and a picture
        // to clear away; otherwise the checks for none of them would pass without any work.
        area.dispatch({ MM_VideoArea_Load, 0, silentFile() });
        // Leaves only the output of the failing load to compare.
        errors.str("");

        area.dispatch({ MM_VideoArea_Load, 0, path });
        EXPECT_FALSE(area.data().animation);
        EXPECT_FALSE(playerRuns());
        EXPECT_EQ(infoText.text().toStdString(), withPath(c.text, path));
        EXPECT_EQ(infoText.textFormat(), Qt::PlainText);
        EXPECT_EQ(errors.str(), "zoetra: " + path + ": " + c.reason + "\n");
        EXPECT_TRUE(showsStretched(innerPicture(), 1, 1, { BLACK }));

        germanArea.dispatch({ MM_VideoArea_Load, 0, path });
        EXPECT_EQ(germanText.text().toStdString(), withPath(c.germanText, path));
        // Finding the text at position 0 means that the line starts with it. The reason on the
        // error stream stays English even where the label is German.
        EXPECT_EQ(germanErrors.str().rfind("zoetra: " + path + ": " + c.reason, 0), 0u) << "English there";
        germanErrors.str("");
    }
}

// A file name or a catalogue text that reads as markup shows as written: as
// markup these would make the text line 3000 x 2500 pixels.
TEST_F(VideoAreaTest, TextsFromOutsideShowAsWritten)
{
    const std::string missing = dir.file("<img width=3000 height=2500 src=q>.cdxl");
    area.dispatch({ MM_VideoArea_Load, 0, missing });
    EXPECT_EQ(infoText.text().toStdString(), "Cannot open " + missing + ": No such file or directory");
    // Comparing the text is not enough, since text() returns the same string whether or not it is
    // drawn as markup. The height tells: an image laid out from the tag would need at least 2500
    // pixels.
    EXPECT_LT(infoText.sizeHint().height(), 2500);

    // Entry 7 takes the place of "without audio" in the description, so here the markup comes from
    // the catalogue and not from a file name.
    const std::unique_ptr<Catalog> catalog = Catalog::parse("7 = <img width=3000 height=2500 src=q>\n");
    QLabel description;
    std::ostringstream descriptionErrors;
    VideoArea describing(catalog.get(), &description, nullptr, descriptionErrors);
    // The name's slash makes it a file in a folder "<b>x<".
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("<b>x<")));
    // The three silent chunks last 60 ms in all, hence the length of 0:00 below.
    describing.dispatch({ MM_VideoArea_Load, 0, silentFile("<b>x</b>.cdxl") });
    EXPECT_EQ(description.text().toStdString(),
              "4 x 2 (4 colors) <img width=3000 height=2500 src=q> (length 0:00)");
    EXPECT_LT(description.sizeHint().height(), 2500);
}

TEST_F(VideoAreaTest, AFailedLoadEscapesControlCharactersOnTheTerminal)
{
    const std::string missing = dir.file("a\x1b[31mb\nc.cdxl");
    area.dispatch({ MM_VideoArea_Load, 0, missing });
    // The escape byte and the newline are expected as visible backslash sequences, so the message
    // stays on one line and the only real newline is the one that ends it.
    const std::string escaped = dir.file("a\\x1b[31mb\\nc.cdxl");
    EXPECT_EQ(errors.str(), "zoetra: " + escaped + ": No such file or directory\n");
}

} // namespace
} // namespace zoetra
