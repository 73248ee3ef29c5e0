/*
 * Checks how a picture is sized and placed on screen, and how its pixels are resampled to a new
 * size. Most tests run a table of named cases through one function, and the name is traced so that
 * a failure points to its row. The size tests share one rule: a pixel's shape stretches the
 * height, twice for hires and four times for super-hires, before any scale or fit is worked out.
 * Empty pictures, areas or rooms give an empty result rather than a division by zero or a sliver.
 */
#include "gui/picture_geometry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "cli/picture_scale.h"

#include "tests/qt_print.h"

namespace zoetra {
namespace {

constexpr PixelShape SQUARE = PixelShape::SQUARE;
constexpr PixelShape HIRES = PixelShape::HIRES;
constexpr PixelShape SUPER_HIRES = PixelShape::SUPER_HIRES;

// Keys must survive the trip from mode to word and back. Reading is exact: a capital letter, a
// longer word or a trailing space makes the word unknown, and unknown words fall back to KEEP.
TEST(AspectModeKeys, NameEachModeAndReadUnknownWordsAsKeep)
{
    struct Case {
        AspectMode mode;
        const char* key;
    } cases[] = {
        { AspectMode::KEEP, "keep" },
        { AspectMode::WHOLE_MULTIPLES, "whole" },
        { AspectMode::STRETCH, "stretch" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(aspectModeKey(c.mode), QString::fromLatin1(c.key));
        EXPECT_EQ(aspectModeFromKey(QString::fromLatin1(c.key)), c.mode);
    }
    for (const char* unknown : { "", "Whole", "stretched", "whole " })
        EXPECT_EQ(aspectModeFromKey(QString::fromLatin1(unknown)), AspectMode::KEEP) << '"' << unknown << '"';
}

TEST(AspectModes, TheNextModeGoesThroughAllInTurnAndNumbersNameThem)
{
    EXPECT_EQ(nextAspectMode(AspectMode::KEEP), AspectMode::WHOLE_MULTIPLES);
    EXPECT_EQ(nextAspectMode(AspectMode::WHOLE_MULTIPLES), AspectMode::STRETCH);
    EXPECT_EQ(nextAspectMode(AspectMode::STRETCH), AspectMode::KEEP);
    // Number and mode must be inverses for each mode, whatever the numbers are. Numbers outside
    // the range, including ASPECT_MODE_COUNT itself, which is one past the last, read as KEEP.
    for (AspectMode mode : { AspectMode::KEEP, AspectMode::WHOLE_MULTIPLES, AspectMode::STRETCH })
        EXPECT_EQ(aspectModeAt(aspectModeNumber(mode)), mode) << aspectModeKey(mode).toStdString();
    for (int outside : { -1, ASPECT_MODE_COUNT, 1000 })
        EXPECT_EQ(aspectModeAt(outside), AspectMode::KEEP) << outside;
}

TEST(PictureGeometry, PictureRect)
{
    // KEEP fits the displayed shape into the area and centres it. For 640 x 256 hires the shape is
    // 640 x 512; in 1200 x 800 the height limits it, the width is 800 * 640 / 512 = 1000, and
    // (1200 - 1000) / 2 leaves 100 on the left. A 3 x 2 picture in 10 x 10 gets 6.67 rows, rounded
    // to 7, and the 3 spare rows split as 1 above and 2 below.
    struct Case {
        const char* name;
        AspectMode mode;
        QSize picture;
        PixelShape shape;
        QRect area;
        QRect expected;
    } cases[] = {
        { "keep: area wider than the picture", AspectMode::KEEP, { 4, 2 }, SQUARE, { 0, 0, 100, 20 },
          { 30, 0, 40, 20 } },
        { "keep: area taller than the picture", AspectMode::KEEP, { 4, 2 }, SQUARE, { 0, 0, 40, 90 },
          { 0, 35, 40, 20 } },
        { "keep: the area's offset carries over", AspectMode::KEEP, { 4, 2 }, SQUARE, { 5, 7, 100, 20 },
          { 35, 7, 40, 20 } },
        { "keep: 640 x 256 hires shows at 5:4", AspectMode::KEEP, { 640, 256 }, HIRES, { 0, 0, 1200, 800 },
          { 100, 0, 1000, 800 } },
        { "keep: super-hires a quarter as wide as tall", AspectMode::KEEP, { 1280, 200 }, SUPER_HIRES,
          { 0, 0, 400, 400 }, { 0, 75, 400, 250 } },
        { "keep: a third rounds down", AspectMode::KEEP, { 3, 1 }, SQUARE, { 0, 0, 10, 10 }, { 0, 3, 10, 3 } },
        { "keep: two thirds round up, the odd row left over goes below", AspectMode::KEEP, { 3, 2 }, SQUARE,
          { 0, 0, 10, 10 }, { 0, 1, 10, 7 } },
        { "keep: the odd column left over goes right", AspectMode::KEEP, { 2, 2 }, SQUARE, { 0, 0, 11, 8 },
          { 1, 0, 8, 8 } },
        { "keep: a sliver is at least one row", AspectMode::KEEP, { 1000, 1 }, SQUARE, { 0, 0, 10, 10 },
          { 0, 4, 10, 1 } },
        { "keep: a picture larger than the area shrinks", AspectMode::KEEP, { 640, 256 }, HIRES, { 0, 0, 320, 300 },
          { 0, 22, 320, 256 } },

        { "whole: exactly 3x", AspectMode::WHOLE_MULTIPLES, { 4, 2 }, SQUARE, { 0, 0, 12, 9 }, { 0, 1, 12, 6 } },
        { "whole: a column short of 3x is 2x", AspectMode::WHOLE_MULTIPLES, { 4, 2 }, SQUARE, { 0, 0, 11, 9 },
          { 1, 2, 8, 4 } },
        { "whole: hires at exactly 2x", AspectMode::WHOLE_MULTIPLES, { 4, 2 }, HIRES, { 0, 0, 20, 8 },
          { 6, 0, 8, 8 } },
        { "whole: hires a row short of 2x is 1x, two rows a row", AspectMode::WHOLE_MULTIPLES, { 4, 2 }, HIRES,
          { 0, 0, 20, 7 }, { 8, 1, 4, 4 } },
        { "whole: super-hires at 2x", AspectMode::WHOLE_MULTIPLES, { 8, 1 }, SUPER_HIRES, { 3, 3, 17, 9 },
          { 3, 3, 16, 8 } },
        { "whole: below 1x it keeps the shape", AspectMode::WHOLE_MULTIPLES, { 640, 256 }, HIRES,
          { 0, 0, 320, 300 }, { 0, 22, 320, 256 } },
        { "whole: exactly 1x", AspectMode::WHOLE_MULTIPLES, { 640, 256 }, HIRES, { 0, 0, 640, 512 },
          { 0, 0, 640, 512 } },

        { "stretch: the whole area, whatever the shape", AspectMode::STRETCH, { 4, 2 }, HIRES, { 3, 4, 50, 60 },
          { 3, 4, 50, 60 } },

        { "keep: empty area", AspectMode::KEEP, { 4, 2 }, SQUARE, { 0, 0, 0, 10 }, {} },
        { "whole: empty area", AspectMode::WHOLE_MULTIPLES, { 4, 2 }, SQUARE, { 0, 0, 10, 0 }, {} },
        { "stretch: empty area", AspectMode::STRETCH, { 4, 2 }, SQUARE, { 0, 0, 0, 0 }, {} },
        { "keep: empty picture", AspectMode::KEEP, { 0, 2 }, SQUARE, { 0, 0, 10, 10 }, {} },
        { "whole: empty picture", AspectMode::WHOLE_MULTIPLES, { 4, 0 }, HIRES, { 0, 0, 10, 10 }, {} },
        { "stretch: empty picture", AspectMode::STRETCH, { 0, 0 }, SQUARE, { 0, 0, 10, 10 }, {} },
    };
    // WHOLE_MULTIPLES takes the largest multiple that fits both ways: 4 x 2 hires displays as 4 x
    // 4, so 20 x 7 has room for 1x, placed at (20 - 4) / 2 = 8 and (7 - 4) / 2 = 1. Where not even
    // 1x fits, the result is the same as for KEEP.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect rect = pictureRect(c.mode, c.picture, c.shape, c.area);
        // Empty cases expect a default QRect, so the position is compared too: the area's offset
        // must not be carried into an empty result.
        EXPECT_EQ(rect, c.expected);
        // QRect::contains is false for an empty rectangle, so those results are let through first.
        // The rest must lie wholly inside the area, whatever the rounding did.
        EXPECT_TRUE(rect.isEmpty() || c.area.contains(rect));
    }
}

TEST(PictureGeometry, PictureSizeAtAWholeScale)
{
    // At this scale the sides would be 2 * MOST each, one from the picture's width and one from
    // the hires row height. Both must stop at MOST instead of overflowing into a negative size.
    constexpr int MOST = std::numeric_limits<int>::max();
    struct Case {
        const char* name;
        int scale;
        QSize picture;
        PixelShape shape;
        QSize expected;
    } cases[] = {
        { "lores at 1x", 1, { 4, 2 }, SQUARE, { 4, 2 } },
        { "hires at 3x", 3, { 640, 256 }, HIRES, { 1920, 1536 } },
        { "super-hires at 2x", 2, { 320, 200 }, SUPER_HIRES, { 640, 1600 } },
        { "scale 0", 0, { 4, 2 }, SQUARE, {} },
        { "empty picture", 2, { 0, 2 }, SQUARE, {} },
        { "beyond an int", MOST, { 2, 1 }, HIRES, { MOST, MOST } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Super-hires 320 x 200 at 2x gives 320 * 2 = 640 by 200 * 4 * 2 = 1600. A scale of 0 or
        // an empty picture gives a default QSize, which in Qt is -1 x -1 and not 0 x 0, so callers
        // should test it with isEmpty().
        EXPECT_EQ(pictureSizeAt(c.scale, c.picture, c.shape), c.expected);
    }
}

TEST(PictureGeometry, PictureSizeWithin)
{
    // The scale is an upper bound that steps down until the picture fits: 500 x 200 at 3x is 1500
    // wide, too much for 1280, so 2x gives 1000 x 400. When 1x is too large as well, the picture
    // is shrunk to the room at its displayed shape: 4000 x 1000 hires counts as 4000 x 2000 and
    // becomes 1000 x 500.
    struct Case {
        const char* name;
        int scale;
        QSize picture;
        PixelShape shape;
        QSize room;
        QSize expected;
    } cases[] = {
        { "3x fits", 3, { 320, 256 }, SQUARE, { 1280, 800 }, { 960, 768 } },
        { "3x too wide, 2x fits", 3, { 500, 200 }, SQUARE, { 1280, 800 }, { 1000, 400 } },
        { "exactly the room", 2, { 320, 200 }, SQUARE, { 640, 400 }, { 640, 400 } },
        { "a pixel short of 2x", 2, { 320, 200 }, SQUARE, { 640, 399 }, { 320, 200 } },
        { "hires 2x too tall, 1x fits", 2, { 640, 256 }, HIRES, { 1280, 800 }, { 640, 512 } },
        { "larger than the room at 1x: fitted at the shape", 3, { 8000, 8000 }, SQUARE, { 1256, 700 },
          { 700, 700 } },
        { "hires larger than the room: fitted at its displayed shape", 1, { 4000, 1000 }, HIRES, { 1000, 1000 },
          { 1000, 500 } },
        { "a sliver is at least a row", 1, { 10000, 1 }, SQUARE, { 100, 100 }, { 100, 1 } },
        { "scale 0", 0, { 320, 200 }, SQUARE, { 1280, 800 }, {} },
        { "empty picture", 2, { 0, 200 }, SQUARE, { 1280, 800 }, {} },
        { "no room", 1, { 4, 2 }, SQUARE, { 0, 600 }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QSize size = pictureSizeWithin(c.scale, c.picture, c.shape, c.room);
        EXPECT_EQ(size, c.expected);
        // An empty size passes here because the expected value above has already settled whether
        // it should be empty; any other size must not exceed the room on either side.
        EXPECT_TRUE(size.isEmpty() || (size.width() <= c.room.width() && size.height() <= c.room.height()));
    }
}

TEST(PictureGeometry, OpeningPictureSize)
{
    // The room is, side by side, the smaller of 80 % of the available size and what is left after
    // the space around the picture. For 1280 x 1024 with 24 x 400 around, that is 1024 x 819
    // against 1256 x 624, so 1024 x 624, and a huge square picture opens at 624 x 624.
    struct Case {
        const char* name;
        int chosenScale;
        QSize picture;
        PixelShape shape;
        QSize available;
        QSize around;
        QSize expected;
    } cases[] = {
        // 80 % of 1920 x 1080 is 1536 x 864.
        { "2x, never chosen otherwise", 2, { 320, 256 }, SQUARE, { 1920, 1080 }, { 0, 0 }, { 640, 512 } },
        { "3x chosen and fits", 3, { 320, 256 }, SQUARE, { 1920, 1080 }, { 0, 0 }, { 960, 768 } },
        { "1x chosen though more would fit", 1, { 320, 256 }, SQUARE, { 1920, 1080 }, { 0, 0 }, { 320, 256 } },
        { "hires 3x too tall, 2x fits", 3, { 320, 200 }, HIRES, { 1920, 1080 }, { 0, 0 }, { 640, 800 } },
        { "hires only at 1x", 2, { 640, 256 }, HIRES, { 1920, 1080 }, { 0, 0 }, { 640, 512 } },
        { "super-hires only at 1x", 3, { 640, 200 }, SUPER_HIRES, { 1920, 1080 }, { 0, 0 }, { 640, 800 } },
        { "not even 1x: fitted at the shape", 2, { 2000, 1000 }, SQUARE, { 1920, 1080 }, { 0, 0 }, { 1536, 768 } },
        { "hires not even 1x: fitted at its displayed shape", 1, { 1280, 512 }, HIRES, { 1920, 1080 }, { 0, 0 },
          { 1080, 864 } },
        { "exactly 80 %", 2, { 320, 256 }, SQUARE, { 800, 640 }, { 0, 0 }, { 640, 512 } },
        { "80 % rounds down: a pixel short", 2, { 400, 400 }, SQUARE, { 999, 1200 }, { 0, 0 }, { 400, 400 } },
        // 800 x 600 less 24 x 200 around leaves 776 x 400, less than 80 % high.
        { "the window's controls leave exactly 2x", 2, { 320, 200 }, SQUARE, { 800, 600 }, { 24, 200 },
          { 640, 400 } },
        { "the window's controls leave only 1x", 2, { 320, 256 }, SQUARE, { 800, 600 }, { 24, 200 },
          { 320, 256 } },
        { "a picture larger than the screen within what the controls leave", 3, { 8000, 8000 }, SQUARE,
          { 1280, 1024 }, { 24, 400 }, { 624, 624 } },
        { "a scale out of range counts as 2", 0, { 320, 256 }, SQUARE, { 1920, 1080 }, { 0, 0 }, { 640, 512 } },
        { "a scale above 3 counts as 2", 7, { 320, 256 }, SQUARE, { 1920, 1080 }, { 0, 0 }, { 640, 512 } },
        { "a sliver is at least a row", 2, { 10000, 1 }, SQUARE, { 100, 100 }, { 0, 0 }, { 80, 1 } },
        { "a screen of one pixel", 2, { 4, 2 }, SQUARE, { 1, 1 }, { 0, 0 }, { 1, 1 } },
        { "controls that fill the screen", 2, { 4, 2 }, SQUARE, { 800, 600 }, { 24, 600 }, {} },
        { "empty picture", 2, { 0, 0 }, SQUARE, { 1920, 1080 }, { 0, 0 }, {} },
        { "no screen", 2, { 320, 256 }, SQUARE, { 0, 0 }, { 0, 0 }, {} },
    };
    // Rounding down 80 % matters at the edge: 999 gives 799, a pixel short of 2 * 400, so the
    // picture opens at 1x. The share is still at least one pixel, as the one-pixel screen shows,
    // but controls that leave nothing over give an empty size.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(openingPictureSize(c.chosenScale, c.picture, c.shape, c.available, c.around), c.expected);
    }
}

// Each target pixel is the area-weighted average of the source pixels under
// it, channel by channel, rounded halves up; a source row may hold pixels
// past its width (the stride), which never count.
TEST(PictureScale, TargetPixelsAverageTheAreaTheyCover)
{
    // Averages are weighted by overlap. From three pixels to two, each target covers one and a
    // half sources: the left one is (0x00 * 1 + 0x5A * 0.5) / 1.5 = 0x1E. Channels are kept apart:
    // 0xFF with 0x01 makes 0x80 in red, and 0x00 with 0xFF is 127.5, rounded up to 0x80 in green.
    struct Case {
        const char* name;
        PictureSize from;
        std::vector<std::uint32_t> source; // from.width pixels a row, then one pixel past it
        PictureSize to;
        std::vector<std::uint32_t> expected;
    } cases[] = {
        { "the same size is a copy", { 2, 1 }, { 0x123456, 0xABCDEF, 0xFFFFFF }, { 2, 1 }, { 0x123456, 0xABCDEF } },
        { "halved both ways: each 2 x 2 block's mean", { 4, 2 },
          { 0x000000, 0x040404, 0x100000, 0x100000, 0xFFFFFF, 0x080808, 0x0C0C0C, 0x000010, 0x000010, 0xFFFFFF },
          { 2, 1 }, { 0x060606, 0x080008 } },
        { "rows doubled, as a hires picture shows", { 2, 1 }, { 0x102030, 0x405060, 0xFFFFFF }, { 2, 2 },
          { 0x102030, 0x405060, 0x102030, 0x405060 } },
        { "three to two: a middle pixel split in halves", { 3, 1 }, { 0x000000, 0x5A0000, 0xB40000, 0xFFFFFF },
          { 2, 1 }, { 0x1E0000, 0x960000 } },
        { "two to three: the middle pixel takes both", { 2, 1 }, { 0x000000, 0x000090, 0xFFFFFF }, { 3, 1 },
          { 0x000000, 0x000048, 0x000090 } },
        { "no carry between channels, halves round up", { 2, 1 }, { 0xFF00FF, 0x01FF00, 0xFFFFFF }, { 1, 1 },
          { 0x808080 } },
        { "one colour stays itself at any ratio", { 7, 1 },
          { 0x3C5A78, 0x3C5A78, 0x3C5A78, 0x3C5A78, 0x3C5A78, 0x3C5A78, 0x3C5A78, 0 }, { 3, 2 },
          { 0x3C5A78, 0x3C5A78, 0x3C5A78, 0x3C5A78, 0x3C5A78, 0x3C5A78 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stride is counted in pixels, not bytes, and is one more than the width. In most
        // cases the extra pixel is white, so reading it by mistake would brighten the average or
        // shift the next row.
        const auto rowPixels = static_cast<std::size_t>(c.from.width) + 1;
        // A table row with too few pixels would make the scaler read past the vector, so this has
        // to stop the test before the call.
        ASSERT_EQ(c.source.size(), rowPixels * static_cast<std::size_t>(c.from.height));
        // The filler differs from all expected values, top byte included, so a target pixel that
        // is never written shows up. The target has no stride of its own: its rows follow each
        // other directly.
        std::vector<std::uint32_t> target(static_cast<std::size_t>(c.to.width * c.to.height), 0xDEADBEEF);
        scalePicture(c.source.data(), rowPixels, c.from, target.data(), c.to);
        EXPECT_EQ(target, c.expected);
    }
}

} // namespace
} // namespace zoetra
