/*
 * Checks, through GoogleTest, how a CDXL file becomes an Animation. The tests build files from
 * ChunkPlan values, write the bytes to a temporary directory, open them and compare the index,
 * maxima, flags, rates and scan end with hand-worked numbers. Header parsing, layout, running time
 * and the scan-end text are also tested directly on values, without a file. Opening only the first
 * chunks and summarising a file are checked against the same scan results. Sizes and offsets in
 * the expectations mostly come from serializeChunk, so they follow the writer's layout, while
 * durations and flags are written out by hand.
 */
#include "anim/animation.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <tuple>

#include <sys/stat.h>

#include "tests/support/cdxl_writer.h"
#include "tests/support/temp_dir.h"

namespace zoetra {
namespace {

using testing::ChunkPlan;
using testing::paletteChunk;
using testing::serializeFile;

// Works on a copy of the plan, so one base chunk can serve several cases. The info byte is
// replaced whole, not merged: passing 0 bytes with info 1 changes only the encoding, and
// INFOF_STEREO must be combined with an encoding by the caller.
ChunkPlan withAudio(ChunkPlan chunk, std::size_t bytes, std::uint8_t info = 0)
{
    chunk.audio.assign(bytes, 0);
    chunk.info = info;
    return chunk;
}

// GoogleTest builds the fixture anew for each test, so every test has a directory of its own and
// file names cannot clash between tests.
class AnimationFile : public ::testing::Test {
protected:
    // Each call writes the same path, so a second call in one test replaces the file behind an
    // animation opened earlier. Tests that loop over cases let the previous animation go first. A
    // failed write is recorded but does not stop the open that follows.
    std::unique_ptr<Animation> open(const std::vector<std::uint8_t>& bytes, OpenFailure* failure = nullptr)
    {
        const std::string path = dir.file("anim.cdxl");
        EXPECT_TRUE(testing::writeBytes(path, bytes));
        return openAnimation(path, failure);
    }
    // Being a member, the directory outlasts the animations that a test body holds as locals.
    testing::TempDir dir;
};

// Each maximum comes from a different chunk: width and plane 4 data from the first, height and
// sound from the second, plane count from the third. An index that took its sizes from one chunk
// alone would miss at least one of them.
TEST_F(AnimationFile, IndexesChunksAndTheirMaxima)
{
    std::vector<ChunkPlan> chunks = { withAudio(paletteChunk(320, 100, 4, { 0x0FFF }), 100),
                                      withAudio(paletteChunk(160, 200, 2, { 0x0F00 }), 300, INFOF_STEREO),
                                      paletteChunk(16, 16, 5, {}) };
    const std::vector<std::uint8_t> bytes = serializeFile(chunks);
    auto animation = open(bytes);
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->width, 320);
    EXPECT_EQ(animation->height, 200);
    EXPECT_EQ(animation->planeCount, 5);
    EXPECT_EQ(animation->maxSoundSize, 300);
    EXPECT_EQ(animation->flags, ANIMF_AUDIO);
    // The first chunk's 100 mono bytes are 100 samples; the second's 300 stereo bytes are 150 a
    // channel.
    EXPECT_EQ(animation->totalSamples, 100u + 150u);
    EXPECT_EQ(animation->silentChunks, 1u);
    // The conversion buffer must fit the largest width by the largest height, 320 x 200, although
    // no single chunk has that size.
    EXPECT_EQ(animation->reader.chunkyBufferSize, 320u * 200u);
    EXPECT_FALSE(animation->reader.currentChunk);
    ASSERT_EQ(animation->chunks.size(), 3u);
    // Chunks lie back to back, so the second starts at the serialized size of the first.
    const std::uint64_t second = testing::serializeChunk(chunks[0]).size();
    EXPECT_EQ(animation->chunks[1].fileOffset, second);
    // The first chunk is the largest: 320 / 8 x 100 x 4 is 16000 plane bytes, against 160 / 8 x
    // 200 x 2, or 8000, in the second.
    EXPECT_EQ(animation->maxChunkSize, animation->chunks[0].chunkSize);
    // One stereo chunk is enough, even beside mono and silent ones.
    EXPECT_TRUE(hasStereoAudio(*animation));
}

// A scan that stops early keeps the chunks before the trouble, and the file still opens as long as
// there is one. The offset is where the first unindexed chunk begins, and bytesLeft counts from
// there to the end of the file.
TEST_F(AnimationFile, ScanEndsWhereTheChunksEnd)
{
    const std::vector<std::uint8_t> good = serializeFile({ paletteChunk(16, 2, 1, { 0 }) });
    const std::uint64_t goodSize = good.size();
    // A good chunk, then one whose header claims chunkSize, then maybe another good one.
    auto withSizedChunk = [&](std::uint32_t chunkSize, bool goodAfter) {
        ChunkPlan chunk = paletteChunk(16, 2, 1, { 0 });
        // Only the size claimed in the header changes; the bytes written stay those of the
        // ordinary chunk. That is why the expected bytesLeft below uses sizedChunkBytes and not
        // the claimed size.
        chunk.chunkSize = chunkSize;
        std::vector<std::uint8_t> bytes = good;
        const std::vector<std::uint8_t> bad = testing::serializeChunk(chunk);
        bytes.insert(bytes.end(), bad.begin(), bad.end());
        if (goodAfter)
            bytes.insert(bytes.end(), good.begin(), good.end());
        return bytes;
    };
    const std::uint64_t sizedChunkBytes = testing::serializeChunk(paletteChunk(16, 2, 1, { 0 })).size();
    // The sizes probe the edges: 16 is below the 32-byte header, 0 would never move the scan on,
    // and 0x80000020 less the header is 0x80000000, which turns negative in signed 32-bit
    // arithmetic. The last must still count as reaching past the end.
    struct Case {
        const char* name;
        std::function<std::vector<std::uint8_t>()> bytes;
        std::size_t chunks; // 0: the file does not open
        ScanEnd end;        // where and why the scan ended, for a file that opens
    } cases[] = {
        { "empty file", [] { return std::vector<std::uint8_t>(); }, 0, {} },
        { "shorter than a header", [] { return std::vector<std::uint8_t>(31, 0); }, 0, {} },
        { "one chunk", [&] { return good; }, 1, { ScanEnd::END_OF_FILE, goodSize, 0, 0 } },
        { "a header-only chunk of 32 bytes", [] {
              ChunkPlan chunk;
              return serializeFile({ chunk });
          }, 1, { ScanEnd::END_OF_FILE, 32, 0, 0 } },
        { "last chunk reaches past the end", [&] {
              auto bytes = serializeFile({ paletteChunk(16, 2, 1, { 0 }), paletteChunk(16, 2, 1, { 0 }) });
              // One byte less leaves the second chunk goodSize - 1 bytes while its header still
              // claims goodSize.
              bytes.pop_back();
              return bytes;
          }, 1, { ScanEnd::PAST_END, goodSize, goodSize - 1, static_cast<std::uint32_t>(goodSize) } },
        { "fewer than 32 bytes after the last chunk", [&] {
              auto bytes = good;
              // 31 bytes is the longest tail that cannot hold a header. No size can be read from
              // it, so the expected chunkSize is 0.
              bytes.insert(bytes.end(), 31, 0xFF);
              return bytes;
          }, 1, { ScanEnd::SHORT_HEADER, goodSize, 31, 0 } },
        { "chunk size below a header ends the scan", [&] { return withSizedChunk(16, true); }, 1,
          { ScanEnd::SMALLER_THAN_HEADER, goodSize, sizedChunkBytes + goodSize, 16 } },
        { "chunk size 0 first", [&] {
              ChunkPlan chunk = paletteChunk(16, 2, 1, { 0 });
              chunk.chunkSize = 0;
              return serializeFile({ chunk, paletteChunk(16, 2, 1, { 0 }) });
          }, 0, {} },
        { "huge chunk size", [&] { return withSizedChunk(0xFFFFFFFF, false); }, 1,
          { ScanEnd::PAST_END, goodSize, sizedChunkBytes, 0xFFFFFFFF } },
        { "chunk size just past a signed 32-bit distance", [&] { return withSizedChunk(0x80000020, true); }, 1,
          { ScanEnd::PAST_END, goodSize, sizedChunkBytes + goodSize, 0x80000020 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenFailure failure;
        auto animation = open(c.bytes(), &failure);
        if (c.chunks == 0) {
            EXPECT_FALSE(animation);
            EXPECT_EQ(failure.reason, OpenFailure::NO_CHUNKS);
        } else {
            ASSERT_TRUE(animation);
            EXPECT_EQ(animation->chunks.size(), c.chunks);
            // A damaged tail is not a failure to open: the reason stays NONE and the trouble is
            // told by scanEnd alone.
            EXPECT_EQ(failure.reason, OpenFailure::NONE);
            EXPECT_EQ(animation->scanEnd.reason, c.end.reason);
            EXPECT_EQ(animation->scanEnd.offset, c.end.offset);
            EXPECT_EQ(animation->scanEnd.bytesLeft, c.end.bytesLeft);
            EXPECT_EQ(animation->scanEnd.chunkSize, c.end.chunkSize);
        }
    }
}

TEST_F(AnimationFile, IndexesRunsOfSmallChunksAndLargeChunksAlike)
{
    // Chunks of 48 bytes put a header across the end of any block of a power
    // of two that the scan may read at a time, the small chunks of other
    // sizes across more; the large ones (20 KB and more) have their headers
    // read on their own. The first run, 12 MB of small chunks, is long
    // enough to be read ahead on other cores where there are any.
    constexpr std::size_t FIRST = 250000;
    // A 32-byte header and 8 palette entries of 2 bytes make the 48 bytes; 250000 of them are the
    // 12 MB.
    std::vector<ChunkPlan> chunks(FIRST, paletteChunk(0, 0, 0, std::vector<std::uint16_t>(8, 0x0123)));
    for (int i = 0; i < 600; ++i) {
        // The last ten of every 200 chunks are large: 190 to 199, 390 to 399 and 590 to 599. The
        // cuts below rely on this, since chunk 580 then follows a small one and chunk 591 a large
        // one.
        const bool large = i % 200 >= 190;
        chunks.push_back(large ? paletteChunk(320, 64 + i % 7, 8, { 0x0F00 })
                               : withAudio(paletteChunk(320, 1 + i % 5, 4, { 0 }), static_cast<std::size_t>(i % 37)));
    }
    std::vector<std::uint8_t> bytes = serializeFile(chunks);
    std::vector<std::uint64_t> offsets;
    // The expected offsets are running sums of the serialized sizes, worked out apart from the
    // scan under test.
    for (std::uint64_t offset = 0; const ChunkPlan& chunk : chunks) {
        offsets.push_back(offset);
        offset += testing::serializeChunk(chunk).size();
    }
    const struct {
        const char* where;
        std::size_t last;
    } cuts[] = {
        { "ends 20 bytes into a header in the long run of small chunks", 240000 },
        { "ends 20 bytes into a header after a small chunk", FIRST + 580 },
        { "ends 20 bytes into a header after a large chunk", FIRST + 591 },
    };
    for (const auto& cutAt : cuts) {
        SCOPED_TRACE(cutAt.where);
        const std::size_t last = cutAt.last;
        // Keeps the chunks before number last whole, and 20 of the 32 header bytes of that one.
        // The index must then hold exactly last entries.
        std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(offsets[last] + 20));
        auto animation = open(cut);
        ASSERT_TRUE(animation);
        ASSERT_EQ(animation->chunks.size(), last);
        // ASSERT ends the test at the first wrong entry; with EXPECT one slip could print hundreds
        // of thousands of failures. Reading offsets[i + 1] stays in range because each cut lies
        // before the final chunk.
        for (std::size_t i = 0; i < last; ++i) {
            ASSERT_EQ(animation->chunks[i].fileOffset, offsets[i]) << i;
            ASSERT_EQ(animation->chunks[i].chunkSize, offsets[i + 1] - offsets[i]) << i;
        }
        EXPECT_EQ(animation->scanEnd.reason, ScanEnd::SHORT_HEADER);
        EXPECT_EQ(animation->scanEnd.offset, offsets[last]);
        EXPECT_EQ(animation->scanEnd.bytesLeft, 20u);
    }
    // Uncut, the same bytes must index completely, which shows that the earlier ends came from the
    // cuts.
    auto whole = open(bytes);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->chunks.size(), chunks.size());
    EXPECT_EQ(whole->scanEnd.reason, ScanEnd::END_OF_FILE);
    EXPECT_EQ(whole->scanEnd.offset, bytes.size());
}

TEST(ScanEnd, SaysWhereTheFileStopsBeingChunks)
{
    // The byte named depends on the reason. For a file that ends too soon it is the end of the
    // file, 11616 + 2384 = 14000 or 11616 + 7 = 11623; for the other reasons it is where the chunk
    // starts, 11616.
    struct Case {
        ScanEnd end;
        const char* text;
    } cases[] = {
        { { ScanEnd::END_OF_FILE, 14000, 0, 0 }, "" },
        { { ScanEnd::PAST_END, 11616, 2384, 2416 },
          "file ends inside chunk 10 at byte 14000: 2384 bytes of a 2416-byte chunk" },
        { { ScanEnd::SHORT_HEADER, 11616, 7, 0 },
          "file ends inside the header of chunk 10 at byte 11623: 7 of its 32 bytes" },
        { { ScanEnd::SMALLER_THAN_HEADER, 11616, 2384, 16 },
          "chunk 10 at byte 11616 claims 16 bytes, fewer than its header; the 2384 bytes from there on are not read" },
        { { ScanEnd::NO_MEMORY, 11616, 2384, 2416 },
          "out of memory for the index at chunk 10 at byte 11616; the 2384 bytes from there on are not read" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Animation animation;
        // Nine indexed chunks make the one in trouble number 10, counted from 1. Only the count
        // matters here, so the entries stay blank.
        animation.chunks.resize(9);
        animation.scanEnd = c.end;
        EXPECT_EQ(describeScanEnd(animation), c.text);
    }
}

// One chunk can turn a flag on or off for the whole file. A single HAM or undecodable chunk sets
// ANIMF_NONPALETTE. Half-brite needs 6-plane chunks, and one of them with 64 entries or the kill
// bit takes the flag away, while chunks of other depths do not count against it.
TEST_F(AnimationFile, FlagsAndRunningTime)
{
    struct Case {
        const char* name;
        std::vector<ChunkPlan> chunks;
        std::uint32_t flags;
        std::uint64_t totalSamples;
        // Counts chunks without a whole sample per channel, not chunks without sound bytes: one
        // stereo byte sets ANIMF_AUDIO and is still counted here, lasting its 20 ms.
        std::uint32_t silentChunks;
        // Two silent chunks take 2 x 20 ms; 22050 stereo bytes are 11025 samples, one second at
        // the default rate. Two samples last less than a millisecond and come out as 0.
        std::uint64_t runningTimeMs;
    } cases[] = {
        { "silent chunks only", { paletteChunk(8, 1, 1, {}), paletteChunk(8, 1, 1, {}) }, 0, 0, 2, 40 },
        { "a stereo byte has no samples yet counts as audio",
          { withAudio(paletteChunk(8, 1, 1, {}), 1, INFOF_STEREO) }, ANIMF_AUDIO, 0, 1, 20 },
        { "stereo halves its samples", { withAudio(paletteChunk(8, 1, 1, {}), 22050, INFOF_STEREO) }, ANIMF_AUDIO,
          11025, 0, 1000 },
        { "HAM sets the non-palette flag", { paletteChunk(8, 1, 6, {}), withAudio(paletteChunk(8, 1, 6, {}), 0, 1) },
          ANIMF_NONPALETTE, 0, 2, 40 },
        { "an undecodable encoding sets it too", { withAudio(paletteChunk(8, 1, 1, {}), 0, 2) }, ANIMF_NONPALETTE,
          0, 1, 20 },
        { "stereo bit with encoding", { withAudio(paletteChunk(8, 1, 1, {}), 4, INFOF_STEREO | 1) },
          ANIMF_AUDIO | ANIMF_NONPALETTE, 2, 0, 0 },
        { "6 planes of 32 entries are half-brite",
          { paletteChunk(8, 1, 6, std::vector<std::uint16_t>(32)), paletteChunk(8, 1, 5, {}) }, ANIMF_HALFBRITE, 0, 2,
          40 },
        { "one 6-plane chunk of 64 entries is plain 64 colours",
          { paletteChunk(8, 1, 6, {}), paletteChunk(8, 1, 6, std::vector<std::uint16_t>(64)) }, 0, 0, 2, 40 },
        { "one 6-plane chunk with the kill bit is plain 64 colours", { paletteChunk(8, 1, 6, {}), [] {
              ChunkPlan chunk = paletteChunk(8, 1, 6, {});
              // Byte 27 of the header, the same byte that carries the resolution and the 24-bit
              // palette flag.
              chunk.spare[3] = DISPF_KILL_EHB;
              return chunk;
          }() }, 0, 0, 2, 40 },
        { "no 6-plane chunk, no half-brite", { paletteChunk(8, 1, 5, {}), paletteChunk(8, 1, 7, {}) }, 0, 0, 2, 40 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto animation = open(serializeFile(c.chunks));
        ASSERT_TRUE(animation);
        EXPECT_EQ(animation->flags, c.flags);
        EXPECT_EQ(animation->totalSamples, c.totalSamples);
        EXPECT_EQ(animation->silentChunks, c.silentChunks);
        EXPECT_EQ(getRunningTime(*animation), c.runningTimeMs);
    }
}

// Sets the totals by hand, so only the arithmetic is under test. With the defaults, 100 silent
// chunks of 20 ms are 2000 ms and 110250 samples at 11025 a second are 10000 ms.
TEST(RunningTime, SilentChunksPlusSamplesAtTheRate)
{
    Animation animation;
    animation.silentChunks = 100;
    animation.totalSamples = 110250;
    EXPECT_EQ(getRunningTime(animation), 12000u);
    animation.totalSamples = 11024; // rounded down
    // Zero takes the 100 silent chunks out of the sum, leaving 11024 samples, just under a second:
    // 999.9 ms gives 999.
    animation.silentChunkMicros = 0;
    EXPECT_EQ(getRunningTime(animation), 999u);
    // A frame rate that does not divide a second: 100 chunks at 24 fps.
    animation.totalSamples = 0;
    // 1000000 / 24 is cut to 41666 microseconds, and 100 of those are 4166600, or 4166 ms.
    animation.silentChunkMicros = silentChunkMicrosFor(24);
    EXPECT_EQ(getRunningTime(animation), 4166u);
    // Beyond 32 bits of milliseconds the time does not wrap.
    animation.silentChunks = 0;
    // At 1000 samples a second each sample is one millisecond, so the expected time equals the
    // count, 2^40, far above what 32 bits hold.
    animation.totalSamples = std::uint64_t { 1 } << 40;
    animation.sampleRate = 1000;
    EXPECT_EQ(getRunningTime(animation), std::uint64_t { 1 } << 40);
}

// A silent chunk and then one with 1000 mono samples, the first carrying the
// header rates given.
std::vector<ChunkPlan> ratedChunks(std::uint16_t rate, std::uint8_t fps)
{
    // This chunk has no sound, so the frame rate shows in the running time through it alone, and
    // the sample rate through the second chunk alone.
    const ChunkPlan first = testing::withRates(paletteChunk(8, 1, 1, {}), rate, fps);
    // Later chunks' rates are not read.
    ChunkPlan second = withAudio(paletteChunk(8, 1, 1, {}), 1000);
    // 0x1F40 is 8000, followed by 50 frames a second. Were this read, the case without rates would
    // give 125 ms for the 1000 samples instead of 90.
    second.spare = { 0x1F, 0x40, 50 };
    return { first, second };
}

TEST_F(AnimationFile, RatesComeFromTheFirstChunkWithinBounds)
{
    // The bounds themselves, 1000 and 64000 samples and 1 and 100 frames a second, are accepted;
    // 999, 64001 and 101 fall back to the defaults.
    struct Case {
        const char* name;
        std::uint16_t rate;
        std::uint8_t fps;
        std::uint32_t sampleRate, silentChunkMicros;
        // Silent chunk plus 1000 samples, each rounded down on its own: at 24 frames a second,
        // 41.67 and 90.70 ms give 41 + 90 = 131, not the 132 of the exact sum.
        std::uint64_t runningTimeMs;
    } cases[] = {
        { "none given", 0, 0, SAMPLE_RATE, 20000, 20 + 90 },
        { "rate and frame rate", 8000, 25, 8000, 40000, 40 + 125 },
        { "lowest rate, highest frame rate", 1000, 100, 1000, 10000, 10 + 1000 },
        { "highest rate, lowest frame rate", 64000, 1, 64000, 1000000, 1000 + 15 },
        { "a frame rate that does not divide a second", 0, 24, SAMPLE_RATE, 41666, 41 + 90 },
        { "out of bounds counts as none", 999, 101, SAMPLE_RATE, 20000, 20 + 90 },
        { "above the highest rate", 64001, 255, SAMPLE_RATE, 20000, 20 + 90 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto animation = open(serializeFile(ratedChunks(c.rate, c.fps)));
        ASSERT_TRUE(animation);
        EXPECT_EQ(animation->sampleRate, c.sampleRate);
        EXPECT_EQ(animation->silentChunkMicros, c.silentChunkMicros);
        EXPECT_EQ(getRunningTime(*animation), c.runningTimeMs);
    }
}

TEST_F(AnimationFile, PixelShapeComesFromTheFirstChunksResolution)
{
    // Values without a shape of their own, such as 4 and 15, count as square pixels.
    struct Case {
        std::uint8_t resolution; // byte 27's low nibble
        PixelShape shape;
    } cases[] = {
        { 0, PixelShape::SQUARE },
        { RESOLUTION_LORES, PixelShape::SQUARE },
        { RESOLUTION_HIRES, PixelShape::HIRES },
        { RESOLUTION_SUPERHIRES, PixelShape::SUPER_HIRES },
        { 4, PixelShape::SQUARE },
        { 15, PixelShape::SQUARE },
    };
    for (const Case& c : cases) {
        // Resolution and palette format share byte 27, so every resolution is tried with the
        // 24-bit flag off and on: neither may disturb the other.
        for (const bool rgb24 : { false, true }) {
            SCOPED_TRACE(::testing::Message() << "resolution " << int { c.resolution } << (rgb24 ? ", 24-bit" : ""));
            ChunkPlan first = paletteChunk(8, 1, 1, {});
            first.spare[3] = static_cast<std::uint8_t>(c.resolution | (rgb24 ? DISPF_RGB24 : 0));
            const ChunkHeader header = parseChunkHeader(testing::serializeChunk(first).data());
            EXPECT_EQ(header.pixelShape(), c.shape);
            EXPECT_EQ(header.paletteFormat(), rgb24 ? PaletteFormat::Rgb24 : PaletteFormat::Rgb12);

            // A later chunk's resolution is not read.
            ChunkPlan second = paletteChunk(8, 1, 1, {});
            // Picks a resolution whose shape always differs from the one expected, so reading it
            // by mistake would show.
            second.spare[3] = c.shape == PixelShape::HIRES ? RESOLUTION_SUPERHIRES : RESOLUTION_HIRES;
            auto animation = open(serializeFile({ first, second }));
            ASSERT_TRUE(animation);
            EXPECT_EQ(animation->pixelShape, c.shape);
        }
    }
}

// A zero in the override means not given. The second override sets only the sample rate, so the
// 100000 microseconds from the first must survive it.
TEST_F(AnimationFile, AnOverrideReplacesOnlyTheRatesItGives)
{
    auto animation = open(serializeFile(ratedChunks(8000, 25)));
    ASSERT_TRUE(animation);
    applyRateOverride(*animation, { 0, 10 });
    EXPECT_EQ(animation->sampleRate, 8000u);
    EXPECT_EQ(animation->silentChunkMicros, 100000u);
    applyRateOverride(*animation, { 2000, 0 });
    EXPECT_EQ(animation->sampleRate, 2000u);
    EXPECT_EQ(animation->silentChunkMicros, 100000u);
    // The running time follows the new rates without another scan: one silent chunk of 100 ms and
    // 1000 samples at 2000 a second.
    EXPECT_EQ(getRunningTime(*animation), 100u + 500u);
}

// The sound sits at the end of the chunk, so pictureBytes is what remains after the header, the
// sound and its padding. With 19 bytes behind the 14 picture bytes, two stereo blocks of 10 do not
// fit: the sound is one shared block of 10, 5 samples a channel, and the picture gets 14 + 9 = 23.
TEST(ChunkLayout, WhereThePartsLie)
{
    // 16 x 2 with 2 planes: 4 plane bytes a plane, 8 in all; palette 6 bytes.
    auto header = [](std::uint32_t chunkSize, std::uint16_t soundSize, std::uint8_t info, std::uint16_t padding) {
        ChunkHeader h {};
        h.info = info;
        h.chunkSize = chunkSize;
        h.width = 16;
        h.height = 2;
        h.planeCount = 2;
        h.paletteSize = 6;
        h.soundSize = soundSize;
        // The padding word is stored high byte first. Its top digit is the mode, and the others
        // pad palette, picture and sound in that order: 0x3213 moves the planes from 6 to 8, makes
        // the picture part 6 + 2 + 8 + 1 = 17 and puts 3 bytes with the sound. With mode 0 the
        // other digits are ignored.
        h.spare[4] = static_cast<std::uint8_t>(padding >> 8);
        h.spare[5] = static_cast<std::uint8_t>(padding);
        return h;
    };
    struct Case {
        const char* name;
        ChunkHeader header;
        std::uint32_t planesOffset, soundBytes, soundPadding, samplesPerChannel;
        std::int32_t channels;
        // Signed, because a chunk may be smaller than the sound it declares: 4 bytes after the
        // header less 10 of sound is -6.
        std::int64_t pictureBytes;
    } cases[] = {
        { "mono", header(32 + 14 + 10, 10, 0, 0), 6, 10, 0, 10, 1, 14 },
        { "stereo with room for two blocks", header(32 + 14 + 20, 10, INFOF_STEREO, 0), 6, 20, 0, 10, 2, 14 },
        { "stereo one byte short of two blocks", header(32 + 14 + 19, 10, INFOF_STEREO, 0), 6, 10, 0, 5, 2, 23 },
        { "odd shared stereo slice", header(32 + 14 + 11, 11, INFOF_STEREO, 0), 6, 11, 0, 5, 2, 14 },
        { "one shared stereo byte has no samples", header(32 + 14 + 1, 1, INFOF_STEREO, 0), 6, 1, 0, 0, 0, 14 },
        { "padding after palette, picture and sound", header(32 + 14 + 2 + 1 + 10 + 3, 10, 0, 0x3213), 8, 10, 3,
          10, 1, 17 },
        { "stereo blocks counted past the padding", header(32 + 14 + 6 + 20, 10, INFOF_STEREO, 0x3222), 8, 20, 2,
          10, 2, 18 },
        { "padding without a mode is none", header(32 + 14 + 10, 10, 0, 0x0FFF), 6, 10, 0, 10, 1, 14 },
        { "a chunk smaller than its sound", header(32 + 4, 10, 0, 0), 6, 10, 0, 10, 1, -6 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChunkLayout layout = layoutChunk(c.header);
        EXPECT_EQ(layout.planesOffset, c.planesOffset);
        EXPECT_EQ(layout.planeBytes, 8u);
        EXPECT_EQ(layout.soundBytes, c.soundBytes);
        EXPECT_EQ(layout.soundPadding, c.soundPadding);
        EXPECT_EQ(layout.samplesPerChannel, c.samplesPerChannel);
        EXPECT_EQ(layout.channels, c.channels);
        EXPECT_EQ(layout.pictureBytes, c.pictureBytes);
    }
}

TEST(ChunkHeader, LayoutsThatHaveAnArrangement)
{
    EXPECT_EQ(planeArrangement(LAYOUT_BIT_PLANAR), PlaneArrangement::BitPlanar);
    EXPECT_EQ(planeArrangement(LAYOUT_BIT_LINE), PlaneArrangement::BitLine);
    // The multiples of 0x20 up to 0xE0, leaving out 0 and 0x80. None of these may yield an
    // arrangement, so a caller has to be ready for an empty result.
    for (unsigned layout : { 0x20u, 0x40u, 0x60u, 0xA0u, 0xC0u, 0xE0u })
        EXPECT_FALSE(planeArrangement(layout)) << layout;
}

// Width 100 is rounded up to a multiple of 16, 112, while the 50 rows stay as they are: 112 x 50 =
// 5600.
TEST_F(AnimationFile, ConversionBufferRoundsRowsOnly)
{
    auto animation = open(serializeFile({ paletteChunk(100, 50, 1, {}) }));
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->reader.chunkyBufferSize, 5600u);
}

// Buffers take the width of one chunk and the height of the other, 320 x 200, so any chunk of the
// file fits. The animation keeps every buffer it hands out in frameBuffers.
TEST_F(AnimationFile, FrameBuffersAreSizedForTheLargestChunkAndZeroed)
{
    auto animation = open(serializeFile(
        { withAudio(paletteChunk(320, 100, 1, {}), 441), paletteChunk(160, 200, 1, {}) }));
    ASSERT_TRUE(animation);
    FrameBuffer* first = allocFrameBuffer(*animation);
    FrameBuffer* second = allocFrameBuffer(*animation);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(animation->frameBuffers.size(), 2u);
    EXPECT_EQ(first->width, 320);
    EXPECT_EQ(first->height, 200);
    EXPECT_EQ(first->bytesPerRow, 1280);
    // No channels until a chunk is read in, so a fresh buffer counts as silent.
    EXPECT_EQ(first->audioChannels, 0);
    // Sound begins right behind the last pixel, 320 x 200 x 4 = 256000 bytes in.
    EXPECT_EQ(reinterpret_cast<std::byte*>(first->audioData),
              reinterpret_cast<std::byte*>(first->pixels) + 320 * 200 * 4);
    for (int i = 0; i < 320 * 200; ++i)
        ASSERT_EQ(first->pixels[i], 0u);
    for (int i = 0; i < 441; ++i)
        ASSERT_EQ(first->audioData[i], 0);
}

// Sound without any picture is a valid file: no conversion buffer is needed, yet a frame buffer
// can still be had.
TEST_F(AnimationFile, EmptyPictureOpens)
{
    auto animation = open(serializeFile({ withAudio(paletteChunk(0, 0, 0, {}), 10) }));
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->width, 0);
    EXPECT_EQ(animation->reader.chunkyBufferSize, 0u);
    EXPECT_TRUE(allocFrameBuffer(*animation));
}

TEST_F(AnimationFile, RefusesPicturesTooLargeToBuffer)
{
    // No planes: the header alone holds the whole picture block.
    ChunkPlan chunk;
    // 65535 x 65535 x 4 is about 17 GB, beyond 32 bits as well as beyond the limit, so the size
    // has to be worked out in a wider type.
    chunk.width = 65535;
    chunk.height = 65535;
    OpenFailure failure;
    EXPECT_FALSE(open(serializeFile({ chunk }), &failure));
    EXPECT_EQ(failure.reason, OpenFailure::TOO_LARGE);

    // 256 MiB exactly still opens: 8192 x 8192 x 4.
    chunk.width = 8192;
    chunk.height = 8192;
    EXPECT_TRUE(open(serializeFile({ chunk }), &failure));
}

TEST(OpenAnimation, SaysWhyTheFileDoesNotOpen)
{
    testing::TempDir dir;
    OpenFailure failure;
    EXPECT_FALSE(openAnimation(dir.file("missing.cdxl"), &failure));
    EXPECT_EQ(failure.reason, OpenFailure::CANNOT_OPEN);
    EXPECT_EQ(failure.systemError, ENOENT);

    // A plain read-only open() of a directory succeeds on Linux, yet it must be reported as
    // CANNOT_OPEN with EISDIR.
    EXPECT_FALSE(openAnimation(dir.path().string(), &failure));
    EXPECT_EQ(failure.reason, OpenFailure::CANNOT_OPEN);
    EXPECT_EQ(failure.systemError, EISDIR);
}

TEST(OpenAnimation, SomethingOtherThanAFileDoesNotHang)
{
    testing::TempDir dir;
    const std::string fifo = dir.file("fifo");
    // Nobody opens the other end for writing, and a blocking open for reading would wait for that
    // for ever. The call has to come back, and reports a file with no chunks.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    OpenFailure failure;
    EXPECT_FALSE(openAnimation(fifo, &failure));
    EXPECT_EQ(failure.reason, OpenFailure::NO_CHUNKS);
}

// The open files of this process.
std::size_t openFiles()
{
    // Listing the directory takes a descriptor itself, which is counted too. It is the same one
    // extra in each call, so only differences between two counts mean anything.
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

TEST_F(AnimationFile, CloseReleasesTheFileAndTakesNone)
{
    // Counted before the file is written and opened: the + 1 below also shows that the writing
    // left nothing open and that the animation holds exactly one descriptor.
    const std::size_t before = openFiles();
    std::unique_ptr<Animation> animation = open(serializeFile({ paletteChunk(4, 2, 1, { 0, 0xFFF }) }));
    ASSERT_TRUE(animation);
    ASSERT_TRUE(allocFrameBuffer(*animation));
    EXPECT_EQ(openFiles(), before + 1);
    closeAnimation(std::move(animation));
    EXPECT_EQ(openFiles(), before) << "the file stayed open";
    // Closing nothing is allowed and changes nothing.
    closeAnimation(nullptr);
    EXPECT_EQ(openFiles(), before);
}

// What lies past the limit must have no effect: the wide chunk 60 does not raise the width, and
// the oversized chunk 70 does not stop the file from opening. Within the limit the same oversized
// chunk does.
TEST_F(AnimationFile, FirstChunksAreIndexedUpToTheLimit)
{
    const ChunkPlan small = paletteChunk(16, 2, 1, { 0 });
    const std::uint64_t smallSize = testing::serializeChunk(small).size();
    const ChunkPlan wide = paletteChunk(640, 2, 3, { 0 });
    ChunkPlan tooLarge;
    tooLarge.width = 65535;
    tooLarge.height = 65535;
    struct Case {
        const char* name;
        std::vector<ChunkPlan> chunks;
        std::size_t indexed; // 0: the file does not open
        // CHUNK_LIMIT only when something is left unread. Exactly 50 chunks under a limit of 50
        // end as END_OF_FILE.
        ScanEnd::Reason end;
        std::int32_t width;
    } cases[] = {
        { "chunks after the limit are not read", [&] {
              std::vector<ChunkPlan> chunks(100, small);
              chunks[60] = wide;
              chunks[70] = tooLarge;
              return chunks;
          }(), 50, ScanEnd::CHUNK_LIMIT, 16 },
        { "as many chunks as the limit", std::vector<ChunkPlan>(50, small), 50, ScanEnd::END_OF_FILE, 16 },
        { "fewer chunks", { small, wide }, 2, ScanEnd::END_OF_FILE, 640 },
        { "a picture too large among them", { small, tooLarge }, 0, ScanEnd::END_OF_FILE, 0 },
    };
    const std::string path = dir.file("anim.cdxl");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = serializeFile(c.chunks);
        ASSERT_TRUE(testing::writeBytes(path, bytes));
        OpenFailure failure;
        std::unique_ptr<Animation> animation = openFirstChunks(path, 50, &failure);
        if (c.indexed == 0) {
            EXPECT_FALSE(animation);
            EXPECT_EQ(failure.reason, OpenFailure::TOO_LARGE);
            continue;
        }
        ASSERT_TRUE(animation);
        ASSERT_EQ(animation->chunks.size(), c.indexed);
        EXPECT_EQ(animation->width, c.width);
        EXPECT_EQ(animation->scanEnd.reason, c.end);
        // Stopping at the limit was asked for, so it yields no message, just as a normal end does.
        EXPECT_EQ(describeScanEnd(*animation), "");
        // Opened this way, the animation has no block for reading pictures.
        EXPECT_FALSE(animation->reader.pictureBlock);
        if (c.end == ScanEnd::CHUNK_LIMIT) {
            EXPECT_EQ(animation->scanEnd.offset, 50 * smallSize);
            EXPECT_EQ(animation->scanEnd.bytesLeft, bytes.size() - 50 * smallSize);
        }
    }
}

// The fields that a summary fills.
auto summaryFields(const Animation& animation)
{
    // The tuple holds copies, and comparing two of them checks all the fields at once. A new
    // summary field must be added here or the test below will not notice it.
    return std::tuple(animation.width, animation.height, animation.planeCount, animation.flags,
                      animation.maxSoundSize, animation.maxChunkSize, animation.maxDecodedBytes, animation.sampleRate,
                      animation.silentChunkMicros, static_cast<int>(animation.pixelShape), animation.totalSamples,
                      animation.silentChunks);
}

// A summary has every field that opening gives the description line and the
// scan end, from the same scan, without the index or the reader's blocks.
TEST_F(AnimationFile, SummaryIsWhatOpeningFindsWithoutTheIndex)
{
    // Serialized once and repeated as bytes, which spares building 400000 plans. At 34 bytes each
    // they make 13.6 MB.
    const std::vector<std::uint8_t> smallChunk = testing::serializeChunk(paletteChunk(0, 0, 0, { 0x0123 }));
    struct Case {
        const char* name;
        std::function<std::vector<std::uint8_t>()> bytes;
    } cases[] = {
        { "chunks of every kind", [] {
              ChunkPlan ham = withAudio(paletteChunk(320, 100, 6, std::vector<std::uint16_t>(16)), 882, 1);
              // Rates and resolution differ from the defaults, so a summary that left them unset
              // would not match. The maxima are again spread over the three chunks.
              ChunkPlan first = testing::withResolution(testing::withRates(paletteChunk(64, 300, 6, {}), 22050, 25),
                                                        RESOLUTION_HIRES);
              return serializeFile({ first, ham, withAudio(paletteChunk(8, 8, 8, {}), 1001, INFOF_STEREO) });
          } },
        { "half-brite", [] { return serializeFile({ paletteChunk(8, 1, 6, std::vector<std::uint16_t>(32)) }); } },
        { "cut inside the last chunk", [] {
              std::vector<std::uint8_t> bytes = serializeFile(std::vector<ChunkPlan>(3, paletteChunk(16, 4, 2, {})));
              // Five bytes short, the third chunk reaches past the end and two remain.
              bytes.resize(bytes.size() - 5);
              return bytes;
          } },
        { "a run of small chunks long enough to be read ahead", [&] {
              std::vector<std::uint8_t> bytes;
              for (int i = 0; i < 400000; ++i)
                  bytes.insert(bytes.end(), smallChunk.begin(), smallChunk.end());
              bytes.insert(bytes.end(), 7, 0xFF);
              return bytes;
          } },
        { "no chunks", [] { return std::vector<std::uint8_t>(20, 0); } },
        { "too large", [] {
              ChunkPlan chunk;
              chunk.width = 65535;
              chunk.height = 65535;
              return serializeFile({ chunk });
          } },
    };
    const std::string path = dir.file("anim.cdxl");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testing::writeBytes(path, c.bytes()));
        OpenFailure openFailure, summaryFailure;
        const std::unique_ptr<Animation> opened = openAnimation(path, &openFailure);
        const FileSummary summary = summariseFile(path, &summaryFailure);
        EXPECT_EQ(summaryFailure.reason, openFailure.reason);
        // Both must succeed or both fail. The failing cases end here, with the reasons already
        // compared.
        ASSERT_EQ(summary.animation != nullptr, opened != nullptr);
        if (!opened)
            continue;
        const Animation& scanned = *summary.animation;
        EXPECT_EQ(summary.chunkCount, opened->chunks.size());
        EXPECT_TRUE(scanned.chunks.empty());
        EXPECT_FALSE(scanned.reader.file);
        EXPECT_FALSE(scanned.reader.chunkyBuffer || scanned.reader.pictureBlock || scanned.reader.audioScratch);
        EXPECT_EQ(summaryFields(scanned), summaryFields(*opened));
        // The summary has no index to count, so the number of chunks is passed in; the text must
        // match the one made from the full index.
        EXPECT_EQ(describeScanEnd(scanned.scanEnd, summary.chunkCount), describeScanEnd(*opened));
    }
}

TEST(ChunkHeader, ParsesBigEndianFields)
{
    // 0x11 holds encoding 1 in its low bits and the stereo bit. The size uses four different
    // bytes, so any mix-up in their order shows. The 8 bytes not listed are zero.
    const std::uint8_t bytes[32] = { 7,    0x11, 0x01, 0x02, 0x03, 0x04, 0, 0, 0, 9, 0, 0, 0, 5, 0x01, 0x40,
                                     0x00, 0xC8, 0xAA, 8,    0x00, 0x20, 0x01, 0xB9 };
    const ChunkHeader header = parseChunkHeader(bytes);
    EXPECT_EQ(header.type, 7);
    EXPECT_EQ(header.encoding(), 1u);
    EXPECT_TRUE(header.stereo());
    EXPECT_EQ(header.chunkSize, 0x01020304u);
    EXPECT_EQ(header.previousChunkSize, 9u);
    EXPECT_EQ(header.frameNumber, 5u);
    EXPECT_EQ(header.width, 320);
    EXPECT_EQ(header.height, 200);
    EXPECT_EQ(header.reserved, 0xAA);
    EXPECT_EQ(header.planeCount, 8);
    EXPECT_EQ(header.paletteSize, 32);
    EXPECT_EQ(header.soundSize, 441);
}

} // namespace
} // namespace zoetra
