#include "anim/frame_reader.h"

#include <gtest/gtest.h>

#include <functional>

#include "decode/colour.h"
#include "tests/support/cdxl_writer.h"
#include "tests/support/temp_dir.h"

namespace zoetra {
namespace {

using testing::ChunkSpec;
using testing::paletteChunk;
using testing::serializeFile;

// A 4 x 2 one-plane picture whose every pixel has the colour word.
ChunkSpec solid(std::uint16_t word, int width = 4, int height = 2)
{
    return paletteChunk(width, height, 1, { 0, word }, std::vector<std::uint8_t>(width * height, 1));
}

ChunkSpec withAudio(ChunkSpec chunk, std::vector<std::int8_t> audio, std::uint8_t info = 0)
{
    chunk.audio = std::move(audio);
    chunk.info = static_cast<std::uint8_t>(chunk.info | info);
    return chunk;
}

class FrameReader : public ::testing::Test {
protected:
    void open(const std::vector<ChunkSpec>& chunks) { open(serializeFile(chunks)); }
    void open(const std::vector<std::uint8_t>& bytes)
    {
        ASSERT_TRUE(testing::writeBytes(path(), bytes));
        animation = openAnimation(path());
        ASSERT_TRUE(animation);
        buffer = allocFrameBuffer(*animation);
        ASSERT_TRUE(buffer);
    }
    // Replaces the file's contents behind the open Animation's back.
    void rewrite(const std::vector<ChunkSpec>& chunks) { ASSERT_TRUE(testing::writeBytes(path(), serializeFile(chunks))); }
    std::string path() const { return dir.file("anim.cdxl"); }

    ReadResult read(ReadDetails* details = nullptr) { return readNextChunk(*animation, *buffer, details); }
    std::uint32_t pixel(int x = 0, int y = 0) const { return buffer->pixels[y * animation->width + x]; }

    testing::TempDir dir;
    std::unique_ptr<Animation> animation;
    FrameBuffer* buffer = nullptr;
};

TEST_F(FrameReader, DeliversChunksInOrderAndStartsOver)
{
    open({ solid(0x0F00), solid(0x00F0), solid(0x000F) });
    const std::uint32_t expected[] = { 0xFF0000, 0x00FF00, 0x0000FF, 0xFF0000, 0x00FF00 };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        ReadDetails details;
        ASSERT_EQ(read(&details), READ_OK) << i;
        EXPECT_EQ(pixel(3, 1), expected[i]) << i;
        EXPECT_EQ(details.chunk, i % 3);
        EXPECT_TRUE(details.pictureDecoded);
        EXPECT_EQ(animation->currentChunk, i % 3);
    }
}

TEST_F(FrameReader, OneChunkIsReadAgainEveryTime)
{
    open({ solid(0x0F0F) });
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(read(), READ_OK);
        EXPECT_EQ(pixel(), 0xFF00FFu);
        EXPECT_EQ(animation->currentChunk, 0u);
    }
}

TEST_F(FrameReader, RewindStartsOverAtTheFirstChunk)
{
    open({ solid(0x0F00), solid(0x00F0), solid(0x000F) });
    ASSERT_EQ(read(), READ_OK);
    ASSERT_EQ(read(), READ_OK);
    rewindAnimation(*animation);
    EXPECT_FALSE(animation->currentChunk);
    ASSERT_EQ(read(), READ_OK);
    EXPECT_EQ(pixel(), 0xFF0000u);
}

