/*
 * Checks how many frame buffers frameRingSize asks for: enough chunks ahead of the current one to
 * last about 200 ms, plus that one, between two and PLAYER_MAX_BUFFERS, with large pictures
 * lowering the count. The helpers build an index in memory, so no animation file is read.
 */
#include "player/frame_ring.h"

#include <gtest/gtest.h>

namespace zoetra {
namespace {

// An index of chunks with so many samples each (0: silent), at 11025 Hz and
// 20 ms a silent chunk, of 320 x 256 pictures unless told otherwise.
Animation indexOf(const std::vector<std::uint16_t>& samples, std::int32_t width = 320, std::int32_t height = 256)
{
    Animation animation;
    animation.width = width;
    animation.height = height;
    for (std::uint16_t count : samples) {
        animation.chunks.push_back(FrameIndexNode { 0, 0, count, 0 });
        // The explicit type is needed because the two arguments differ in type and std::max could
        // not deduce one.
        animation.maxSoundSize = std::max<std::int32_t>(animation.maxSoundSize, count);
    }
    return animation;
}

std::vector<std::uint16_t> repeated(std::size_t count, std::uint16_t samples)
{
    // Parentheses give count copies; braces would mean a list of two elements.
    return std::vector<std::uint16_t>(count, samples);
}

TEST(FrameRing, HoldsTheTimeAheadWithinItsBounds)
{
    std::vector<std::uint16_t> mostlyLong = repeated(20, 441);
    // The five short chunks last 49.9 ms, so four long ones must follow to pass 200 ms: nine
    // ahead, ten in all.
    mostlyLong.insert(mostlyLong.end(), 5, 110);
    struct Case {
        const char* name;
        Animation animation;
        std::size_t size;
    } cases[] = {
        { "40 ms chunks: five ahead", indexOf(repeated(250, 441)), 6 },
        { "80 ms chunks: three ahead make 240 ms", indexOf(repeated(10, 882)), 4 },
        { "10 ms chunks: 21 ahead, 20 make 199.5 ms", indexOf(repeated(100, 110)), 22 },
        { "silent 20 ms chunks: ten ahead", indexOf(repeated(3, 0)), 11 },
        { "one short chunk, ahead round the loop", indexOf({ 110 }), 22 },
        { "a run of short chunks sets the size for the file", indexOf(mostlyLong), 10 },
        { "chunks of one sample: as many as may be", indexOf(repeated(50, 1)), PLAYER_MAX_BUFFERS },
        { "16 MB pictures: four fit 64 MiB", indexOf(repeated(100, 110), 2000, 2000), 4 },
        { "a picture of 64 MiB: never fewer than two", indexOf(repeated(100, 110), 4096, 4096), 2 },
        { "chunks of seconds: still two", indexOf(repeated(3, 60000)), 2 },
    };
    for (const Case& c : cases) {
        // Names the case in a failure, since the loop goes on after one.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frameRingSize(c.animation), c.size);
    }
}

TEST(FrameRing, FollowsTheRatesPlayedAt)
{
    Animation animation = indexOf(repeated(10, 441));
    animation.sampleRate = 22050; // 20 ms a chunk
    EXPECT_EQ(frameRingSize(animation), 11u);
    Animation silent = indexOf(repeated(10, 0));
    silent.silentChunkMicros = silentChunkMicrosFor(10);
    // Two chunks ahead are enough once a silent chunk lasts 100 ms.
    EXPECT_EQ(frameRingSize(silent), 3u);
}

} // namespace
} // namespace zoetra
