#include "decode/screen_scaler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zoetra {
namespace {

TEST(NearestIndices, SmallLengthsShowThePixelUnderEachCentre)
{
    struct Case {
        int source;
        int target;
        std::vector<std::int32_t> indices;
    } cases[] = {
        { 1, 1, { 0 } },
        { 1, 4, { 0, 0, 0, 0 } },
        { 4, 4, { 0, 1, 2, 3 } },
        { 2, 4, { 0, 0, 1, 1 } },
        // A centre on the border between two stored pixels shows the left
        // one, as the painter has it.
        { 2, 5, { 0, 0, 0, 1, 1 } },
        { 4, 1, { 1 } },
        { 5, 7, { 0, 1, 1, 2, 3, 3, 4 } },
        { 3, 2, { 0, 2 } },
        { 0, 4, {} },
        { 4, 0, {} },
        { -1, 4, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(nearestIndices(c.source, c.target), c.indices) << c.source << " to " << c.target;
}

// Screen sizes: enlarged, every stored pixel shows, in order, each as many
// times as the ratio gives it (the whole or the next whole number), the
// first at the left and the last at the right; reduced, each screen pixel
// shows the stored one under its centre.
TEST(NearestIndices, ScreenSizesShowEveryPixelInOrder)
{
    struct Case {
        int source;
        int target;
    } cases[] = {
        { 640, 1440 }, { 480, 1080 }, { 640, 3840 }, { 320, 3840 }, { 1920, 3840 }, { 256, 2160 }, { 3840, 1920 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + " to " + std::to_string(c.target));
        const std::vector<std::int32_t> indices = nearestIndices(c.source, c.target);
        ASSERT_EQ(indices.size(), static_cast<std::size_t>(c.target));
        if (c.target < c.source) {
            for (int t = 0; t < c.target; ++t)
                EXPECT_EQ(indices[static_cast<std::size_t>(t)], ((2 * t + 1) * c.source + 2 * c.target - 1) / (2 * c.target) - 1);
            continue;
        }
        EXPECT_EQ(indices.front(), 0);
        EXPECT_EQ(indices.back(), c.source - 1);
        const int fewest = c.target / c.source;
        const int most = (c.target + c.source - 1) / c.source;
        int run = 1;
        for (std::size_t t = 1; t <= indices.size(); ++t) {
            if (t < indices.size() && indices[t] == indices[t - 1]) {
                ++run;
                continue;
            }
            EXPECT_GE(run, fewest) << "pixel " << indices[t - 1];
            EXPECT_LE(run, most) << "pixel " << indices[t - 1];
            if (t < indices.size()) {
                ASSERT_EQ(indices[t], indices[t - 1] + 1) << "at screen pixel " << t;
            }
            run = 1;
        }
    }
}

TEST(ScaleNearest, FillsEachScreenRowFromItsTablesOpaque)
{
    // 3 x 2 stored, rows 4 pixels apart, with a top byte the decoders may
    // leave anything in.
    const std::vector<std::uint32_t> source = {
        0x00000001, 0x00000002, 0x7F000003, 0xDEADBEEF, //
        0x00000011, 0x00000012, 0x00000013, 0xDEADBEEF,
    };
    struct Case {
        const char* name;
        std::vector<std::int32_t> columns;
        std::vector<std::int32_t> rows;
    } cases[] = {
        { "the same size", { 0, 1, 2 }, { 0, 1 } },
        { "repeated rows and columns", { 0, 0, 1, 2, 2 }, { 0, 0, 1 } },
        // A row that comes back after another is scaled again, not copied
        // from the one before.
        { "rows out of order", { 2, 1, 0 }, { 1, 1, 0, 1 } },
        { "one pixel", { 1 }, { 1 } },
        { "rows wider than eight pixels", { 0, 0, 0, 1, 1, 1, 2, 2, 2, 0, 2 }, { 1, 0 } },
    };
    for (const auto& [path, pathName] : SCALE_PATHS) {
        if (!scalePathAvailable(path)) {
            std::printf("scale path %s: not on this CPU, skipped\n", pathName);
            continue;
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(pathName) + ": " + c.name);
            const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(c.columns.size()) + 2;
            constexpr std::uint32_t UNTOUCHED = 0x12345678;
            std::vector<std::uint32_t> target(static_cast<std::size_t>(stride) * c.rows.size(), UNTOUCHED);
            scaleNearestBy(path, source.data(), 4, c.columns, c.rows, target.data(), stride);
            for (std::size_t y = 0; y < c.rows.size(); ++y) {
                for (std::size_t x = 0; x < static_cast<std::size_t>(stride); ++x) {
                    const std::uint32_t seen = target[y * static_cast<std::size_t>(stride) + x];
                    const std::uint32_t expected = x < c.columns.size()
                        ? 0xFF000000 | (source[static_cast<std::size_t>(c.rows[y] * 4 + c.columns[x])] & 0xFFFFFF)
                        : UNTOUCHED;
                    EXPECT_EQ(seen, expected) << "at " << x << "," << y;
                }
            }
        }
    }
}

// Every path against the plain loop on the tables the window makes,
// enlarging and reducing, with a stored picture exactly as large as its
// pixels, so that a load past the last one would be seen by the sanitizers.
TEST(ScaleNearest, EveryPathShowsThePixelsOfTheTables)
{
    struct Case {
        int fromWidth, fromHeight, toWidth, toHeight;
    } cases[] = {
        { 640, 480, 1440, 1080 }, { 640, 480, 3840, 2160 }, { 320, 200, 1921, 1079 }, { 7, 3, 23, 5 },
        { 1, 1, 5, 2 },           { 8, 2, 9, 2 },           { 640, 480, 213, 160 },   { 2000, 2, 640, 3 },
    };
    for (const auto& [path, pathName] : SCALE_PATHS) {
        if (!scalePathAvailable(path)) {
            std::printf("scale path %s: not on this CPU, skipped\n", pathName);
            continue;
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(pathName) + ": " + std::to_string(c.fromWidth) + "x" + std::to_string(c.fromHeight)
                         + " to " + std::to_string(c.toWidth) + "x" + std::to_string(c.toHeight));
            std::vector<std::uint32_t> source(static_cast<std::size_t>(c.fromWidth) * c.fromHeight);
            for (std::size_t i = 0; i < source.size(); ++i)
                source[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF;
            const std::vector<std::int32_t> columns = nearestIndices(c.fromWidth, c.toWidth);
            const std::vector<std::int32_t> rows = nearestIndices(c.fromHeight, c.toHeight);
            std::vector<std::uint32_t> target(static_cast<std::size_t>(c.toWidth) * c.toHeight);
            scaleNearestBy(path, source.data(), c.fromWidth, columns, rows, target.data(), c.toWidth);
            std::size_t wrong = 0;
            for (int y = 0; y < c.toHeight; ++y) {
                for (int x = 0; x < c.toWidth; ++x) {
                    const std::uint32_t expected = 0xFF000000 | source[std::size_t(rows[y]) * c.fromWidth + columns[x]];
                    wrong += target[std::size_t(y) * c.toWidth + x] != expected;
                }
            }
            EXPECT_EQ(wrong, 0u);
        }
    }
}

} // namespace
} // namespace zoetra