TEST_F(FrameReader, AudioSlices)
{
    std::vector<std::int8_t> stereo(4001);
    for (int i = 0; i < 2000; ++i) {
        stereo[i] = static_cast<std::int8_t>(i % 100);        // left half
        stereo[2000 + i] = static_cast<std::int8_t>(-(i % 90)); // right half
    }
    stereo[4000] = 99; // the odd byte that is not played
    struct Case {
        const char* name;
        std::vector<std::int8_t> audio;
        std::uint8_t info;
        std::int32_t length, channels;
        std::vector<std::int8_t> start; // first bytes of the audio area
    } cases[] = {
        { "no audio", {}, 0, 0, 0, {} },
        { "mono as stored", { 1, -2, 3 }, 0, 3, 1, { 1, -2, 3 } },
        { "one stereo byte plays nothing", { 5 }, INFOF_STEREO, 0, 0, {} },
        { "stereo halves interleaved left first", stereo, INFOF_STEREO, 2000, 2, { 0, 0, 1, -1, 2, -2 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open({ withAudio(solid(0x0FFF), c.audio, c.info) });
        ASSERT_EQ(read(), READ_OK);
        EXPECT_EQ(buffer->audioChannels, c.channels);
        if (c.channels) {
            EXPECT_EQ(buffer->audioLength, c.length);
        }
        for (std::size_t i = 0; i < c.start.size(); ++i)
            EXPECT_EQ(buffer->audioData[i], c.start[i]) << i;
    }
    // The whole stereo slice: frame i is left[i], right[i].
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(buffer->audioData[2 * i], stereo[i]);
        ASSERT_EQ(buffer->audioData[2 * i + 1], stereo[2000 + i]);
    }
}

TEST_F(FrameReader, DecoderFollowsEncodingAndPlanes)
{
    // Pen 0x21 at 6 planes is HAM6 "red = 1 * 17"; at 7 planes HAM8 takes it
    // as palette entry 33.
    std::vector<std::uint16_t> palette(64, 0x0000);
    palette[33] = 0x0ABC;
    struct Case {
        const char* name;
        int planeCount;
        std::uint8_t info;
        std::uint32_t pixel;
    } cases[] = {
        { "HAM with 6 planes is HAM6", 6, ENC_HAM, 0x110000 },
        { "HAM with 7 planes is HAM8", 7, ENC_HAM, 0xAABBCC },
        { "palette with 7 planes", 7, ENC_PALETTE, 0xAABBCC },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkSpec chunk = paletteChunk(4, 1, c.planeCount, palette, { 0x21, 0x21, 0x21, 0x21 });
        chunk.info = c.info;
        open({ chunk });
        ASSERT_EQ(read(), READ_OK);
        EXPECT_EQ(pixel(), c.pixel);
    }
}

TEST_F(FrameReader, EncodingWithoutDecoderKeepsThePixelsUnderTheNewSize)
{
    ChunkSpec unknown = withAudio(solid(0x000F, 2, 1), { 7, 8 }, 2);
    open({ solid(0x0F00), unknown });
    ASSERT_EQ(read(), READ_OK);
    ReadDetails details;
    ASSERT_EQ(read(&details), READ_OK);
    EXPECT_FALSE(details.pictureDecoded);
    EXPECT_EQ(buffer->width, 2);
    EXPECT_EQ(buffer->height, 1);
    EXPECT_EQ(pixel(), 0xFF0000u);
    EXPECT_EQ(buffer->audioChannels, 1);
    EXPECT_EQ(buffer->audioData[1], 8);
}

TEST_F(FrameReader, SmallerPictureLeavesTheRestOfTheBuffer)
{
    open({ solid(0x0F00, 4, 2), solid(0x00F0, 2, 1) });
    ASSERT_EQ(read(), READ_OK);
    ASSERT_EQ(read(), READ_OK);
    EXPECT_EQ(pixel(1, 0), 0x00FF00u);
    EXPECT_EQ(pixel(2, 0), 0xFF0000u);
    EXPECT_EQ(pixel(0, 1), 0xFF0000u);
}

TEST_F(FrameReader, PaletteEntriesThePaletteLacksAreBlack)
{
    ChunkSpec chunk = paletteChunk(4, 1, 2, { 0x0FFF }, { 0, 1, 2, 3 });
    open({ chunk });
    ASSERT_EQ(read(), READ_OK);
    EXPECT_EQ(pixel(0), 0xFFFFFFu);
    EXPECT_EQ(pixel(1), 0u);
    EXPECT_EQ(pixel(3), 0u);
}

TEST_F(FrameReader, UnusedBytesAtTheEndOfThePictureBlockAreSkipped)
{
    ChunkSpec padded = solid(0x0F00);
    padded.planes.resize(padded.planes.size() + 24, 0xFF);
    padded = withAudio(padded, { 1, 2, 3 });
    open({ padded, solid(0x00F0) });
    ASSERT_EQ(read(), READ_OK);
    EXPECT_EQ(pixel(), 0xFF0000u);
    EXPECT_EQ(buffer->audioData[2], 3);
    ASSERT_EQ(read(), READ_OK);
    EXPECT_EQ(pixel(), 0x00FF00u);
}

// Each case: a file of a good chunk, then the damaged one, then a good one.
// Reading the first two leaves the buffer with the first chunk's frame
// (and for a short slice, the second's picture) and starts over.
TEST_F(FrameReader, DamagedChunksFailAndLeaveAValidFrame)
{
    struct Case {
        const char* name;
        std::function<void(ChunkSpec&)> damage;
        bool newPicture; // the picture was decoded before the failure
    } cases[] = {
        { "no room for a picture block", [](ChunkSpec& c) { c.chunkSize = 32 + static_cast<std::uint32_t>(c.audio.size()); }, false },
        { "sound larger than the chunk", [](ChunkSpec& c) { c.soundSize = 60000; }, false },
        { "nine planes", [](ChunkSpec& c) { c.headerPlaneCount = 9; }, false },
        { "31 planes", [](ChunkSpec& c) { c.headerPlaneCount = 31; }, false },
        { "planes past the block", [](ChunkSpec& c) { c.headerPlaneCount = 2; }, false },
        { "palette past the block", [](ChunkSpec& c) { c.paletteSize = 1000; }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkSpec damaged = withAudio(solid(0x00F0), { 1, 2, 3, 4 });
        c.damage(damaged);
        open({ withAudio(solid(0x0F00), { 9 }), damaged, solid(0x000F) });
        ASSERT_EQ(read(), READ_OK);
        ASSERT_EQ(read(), READ_ERROR);
        EXPECT_EQ(pixel(), c.newPicture ? 0x00FF00u : 0xFF0000u);
        EXPECT_EQ(buffer->audioChannels, 1);
        EXPECT_EQ(buffer->audioData[0], 9);
        EXPECT_FALSE(animation->currentChunk);
        ASSERT_EQ(read(), READ_OK) << "starts over";
        EXPECT_EQ(pixel(), 0xFF0000u);
    }
}

TEST_F(FrameReader, AChunkThatAlwaysFailsEndsEveryPass)
{
    ChunkSpec damaged = solid(0x00F0);
    damaged.headerPlaneCount = 12;
    open({ solid(0x0F00), damaged, solid(0x000F) });
    for (int pass = 0; pass < 3; ++pass) {
        ASSERT_EQ(read(), READ_OK);
        EXPECT_EQ(pixel(), 0xFF0000u);
        ASSERT_EQ(read(), READ_ERROR);
    }
}

TEST_F(FrameReader, ChangedFileIsReadOnlyWithinWhatOpeningSaw)
{
    struct Case {
        const char* name;
        std::vector<ChunkSpec> now;
        ReadResult first;
        bool newPicture;
    } cases[] = {
        { "truncated inside the picture", {}, READ_ERROR, false },
        { "wider than the index", { solid(0x00F0, 32, 2) }, READ_ERROR, false },
        { "taller than the index", { solid(0x00F0, 4, 3) }, READ_ERROR, false },
        { "larger chunk than the index", { withAudio(solid(0x00F0), std::vector<std::int8_t>(50)) }, READ_ERROR, false },
        { "same shape, new colours", { withAudio(solid(0x00F0), { 1, 2 }) }, READ_OK, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open({ withAudio(solid(0x0F00), { 5, 6 }) });
        if (c.now.empty()) {
            std::vector<std::uint8_t> bytes = serializeFile({ withAudio(solid(0x0F00), { 5, 6 }) });
            bytes.resize(38); // inside the plane bytes
            ASSERT_TRUE(testing::writeBytes(path(), bytes));
        } else {
            rewrite(c.now);
        }
        EXPECT_EQ(read(), c.first);
        EXPECT_EQ(pixel(), c.newPicture ? 0x00FF00u : 0u);
    }
}

TEST_F(FrameReader, ShortAudioKeepsTheNewPictureWithoutSound)
{
    open({ withAudio(solid(0x0F00), { 1, 2, 3, 4 }) });
    std::vector<std::uint8_t> bytes = serializeFile({ withAudio(solid(0x00F0), { 1, 2, 3, 4 }) });
    bytes.pop_back();
    ASSERT_TRUE(testing::writeBytes(path(), bytes));
    EXPECT_EQ(read(), READ_ERROR);
    EXPECT_EQ(pixel(), 0x00FF00u);
    EXPECT_EQ(buffer->audioLength, 0);
    EXPECT_EQ(buffer->audioChannels, 0);
    EXPECT_FALSE(animation->currentChunk);
}

TEST(ReadResultName, NamesEveryResult)
{
    EXPECT_STREQ(readResultName(READ_OK), "READ_OK");
    EXPECT_STREQ(readResultName(READ_NOMEM), "READ_NOMEM");
    EXPECT_STREQ(readResultName(READ_NOREWIND), "READ_NOREWIND");
    EXPECT_STREQ(readResultName(READ_ERROR), "READ_ERROR");
}

} // namespace
} // namespace zoetra
