/*
 * Checks planarToChunky, which turns bit planes into one pen byte per pixel, and the row sizes it
 * depends on. Small hand-made pictures pin down bit order, plane order and row spacing. Random
 * planes are then compared with penByFormula, a slow pixel-by-pixel calculation, in both plane
 * arrangements. A last pair of tests decodes what the test support encoder wrote and confirms that
 * pictures of zero width or height touch no output.
 */
#include "decode/planar.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/support/cdxl_writer.h"

namespace zoetra {
namespace {

// The pen number of one pixel, straight from the bit formula: row y of
// plane p is stored row p * height + y when bit-planar, y * planeCount + p
// when bit-line.
int penByFormula(const std::vector<std::uint8_t>& planes, PlaneArrangement arrangement, int width, int height, int x,
                 int y, int planeCount)
{
    const std::size_t rowBytes = rowBytesFor(width);
    int pen = 0;
    for (int p = 0; p < planeCount; ++p) {
        const int row = arrangement == PlaneArrangement::BitLine ? y * planeCount + p : p * height + y;
        // x >> 3 picks the byte and 7 - (x & 7) the bit, counted from the left. Pixel 10 is in
        // byte 1 at shift 5. Plane p adds its bit with value 1 << p, so a pixel set in planes 0
        // and 2 has pen 5.
        pen |= ((planes[row * rowBytes + (x >> 3)] >> (7 - (x & 7))) & 1) << p;
    }
    return pen;
}

PlaneGeometry bitPlanar(int width, int height)
{
    // The plane count is passed as 0 here, so this helper serves the bit-planar tests alone; a
    // bit-line geometry gets the real count.
    return planeGeometry(PlaneArrangement::BitPlanar, width, height, 0);
}

TEST(Planar, StridesRoundUpToWords)
{
    // A plane row is padded to 16 pixels: width 17 needs 32 pixels, which is 4 bytes of plane and
    // 32 chunky bytes. Width 100 rounds up to 112, or 14 bytes.
    struct Case {
        std::uint32_t width, rowBytes, stride;
    } cases[] = { { 0, 0, 0 }, { 1, 2, 16 }, { 16, 2, 16 }, { 17, 4, 32 }, { 100, 14, 112 }, { 320, 40, 320 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(rowBytesFor(c.width), c.rowBytes);
        EXPECT_EQ(chunkyStrideFor(c.width), c.stride);
    }
}

TEST(Planar, SmallPictures)
{
    struct Case {
        const char* name;
        int width, height, planeCount;
        std::vector<std::uint8_t> planes;
        std::vector<std::pair<int, int>> pixelPen; // (index in chunky, pen)
    } cases[] = {
        { "msb is the leftmost pixel", 1, 1, 1, { 0x80, 0 }, { { 0, 1 } } },
        { "other bits do not reach pixel 0", 1, 1, 1, { 0x7F, 0 }, { { 0, 0 } } },
        { "width 17 takes pixel 16 from byte 2", 17, 1, 1, { 0, 0, 0x80, 0 }, { { 15, 0 }, { 16, 1 } } },
        { "plane 0 is the low bit", 1, 1, 2, { 0x80, 0, 0x00, 0 }, { { 0, 1 } } },
        { "plane 1 is the next bit", 1, 1, 2, { 0x00, 0, 0x80, 0 }, { { 0, 2 } } },
        { "rows are rowBytes apart", 1, 2, 1, { 0x00, 0xFF, 0x80, 0x00 }, { { 0, 0 }, { 16, 1 } } },
        { "eight planes all set", 8, 1, 8, std::vector<std::uint8_t>(16, 0xFF), { { 0, 255 }, { 7, 255 } } },
        { "no planes give pen 0", 3, 1, 0, {}, { { 0, 0 }, { 2, 0 } } },
        { "no planes over rows, with no plane memory at all", 3, 3, 0, {}, { { 0, 0 }, { 18, 0 }, { 34, 0 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 0xEE fill makes a pixel that was never written differ from the pens expected below,
        // so a case that wants pen 0 also proves that the 0 was stored.
        std::vector<std::uint8_t> chunky(chunkyStrideFor(c.width) * c.height, 0xEE);
        planarToChunky(chunky.data(), c.planes.data(), bitPlanar(c.width, c.height), c.width, c.height,
                       c.planeCount);
        for (auto [index, pen] : c.pixelPen)
            EXPECT_EQ(chunky[index], pen) << "at " << index;
    }
}

TEST(Planar, MatchesTheBitFormulaForEveryDepthWidthAndArrangement)
{
    // The fixed seed repeats the same planes on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    for (PlaneArrangement arrangement : { PlaneArrangement::BitPlanar, PlaneArrangement::BitLine }) {
        for (int planeCount = 0; planeCount <= PLANAR_MAX_PLANES; ++planeCount) {
            for (int width : { 1, 7, 15, 16, 33, 100, 128, 129, 250, 640 }) {
                SCOPED_TRACE(::testing::Message() << (arrangement == PlaneArrangement::BitLine ? "bit-line " : "")
                                                  << planeCount << " planes, width " << width);
                const int height = 3;
                std::vector<std::uint8_t> planes(std::size_t { rowBytesFor(width) } * height * planeCount);
                for (auto& byte : planes)
                    byte = static_cast<std::uint8_t>(random());
                std::vector<std::uint8_t> chunky(chunkyStrideFor(width) * height);
                // Unlike the other tests, this one hands the plane count to planeGeometry, because
                // bit-line rows of one plane lie planeCount rows apart.
                planarToChunky(chunky.data(), planes.data(), planeGeometry(arrangement, width, height, planeCount),
                               width, height, planeCount);
                // Just the first width bytes of each row are compared; the padding up to the
                // stride is left out.
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        ASSERT_EQ(chunky[y * chunkyStrideFor(width) + x],
                                  penByFormula(planes, arrangement, width, height, x, y, planeCount))
                            << "pixel " << x << "," << y;
            }
        }
    }
}

TEST(Planar, RoundTripsTheWritersEncoding)
{
    // Width 37 is no multiple of 16, so chunky rows are 48 bytes apart while pens are packed 37
    // apart. The two indexes in the final loop differ for that reason.
    const int width = 37, height = 5, planeCount = 6;
    std::vector<std::uint8_t> pens(width * height);
    for (std::size_t i = 0; i < pens.size(); ++i)
        pens[i] = static_cast<std::uint8_t>((i * 13) & 63);
    const std::vector<std::uint8_t> planes = testing::encodePlanes(pens, width, height, planeCount);
    std::vector<std::uint8_t> chunky(chunkyStrideFor(width) * height);
    planarToChunky(chunky.data(), planes.data(), bitPlanar(width, height), width, height, planeCount);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(chunky[y * chunkyStrideFor(width) + x], pens[y * width + x]);
}

TEST(Planar, EmptyPictureWritesNothing)
{
    // All plane bits are set, so a single decoded pixel would leave a 1 in the zeroed output.
    std::uint8_t chunky[16] = {};
    const std::uint8_t planes[2] = { 0xFF, 0xFF };
    planarToChunky(chunky, planes, bitPlanar(0, 5), 0, 5, 1);
    planarToChunky(chunky, planes, bitPlanar(5, 0), 5, 0, 1);
    for (std::uint8_t byte : chunky)
        EXPECT_EQ(byte, 0);
}

} // namespace
} // namespace zoetra
