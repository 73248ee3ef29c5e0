/*
 * Checks how the sample counts and silent chunks of an animation become start times in
 * microseconds, and how a time is turned back into a chunk. Two tests give hand-made indexes to
 * buildTimeline; the third writes real files, opens them and compares the timeline with
 * getRunningTime. The expected numbers follow one rule: the samples summed so far, converted to
 * microseconds and rounded down once, plus the silent chunks so far at their fixed length.
 */
#include "anim/timeline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "tests/support/cdxl_writer.h"
#include "tests/support/temp_dir.h"

namespace zoetra {
namespace {

// An index of chunks with these samples per channel (0: silent).
Animation indexOf(const std::vector<std::uint16_t>& samples, std::uint32_t sampleRate = SAMPLE_RATE,
                  std::uint32_t silentChunkMicros = SILENT_CHUNK_MS * 1000)
{
    Animation animation;
    animation.sampleRate = sampleRate;
    animation.silentChunkMicros = silentChunkMicros;
    for (const std::uint16_t count : samples) {
        animation.chunks.push_back(FrameIndexNode { 0, 0, count, 0 });
        animation.totalSamples += count;
        // A true comparison adds 1, so silentChunks and totalSamples stay in step with the chunk
        // list.
        animation.silentChunks += count == 0;
    }
    return animation;
}

TEST(ChunkTimeline, StartsComeFromRunningTotalsWithoutRoundingAddingUp)
{
    struct Case {
        const char* name;
        Animation animation;
        std::vector<std::uint64_t> starts;
        std::uint64_t total;
    };
    // In the first case the last chunk starts after 441 + 300 + 300 = 1041 samples, 94421.8 us
    // rounded down to 94421, and two silent chunks of 20000 us each: 134421.
    const Case cases[] = {
        // 300 samples are 27210.9 us: rounded chunk by chunk, three of them
        // would come 2 us short.
        { "sound and silence mixed", indexOf({ 0, 441, 300, 0, 300, 300 }),
          { 0, 20'000, 60'000, 87'210, 107'210, 134'421 }, 161'632 },
        { "silent at a frame rate that does not divide a second", indexOf({ 0, 0, 0 }, SAMPLE_RATE, 41'666),
          { 0, 41'666, 83'332 }, 124'998 },
        { "the rate given in place of the file's", indexOf({ 1000, 0, 1000 }, 8000, 40'000),
          { 0, 125'000, 165'000 }, 290'000 },
        { "one chunk", indexOf({ 441 }), { 0 }, 40'000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkTimeline timeline;
        ASSERT_TRUE(buildTimeline(c.animation, timeline));
        EXPECT_EQ(timeline.startMicros, c.starts);
        EXPECT_EQ(timeline.chunkCount(), c.animation.chunks.size());
        EXPECT_EQ(timeline.totalMicros, c.total);
    }
}

TEST(ChunkTimeline, ChunkAtTimeClampsToTheFirstAndLastChunk)
{
    // Chunks 1 and 2 last no time at all: a silent chunk at 0 us a frame.
    ChunkTimeline timeline;
    // The index is a temporary that is gone after this line, so the timeline must hold its own
    // numbers for the checks below.
    ASSERT_TRUE(buildTimeline(indexOf({ 441, 0, 0, 441, 300 }, SAMPLE_RATE, 0), timeline));
    ASSERT_EQ(timeline.startMicros, (std::vector<std::uint64_t> { 0, 40'000, 40'000, 40'000, 80'000 }));
    constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t micros;
        std::size_t chunk;
    };
    // The answer is the last chunk that starts at or before the time. At 40000 us chunks 1, 2 and
    // 3 all start, so 3 wins over the two without length. From the end at 107210 us onwards the
    // last chunk stays.
    const Case cases[] = {
        { MIN, 0 },    { -1, 0 },        { 0, 0 },         { 39'999, 0 },     { 40'000, 3 }, { 79'999, 3 },
        { 80'000, 4 }, { 107'209, 4 },   { 107'210, 4 },   { 107'211, 4 },    { MAX, 4 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(timeline.chunkAtTime(c.micros), c.chunk) << c.micros << " us";
    EXPECT_EQ(timeline.totalMicros, 107'210u);
    EXPECT_EQ(ChunkTimeline {}.chunkAtTime(1000), 0u) << "no chunks";
}

TEST(ChunkTimeline, TotalAgreesWithTheRunningTimeOfAFile)
{
    // getRunningTime rounds the silent and the sound part down to whole
    // milliseconds each: where their fractions add up past one, the
    // timeline's total is a millisecond longer.
    struct Case {
        const char* name;
        std::vector<std::size_t> audio; // bytes of each mono chunk
        RateOverride rates;
        std::uint64_t totalMicros;
        std::uint64_t runningTimeMs;
    };
    // A 0 in the rates keeps what the file gives. In the last case 1000 samples take 90702 us and
    // one silent chunk at 24 fps 41666 us, together 132368, while whole milliseconds give only 90
    // + 41 = 131.
    const Case cases[] = {
        { "whole milliseconds", { 441, 0, 441, 0 }, {}, 120'000, 120 },
        { "fractions rounded down alike", { 300, 0 }, {}, 47'210, 47 },
        { "a rate given in place", { 1000, 0, 0 }, { 8000, 25 }, 205'000, 205 },
        { "fractions that add up", { 1000, 0 }, { 0, 24 }, 132'368, 131 },
    };
    testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<testing::ChunkPlan> chunks;
        for (const std::size_t bytes : c.audio) {
            // A chunk given 0 bytes is left without audio and counts as silent; the sample values
            // have no effect on the times.
            testing::ChunkPlan chunk = testing::paletteChunk(8, 1, 1, {});
            chunk.audio.assign(bytes, 1);
            chunks.push_back(chunk);
        }
        const std::string path = dir.file("anim.cdxl");
        ASSERT_TRUE(testing::writeBytes(path, testing::serializeFile(chunks)));
        std::unique_ptr<Animation> animation = openAnimation(path);
        ASSERT_TRUE(animation);
        // Has to come before buildTimeline, which works out the starts from the rates the
        // animation holds at that moment.
        applyRateOverride(*animation, c.rates);
        ChunkTimeline timeline;
        ASSERT_TRUE(buildTimeline(*animation, timeline));
        EXPECT_EQ(timeline.totalMicros, c.totalMicros);
        EXPECT_EQ(getRunningTime(*animation), c.runningTimeMs);
    }
}

} // namespace
} // namespace zoetra
