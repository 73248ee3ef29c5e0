/*
 * Checks how CDXL chunks become pixels and sound, by writing small files whose right result is
 * known and reading them back. Builders such as solid and withAudio shape a ChunkPlan,
 * serializeFile turns a list of plans into bytes, and the fixture's open writes and opens these
 * before read or readChunkAt takes a chunk. Some header values can be set apart from the stored
 * bytes, which is how a test makes a header lie. Other tests change the file after opening it, to
 * check reads against the index made then. The last tests hold PictureBandReader to the result of
 * a whole read of the same chunk.
 */
#include "anim/frame_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "decode/colour.h"
#include "tests/support/cdxl_writer.h"
#include "tests/support/temp_dir.h"

namespace zoetra {
namespace {

using testing::ChunkPlan;
using testing::paletteChunk;
using testing::serializeFile;

// A 4 x 2 one-plane picture whose every pixel has the colour word.
ChunkPlan solid(std::uint16_t word, int width = 4, int height = 2)
{
    // Entry 0 is black and every pen is 1, so the word shows only if the plane bits were really
    // decoded. Each four-bit gun is widened by 17: 0x0F00 is expected as 0xFF0000, and 0x0ABC
    // would be 0xAABBCC.
    return paletteChunk(width, height, 1, { 0, word }, std::vector<std::uint8_t>(width * height, 1));
}

ChunkPlan withAudio(ChunkPlan chunk, std::vector<std::int8_t> audio, std::uint8_t info = 0)
{
    // The info bits are added to those the chunk has, so its encoding survives when a stereo flag
    // or a layout is put on top. withEncoding, further down, replaces the whole byte instead.
    chunk.audio = std::move(audio);
    chunk.info = static_cast<std::uint8_t>(chunk.info | info);
    return chunk;
}

// A file of its own for each test, with the Animation opened on it and one frame buffer. The
// buffer is allocated for one particular Animation, so the two are always renewed together in
// open. Members are destroyed in reverse order, so the Animation goes before the folder that holds
// its file.
class FrameReader : public ::testing::Test {
protected:
    void open(const std::vector<ChunkPlan>& chunks) { open(serializeFile(chunks)); }
    void open(const std::vector<std::uint8_t>& bytes)
    {
        // Tests that loop over cases call open again and again, each time writing to the same
        // path. Assigning animation below destroys the previous Animation, so nothing taken from
        // it, its buffer included, may be used after this.
        ASSERT_TRUE(testing::writeBytes(path(), bytes));
        animation = openAnimation(path());
        ASSERT_TRUE(animation);
        buffer = allocFrameBuffer(*animation);
        ASSERT_TRUE(buffer);
    }
    // Replaces the file's contents behind the open Animation's back.
    void rewrite(const std::vector<ChunkPlan>& chunks) { ASSERT_TRUE(testing::writeBytes(path(), serializeFile(chunks))); }
    std::string path() const { return dir.file("anim.cdxl"); }

    // Uses the position kept in animation->reader, so what one call does depends on the calls
    // before it, readChunkAt without a reader of its own included.
    ReadResult read(ReadDetails* details = nullptr) { return readNextChunk(*animation, *buffer, details); }
    // Rows lie animation->width pixels apart, the greatest width in the file, whatever the width
    // of the picture now in the buffer. In a file with a 4 x 2 and a 2 x 1 picture, pixel(0, 1) is
    // element 4 for both.
    std::uint32_t pixel(int x = 0, int y = 0) const { return buffer->pixels[y * animation->width + x]; }

    testing::TempDir dir;
    std::unique_ptr<Animation> animation;
    FrameBuffer* buffer = nullptr;
};

TEST_F(FrameReader, DeliversChunksInOrderAndStartsOver)
{
    // Five reads of three chunks visit 0, 1, 2, 0, 1, so the end of the file is passed once and
    // the second pass is seen to go on. The pixel looked at is the last of the 4 x 2 picture,
    // which a decoder that stopped early would miss.
    open({ solid(0x0F00), solid(0x00F0), solid(0x000F) });
    const std::uint32_t expected[] = { 0xFF0000, 0x00FF00, 0x0000FF, 0xFF0000, 0x00FF00 };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        ReadDetails details;
        ASSERT_EQ(read(&details), READ_OK) << i;
        EXPECT_EQ(pixel(3, 1), expected[i]) << i;
        EXPECT_EQ(details.chunk, i % 3);
        EXPECT_TRUE(details.pictureDecoded);
        EXPECT_EQ(animation->reader.currentChunk, i % 3);
    }
}

TEST_F(FrameReader, OneChunkIsReadAgainEveryTime)
{
    // The step after the last chunk leads back to the first, here the same chunk, so the position
    // stays 0 and no read reports an end.
    open({ solid(0x0F0F) });
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(read(), READ_OK);
        EXPECT_EQ(pixel(), 0xFF00FFu);
        EXPECT_EQ(animation->reader.currentChunk, 0u);
    }
}

TEST_F(FrameReader, AnotherReaderReadsTheOpenedFileOnItsOwn)
{
    open({ solid(0x0F00), solid(0x00F0), solid(0x000F) });
    // A file saved in the old one's place is not the file that was opened.
    const std::string replacement = dir.file("new.cdxl");
    // White in all chunks: a reader that opened the path again would show 0xFFFFFF where blue, red
    // or green is expected.
    ASSERT_TRUE(testing::writeBytes(replacement, serializeFile({ solid(0x0FFF), solid(0x0FFF), solid(0x0FFF) })));
    std::filesystem::rename(replacement, path());
    std::unique_ptr<ChunkReader> other = makeChunkReader(*animation);
    ASSERT_TRUE(other);
    FrameBuffer* otherBuffer = allocFrameBuffer(*animation);
    ASSERT_TRUE(otherBuffer);

    // The two readers take turns on purpose. The new one reads chunks 2 and 1 while the
    // Animation's own reads 0 and 1, so a file position or a current chunk shared between them
    // would give one of them the wrong colour.
    ASSERT_EQ(readChunkAt(*animation, *other, 2, *otherBuffer), READ_OK);
    EXPECT_EQ(otherBuffer->pixels[0], 0x0000FFu);
    ASSERT_EQ(read(), READ_OK);
    EXPECT_EQ(pixel(), 0xFF0000u);
    ASSERT_EQ(readChunkAt(*animation, *other, 1, *otherBuffer), READ_OK);
    EXPECT_EQ(otherBuffer->pixels[0], 0x00FF00u);
    EXPECT_EQ(other->currentChunk, 1u);
    ASSERT_EQ(read(), READ_OK);
    EXPECT_EQ(pixel(), 0x00FF00u);
    EXPECT_EQ(animation->reader.currentChunk, 1u);
}

// The reader without a current chunk, as a failed read leaves it, starts
// over at the first chunk.
TEST_F(FrameReader, WithoutACurrentChunkReadingStartsOverAtTheFirst)
{
    open({ solid(0x0F00), solid(0x00F0), solid(0x000F) });
    ASSERT_EQ(read(), READ_OK);
    ASSERT_EQ(read(), READ_OK);
    // Two reads have left the position at chunk 1, so the next would be blue. Red shows that an
    // empty position means the first chunk and not the one after the last success.
    animation->reader.currentChunk.reset();
    ASSERT_EQ(read(), READ_OK);
    EXPECT_EQ(pixel(), 0xFF0000u);
}

TEST_F(FrameReader, AudioSlices)
{
    // 4001 bytes halve to 2000 for each side, with one byte over. The left side repeats every 100
    // values and the right every 90 with the sign turned, so swapped sides or a start off by a
    // byte cannot pass unnoticed.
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
        // The length counts frames, not bytes: 4000 bytes of stereo are 2000. Zero channels stand
        // for a chunk that plays nothing.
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
        // With no channels there is nothing to play, so the length is left unchecked.
        if (c.channels) {
            EXPECT_EQ(buffer->audioLength, c.length);
        }
        for (std::size_t i = 0; i < c.start.size(); ++i)
            EXPECT_EQ(buffer->audioData[i], c.start[i]) << i;
    }
    // The whole stereo slice: frame i is left[i], right[i].
    for (int i = 0; i < 2000; ++i) {
        // This looks at what the last case left in the buffer, so the stereo case must stay at the
        // end of the list.
        ASSERT_EQ(buffer->audioData[2 * i], stereo[i]);
        ASSERT_EQ(buffer->audioData[2 * i + 1], stereo[2000 + i]);
    }
}

TEST_F(FrameReader, DecoderFollowsEncodingAndPlanes)
{
    // Pen 0x21 at 6 planes is HAM6 "red = 1 * 17"; at 7 planes HAM8 takes it
    // as palette entry 33.
    std::vector<std::uint16_t> palette(64, 0x0000);
    // The one entry that is not black, so a pen taken apart wrongly shows as black or as a pure
    // gun. At 6 planes the two top bits of 0x21 are 10, set red, and the low four hold 1, giving
    // 0x11. At 7 planes bits 6 and 7 are both zero, which in HAM8 means a palette entry.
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
        ChunkPlan chunk = paletteChunk(4, 1, c.planeCount, palette, { 0x21, 0x21, 0x21, 0x21 });
        chunk.info = c.info;
        open({ chunk });
        ASSERT_EQ(read(), READ_OK);
        EXPECT_EQ(pixel(), c.pixel);
    }
}

TEST_F(FrameReader, EncodingWithoutDecoderKeepsThePixelsUnderTheNewSize)
{
    // Info value 2 is an encoding no decoder takes. The chunk still counts as read: its size and
    // its sound are taken over, and only the pixels stay as they were.
    ChunkPlan unknown = withAudio(solid(0x000F, 2, 1), { 7, 8 }, 2);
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


// Callers read into several buffers in turn; a chunk without a decoder must
// still show the picture of the chunk read before it, not what its own
// buffer held from earlier.
TEST_F(FrameReader, EncodingWithoutDecoderShowsThePictureReadLastInAnyBuffer)
{
    // Chunk 2 of the file has no decoder and is the only one 2 pixels wide. Chunk 3 fails because
    // its header names nine planes.
    ChunkPlan unknown = solid(0x000F, 2, 1);
    unknown.info = 2;
    ChunkPlan damaged = solid(0x0FFF);
    damaged.headerPlaneCount = 9;
    open({ solid(0x0F00), solid(0x00F0), unknown, damaged, solid(0x0FF0) });
    FrameBuffer* other = allocFrameBuffer(*animation);
    ASSERT_TRUE(other);
    std::unique_ptr<ChunkReader> second = makeChunkReader(*animation);
    ASSERT_TRUE(second);
    FrameBuffer* secondBuffer = allocFrameBuffer(*animation);
    ASSERT_TRUE(secondBuffer);
    FrameBuffer* const buffers[] = { buffer, other, secondBuffer };

    // The steps form one history, so each result rests on those before it and none can be moved
    // alone. At step 6 buffer 1 still holds green from step 3, but the last picture this reader
    // decoded was the red of step 4, with the failure of step 5 in between not counting, so red is
    // expected.
    struct Step {
        bool secondReader;
        std::size_t chunk;
        int into; // index in buffers
        ReadResult result;
        std::uint32_t pixel; // at (0, 0) of that buffer after the read
    } steps[] = {
        { false, 0, 0, READ_OK, 0xFF0000 },
        { false, 1, 1, READ_OK, 0x00FF00 },
        { false, 2, 0, READ_OK, 0x00FF00 }, // green from the other buffer, not the red it held
        { false, 2, 1, READ_OK, 0x00FF00 },
        { false, 0, 0, READ_OK, 0xFF0000 },
        { false, 3, 1, READ_ERROR, 0x00FF00 }, // a failed read leaves no picture behind
        { false, 2, 1, READ_OK, 0xFF0000 },
        { true, 2, 2, READ_OK, 0 },       // a reader's first picture-less chunk keeps its buffer
        { true, 4, 2, READ_OK, 0xFFFF00 },
        { false, 2, 0, READ_OK, 0xFF0000 }, // each reader has its own picture read last
        { true, 2, 0, READ_OK, 0xFFFF00 },
    };
    for (const Step& step : steps) {
        // The distance from the start of the array is the index of the step, counted from 0. It
        // works because the loop takes each step by reference and not as a copy.
        SCOPED_TRACE(&step - steps);
        FrameBuffer& into = *buffers[step.into];
        const ReadResult result = step.secondReader ? readChunkAt(*animation, *second, step.chunk, into)
                                                    : readChunkAt(*animation, step.chunk, into);
        EXPECT_EQ(result, step.result);
        EXPECT_EQ(into.pixels[0], step.pixel);
        // Reading chunk 2 changes the size in the buffer even though the pixels come from another
        // picture. Rows keep the Animation's width, so pixel (0, 0) can be compared at either
        // size.
        if (step.chunk == 2) {
            EXPECT_EQ(into.width, 2) << "under the new size";
        }
    }
}
TEST_F(FrameReader, SmallerPictureLeavesTheRestOfTheBuffer)
{
    // The second picture writes two pixels of the first row. Whatever lies right of it or below it
    // stays red, so a caller must go by the buffer's width and height and not show the whole area.
    open({ solid(0x0F00, 4, 2), solid(0x00F0, 2, 1) });
    ASSERT_EQ(read(), READ_OK);
    ASSERT_EQ(read(), READ_OK);
    EXPECT_EQ(pixel(1, 0), 0x00FF00u);
    EXPECT_EQ(pixel(2, 0), 0xFF0000u);
    EXPECT_EQ(pixel(0, 1), 0xFF0000u);
}

TEST_F(FrameReader, PaletteEntriesThePaletteLacksAreBlack)
{
    // Two planes allow pens 0 to 3, but the palette holds one colour. Pens 1 to 3 must come out
    // black, not as whatever bytes follow the palette or a colour left from an earlier chunk.
    ChunkPlan chunk = paletteChunk(4, 1, 2, { 0x0FFF }, { 0, 1, 2, 3 });
    open({ chunk });
    ASSERT_EQ(read(), READ_OK);
    EXPECT_EQ(pixel(0), 0xFFFFFFu);
    EXPECT_EQ(pixel(1), 0u);
    EXPECT_EQ(pixel(3), 0u);
}

TEST_F(FrameReader, UnusedBytesAtTheEndOfThePictureBlockAreSkipped)
{
    ChunkPlan padded = solid(0x0F00);
    // The picture block is made longer than its palette and planes need. The sound starts after
    // the block, so a reader that looked for it right behind the last plane would get 0xFF, which
    // is -1, in place of 3.
    padded.planes.resize(padded.planes.size() + 24, 0xFF);
    padded = withAudio(padded, { 1, 2, 3 });
    open({ padded, solid(0x00F0) });
    ASSERT_EQ(read(), READ_OK);
    EXPECT_EQ(pixel(), 0xFF0000u);
    EXPECT_EQ(buffer->audioData[2], 3);
    // The next chunk is found only if the step over this one counts the 24 extra bytes as well.
    ASSERT_EQ(read(), READ_OK);
    EXPECT_EQ(pixel(), 0x00FF00u);
}

// Each case: a file of a good chunk, then the damaged one, then a good one.
// Reading the first two leaves the buffer with the first chunk's frame
// (and for a short slice, the second's picture) and starts over.
TEST_F(FrameReader, DamagedChunksFailAndLeaveAValidFrame)
{
    // Each damage is a header value that contradicts the stored bytes. A chunk size of 32 + 4
    // covers the header and the sound and leaves nothing for the picture. A plane count of 2 asks
    // for 4 bytes of palette and 8 of planes, 12 in all, where the block has 8.
    struct Case {
        const char* name;
        std::function<void(ChunkPlan&)> damage;
        bool newPicture; // the picture was decoded before the failure
    } cases[] = {
        { "no room for a picture block", [](ChunkPlan& c) { c.chunkSize = 32 + static_cast<std::uint32_t>(c.audio.size()); }, false },
        { "sound larger than the chunk", [](ChunkPlan& c) { c.soundSize = 60000; }, false },
        { "nine planes", [](ChunkPlan& c) { c.headerPlaneCount = 9; }, false },
        { "31 planes", [](ChunkPlan& c) { c.headerPlaneCount = 31; }, false },
        { "planes past the block", [](ChunkPlan& c) { c.headerPlaneCount = 2; }, false },
        { "palette past the block", [](ChunkPlan& c) { c.paletteSize = 1000; }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkPlan damaged = withAudio(solid(0x00F0), { 1, 2, 3, 4 });
        c.damage(damaged);
        open({ withAudio(solid(0x0F00), { 9 }), damaged, solid(0x000F) });
        ASSERT_EQ(read(), READ_OK);
        ASSERT_EQ(read(), READ_ERROR);
        EXPECT_EQ(pixel(), c.newPicture ? 0x00FF00u : 0xFF0000u);
        // The sound of the first chunk stays along with its pixels, so after such a failure the
        // buffer is still one consistent frame.
        EXPECT_EQ(buffer->audioChannels, 1);
        EXPECT_EQ(buffer->audioData[0], 9);
        // A failure drops the position. The next read therefore goes back to the first chunk, not
        // on to the blue one behind the damage.
        EXPECT_FALSE(animation->reader.currentChunk);
        ASSERT_EQ(read(), READ_OK) << "starts over";
        EXPECT_EQ(pixel(), 0xFF0000u);
    }
}

TEST_F(FrameReader, AChunkThatAlwaysFailsEndsEveryPass)
{
    ChunkPlan damaged = solid(0x00F0);
    damaged.headerPlaneCount = 12;
    open({ solid(0x0F00), damaged, solid(0x000F) });
    // Every pass ends at chunk 1, and the blue chunk after it is not reached by reading on. A
    // caller that wants it has to ask for it by its index with readChunkAt.
    for (int pass = 0; pass < 3; ++pass) {
        ASSERT_EQ(read(), READ_OK);
        EXPECT_EQ(pixel(), 0xFF0000u);
        ASSERT_EQ(read(), READ_ERROR);
    }
}

TEST_F(FrameReader, ChunksAreReadOnTheirOwnByTheirIndexEntry)
{
    ChunkPlan damaged = solid(0x0FFF);
    damaged.headerPlaneCount = 9;
    open({ solid(0x0F00), solid(0x00F0), damaged, solid(0x000F) });
    // The order jumps back and forth, repeats a chunk and passes over the damaged one, so no step
    // can lean on the file position the last one left. Chunk 4 is one past the end and must fail
    // like a damaged chunk, with the pixels left alone.
    struct Step {
        std::size_t chunk;
        ReadResult result;
        std::uint32_t pixel; // in the buffer after the read
    } steps[] = {
        { 3, READ_OK, 0x0000FF }, { 1, READ_OK, 0x00FF00 }, { 2, READ_ERROR, 0x00FF00 },
        { 3, READ_OK, 0x0000FF }, { 0, READ_OK, 0xFF0000 }, { 0, READ_OK, 0xFF0000 },
        { 4, READ_ERROR, 0xFF0000 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.chunk);
        ReadDetails details;
        EXPECT_EQ(readChunkAt(*animation, step.chunk, *buffer, &details), step.result);
        // The details name the chunk asked for even when the read failed, and even when the file
        // has no such chunk.
        EXPECT_EQ(details.chunk, step.chunk);
        EXPECT_EQ(pixel(), step.pixel);
        // These calls pass no reader, so they move the Animation's own position, and a failure
        // empties it. That is why playback further down goes on from chunk 0 to chunk 1.
        EXPECT_EQ(animation->reader.currentChunk,
                  step.result == READ_OK ? std::optional<std::size_t>(step.chunk) : std::nullopt);
    }
    // Playback goes on after the chunk read last.
    ASSERT_EQ(readChunkAt(*animation, 0, *buffer), READ_OK);
    ReadDetails details;
    ASSERT_EQ(read(&details), READ_OK);
    EXPECT_EQ(details.chunk, 1u);
    EXPECT_EQ(pixel(), 0x00FF00u);
}

TEST_F(FrameReader, AChunkReadByItsEntryMustStillBeWhatTheIndexSaw)
{
    // The first case has one byte of sound fewer than at opening. No limit on size catches that,
    // only the comparison with the chunk's own entry in the index.
    struct Case {
        const char* name;
        std::vector<ChunkPlan> now;
    } cases[] = {
        { "smaller than its entry, within every maximum", { withAudio(solid(0x00F0), { 1 }), solid(0x000F) } },
        { "gone: the file ends before the entry", { withAudio(solid(0x00F0), { 1, 2 }) } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open({ withAudio(solid(0x0F00), { 1, 2 }), solid(0x00F0) });
        rewrite(c.now);
        // With one chunk left in the file, entry 1 points past its end and is the one to ask for.
        // With two chunks it is entry 0 that no longer matches.
        const std::size_t last = c.now.size() == 1 ? 1 : 0;
        EXPECT_EQ(readChunkAt(*animation, last, *buffer), READ_ERROR);
        // Zero is what the buffer holds after open, so nothing of the changed file was decoded
        // into it.
        EXPECT_EQ(pixel(), 0u);
    }
}

TEST_F(FrameReader, ChangedFileIsReadOnlyWithinWhatOpeningSaw)
{
    // An empty list stands for the file cut short, which is built in the loop because no list of
    // whole chunks can describe it. The case with more palette and planes is 42 bytes long like
    // the chunk it replaces, 32 + 2 + 8 against 32 + 8 + 2, so the size of the chunk alone does
    // not give it away.
    struct Case {
        const char* name;
        std::vector<ChunkPlan> now;
        ReadResult first;
        bool newPicture;
        const char* why;
    } cases[] = {
        { "truncated inside the picture", {}, READ_ERROR, false, "the file ends inside the chunk" },
        { "wider than the index", { solid(0x00F0, 32, 2) }, READ_ERROR, false,
          "its picture is wider than any was when the file was opened" },
        { "taller than the index", { solid(0x00F0, 4, 3) }, READ_ERROR, false,
          "its picture is taller than any was when the file was opened" },
        { "larger chunk than the index", { withAudio(solid(0x00F0), std::vector<std::int8_t>(50)) }, READ_ERROR, false,
          "it is larger than any chunk was when the file was opened" },
        // The same chunk size, but 10 bytes of palette and planes where every
        // indexed chunk decoded at most 8: more than the reader's block holds.
        { "more palette and planes than the index decoded",
          { paletteChunk(4, 2, 2, { 0x00F0 }, std::vector<std::uint8_t>(8, 0)) }, READ_ERROR, false,
          "it has more palette and planes than any chunk had when the file was opened" },
        { "same shape, new colours", { withAudio(solid(0x00F0), { 1, 2 }) }, READ_OK, true, "read" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open({ withAudio(solid(0x0F00), { 5, 6 }) });
        if (c.now.empty()) {
            std::vector<std::uint8_t> bytes = serializeFile({ withAudio(solid(0x0F00), { 5, 6 }) });
            // The header takes bytes 0 to 31, the palette 32 to 35 and the planes 36 to 39, so a
            // file of 38 bytes loses half of the planes.
            bytes.resize(38); // inside the plane bytes
            ASSERT_TRUE(testing::writeBytes(path(), bytes));
        } else {
            rewrite(c.now);
        }
        ReadDetails details;
        EXPECT_EQ(read(&details), c.first);
        // The text is compared as well, since every failing case returns the same READ_ERROR and
        // only the reason shows that the intended check caught it.
        EXPECT_STREQ(describeReadFailure(details.failure), c.why);
        EXPECT_EQ(pixel(), c.newPicture ? 0x00FF00u : 0u);
    }
}

TEST_F(FrameReader, ShortAudioKeepsTheNewPictureWithoutSound)
{
    open({ withAudio(solid(0x0F00), { 1, 2, 3, 4 }) });
    std::vector<std::uint8_t> bytes = serializeFile({ withAudio(solid(0x00F0), { 1, 2, 3, 4 }) });
    // Sound is the last thing in a chunk, so this takes away its final byte and leaves the picture
    // complete. The picture is decoded before the sound turns out to be short, which is why the
    // new colour stays although the read fails.
    bytes.pop_back();
    ASSERT_TRUE(testing::writeBytes(path(), bytes));
    EXPECT_EQ(read(), READ_ERROR);
    EXPECT_EQ(pixel(), 0x00FF00u);
    // Sound that could not be read in full is not played in part: length and channels both go to
    // zero.
    EXPECT_EQ(buffer->audioLength, 0);
    EXPECT_EQ(buffer->audioChannels, 0);
    EXPECT_FALSE(animation->reader.currentChunk);
}

// Pens that exercise every plane and, read as HAM, every control value.
std::vector<std::uint8_t> mixedPens(int width, int height, int planeCount)
{
    std::vector<std::uint8_t> pens(static_cast<std::size_t>(width) * height);
    // The odd factor 37 runs through all pen values, and i / 7 shifts the pattern so that rows
    // differ. The mask keeps the pens within the planes: at 5 planes pixel 10 gives 370 + 1 = 371,
    // and 371 & 31 is 19.
    for (std::size_t i = 0; i < pens.size(); ++i)
        pens[i] = static_cast<std::uint8_t>((i * 37 + i / 7) & ((1u << planeCount) - 1));
    return pens;
}

TEST_F(FrameReader, BitLinePicturesDecodeAsTheSameBitPlanarOnes)
{
    std::vector<std::uint16_t> palette(64);
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = static_cast<std::uint16_t>(i * 0x0123 & 0x0FFF);
    struct Case {
        const char* name;
        int planeCount;
        std::uint8_t encoding;
    } cases[] = {
        { "palette, 5 planes", 5, ENC_PALETTE },
        { "HAM6", 6, ENC_HAM },
        { "HAM8", 8, ENC_HAM },
    };
    const int width = 37, height = 5; // rows of three words, the last one partly used
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> pens = mixedPens(width, height, c.planeCount);
        ChunkPlan planar = paletteChunk(width, height, c.planeCount, palette, pens);
        planar.info = c.encoding;
        // The same header, palette and pens as the planar chunk. Only the layout bits and the
        // order of the plane bytes change, so any difference in the pixels comes from the layout.
        ChunkPlan line = planar;
        line.info = static_cast<std::uint8_t>(LAYOUT_BIT_LINE | c.encoding);
        line.planes = testing::encodePlanes(pens, width, height, c.planeCount, PlaneArrangement::BitLine);
        // If both arrangements gave equal bytes, the comparison below would pass even for a reader
        // that ignores the layout.
        ASSERT_NE(line.planes, planar.planes);
        open({ planar, line });
        ASSERT_EQ(read(), READ_OK);
        // The pixels can be taken as one run because both chunks are as wide as the Animation, so
        // there is no gap between the rows.
        const std::vector<std::uint32_t> expected(buffer->pixels, buffer->pixels + width * height);
        // Wipes out the first picture. Otherwise a second read that decoded nothing would find the
        // expected pixels still there.
        std::fill_n(buffer->pixels, width * height, 0xDEADBEEF);
        ReadDetails details;
        ASSERT_EQ(read(&details), READ_OK);
        EXPECT_TRUE(details.pictureDecoded);
        EXPECT_EQ(std::vector<std::uint32_t>(buffer->pixels, buffer->pixels + width * height), expected);
        // Two pictures of a single colour would be equal however badly they were decoded, so the
        // picture has to show more than eight.
        EXPECT_GT(std::set<std::uint32_t>(expected.begin(), expected.end()).size(), 8u);
    }
}

TEST_F(FrameReader, LayoutsWithoutADecoderKeepThePictureAndPlayTheirSound)
{
    // The layout bits are added to a chunk with an ordinary encoding, so the layout alone is the
    // reason why there is no picture.
    for (std::uint8_t layout : { 0x20, 0x40, 0xC0 }) {
        SCOPED_TRACE(static_cast<int>(layout));
        ChunkPlan other = withAudio(solid(0x000F, 2, 1), { 7, 8 }, layout);
        // Planes of no known size: a plane count the decoders refuse does not matter.
        other.headerPlaneCount = 12;
        open({ solid(0x0F00), other });
        ASSERT_EQ(read(), READ_OK);
        ReadDetails details;
        ASSERT_EQ(read(&details), READ_OK);
        EXPECT_FALSE(details.pictureDecoded);
        // The info byte is reported as it stands in the file, which lets a caller tell which
        // layout was passed over.
        EXPECT_EQ(details.info, other.info);
        EXPECT_EQ(buffer->width, 2);
        EXPECT_EQ(pixel(), 0xFF0000u);
        EXPECT_EQ(buffer->audioChannels, 1);
        EXPECT_EQ(buffer->audioData[1], 8);
        ASSERT_EQ(read(), READ_OK); // and the next pass starts in step
        EXPECT_EQ(pixel(), 0xFF0000u);
    }
}

ChunkPlan rgb24(ChunkPlan chunk, std::vector<std::uint32_t> colours)
{
    // A chunk has either 12-bit or 24-bit entries, and shownColour tells which by looking for an
    // empty palette24. The flag is assigned, not added, so any other flag in this byte must be set
    // afterwards.
    chunk.palette.clear();
    chunk.palette24 = std::move(colours);
    chunk.spare[3] = DISPF_RGB24;
    return chunk;
}

TEST_F(FrameReader, TwentyFourBitPalettes)
{
    struct Case {
        const char* name;
        ChunkPlan chunk;
        std::vector<std::uint32_t> pixels;
    } cases[] = {
        { "entries as they stand, the rest black",
          rgb24(paletteChunk(4, 1, 2, {}, { 0, 1, 2, 3 }), { 0x123456, 0xFEDCBA }), { 0x123456, 0xFEDCBA, 0, 0 } },
        { "HAM6 modifies a 24-bit base", [] {
              // Pen 0 sets the base colour. Pen 0x1A is 01 1010, set blue to 0xA, which widens to
              // 0xAA, while red 0x01 and green 0x02 keep values that no 12-bit colour could hold.
              ChunkPlan c = rgb24(paletteChunk(2, 1, 6, {}, { 0x00, 0x1A }), { 0x010203 });
              c.info = ENC_HAM;
              return c;
          }(), { 0x010203, 0x0102AA } },
        { "HAM8 keeps a 24-bit base's low bits", [] {
              // Pen 0x7F is 01 111111, set the upper six bits of blue to 63. That gives 0xFC, and
              // the two low bits 11 of the base 0x03 make it 0xFF. Were they dropped, the result
              // would be 0xFC.
              ChunkPlan c = rgb24(paletteChunk(2, 1, 8, {}, { 0x00, 0x7F }), { 0x030303 });
              c.info = ENC_HAM;
              return c;
          }(), { 0x030303, 0x0303FF } },
        { "without the flag 12-bit, whatever the type byte", [] {
              // The type byte is set but the flag in spare[3] is not, and the entries are still
              // read as 12-bit words.
              ChunkPlan c = paletteChunk(2, 1, 1, { 0x0F00, 0x00F0 }, { 0, 1 });
              c.type = 1;
              return c;
          }(), { 0xFF0000, 0x00FF00 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open({ c.chunk });
        ASSERT_EQ(read(), READ_OK);
        for (std::size_t x = 0; x < c.pixels.size(); ++x)
            EXPECT_EQ(pixel(static_cast<int>(x)), c.pixels[x]) << x;
    }
}

// A 64 x 1 picture of pens 0 to 63 (as many of their bits as the planes
// hold) over a palette of entries colours: 12-bit words whose guns run
// through every value, or 24-bit colours whose guns do.
ChunkPlan everyPen(int planeCount, std::size_t entries, PaletteFormat format, bool killHalfBrite)
{
    // The pens run to 63 whatever the plane count, and planes that are not there drop the upper
    // bits: with 5 planes pen 33 is stored as 1. The test works out its pens with the same mask.
    std::vector<std::uint8_t> pens(64);
    for (std::size_t pen = 0; pen < pens.size(); ++pen)
        pens[pen] = static_cast<std::uint8_t>(pen);
    ChunkPlan chunk = paletteChunk(64, 1, planeCount, {}, pens);
    for (std::size_t i = 0; i < entries; ++i) {
        // Entry 0 is 0xF0F or 0xFF01FE and not black, so it cannot be mistaken for a pen that has
        // no entry.
        if (format == PaletteFormat::Rgb12)
            chunk.palette.push_back(static_cast<std::uint16_t>((i * 0x531 + 0xF0F) & 0x0FFF));
        else
            chunk.palette24.push_back(static_cast<std::uint32_t>((i * 0x0A1B2C + 0xFF01FE) & 0xFFFFFF));
    }
    if (format == PaletteFormat::Rgb24)
        chunk.spare[3] = DISPF_RGB24;
    // Must follow the assignment above, which would wipe this flag out again.
    if (killHalfBrite)
        chunk.spare[3] |= DISPF_KILL_EHB;
    return chunk;
}

// A palette entry as shown, gun by gun, at full or half brightness: a
// 12-bit gun is halved before it is widened to eight bits.
std::uint32_t shownColour(const ChunkPlan& chunk, std::size_t entry, bool half)
{
    std::uint32_t colour = 0;
    // The shifts place the guns in a 24-bit colour. Half of each is the place of the same gun in a
    // 12-bit word: 8 for red, 4 for green and 0 for blue.
    for (int shift : { 16, 8, 0 }) {
        std::uint32_t gun;
        if (chunk.palette24.empty()) {
            const std::uint32_t nibble = (chunk.palette[entry] >> (shift / 2)) & 0xF;
            // Order matters here. A full gun of 15 is halved to 7 and widened to 0x77, while
            // widening first and halving 0xFF would give 0x7F.
            gun = (half ? nibble >> 1 : nibble) * 17;
        } else {
            gun = (chunk.palette24[entry] >> shift) & 0xFF;
            gun = half ? gun >> 1 : gun;
        }
        colour |= gun << shift;
    }
    return colour;
}

TEST_F(FrameReader, ExtraHalfBriteShowsPens32To63AtHalfBrightness)
{
    // Half-brite needs all of these at once: exactly 6 planes, at most 32 entries and no kill bit.
    // The plain cases each miss one of them, and 33 entries sit just above the limit.
    struct Case {
        const char* name;
        ChunkPlan chunk;
        bool halfBrite;
    } cases[] = {
        { "6 planes, 32 12-bit entries", everyPen(6, 32, PaletteFormat::Rgb12, false), true },
        { "6 planes, 32 24-bit entries", everyPen(6, 32, PaletteFormat::Rgb24, false), true },
        { "fewer entries leave their half-bright pens black too", everyPen(6, 20, PaletteFormat::Rgb12, false),
          true },
        { "the kill bit makes it 64 colours", everyPen(6, 32, PaletteFormat::Rgb12, true), false },
        { "the kill bit with 24-bit entries", everyPen(6, 32, PaletteFormat::Rgb24, true), false },
        { "64 entries are plain 64 colours", everyPen(6, 64, PaletteFormat::Rgb12, false), false },
        { "33 entries are plain", everyPen(6, 33, PaletteFormat::Rgb24, false), false },
        { "5 planes are never half-brite", everyPen(5, 32, PaletteFormat::Rgb12, false), false },
        { "7 planes are never half-brite", everyPen(7, 32, PaletteFormat::Rgb12, false), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One of the two palettes is empty, so the sum is the number of entries in the one in use.
        const std::size_t entries = c.chunk.palette.size() + c.chunk.palette24.size();
        open({ c.chunk });
        ASSERT_EQ(read(), READ_OK);
        for (std::size_t x = 0; x < 64; ++x) {
            const std::size_t pen = x & ((1u << c.chunk.planeCount) - 1);
            std::uint32_t expected = 0;
            // With 20 entries pens 0 to 19 show them, 20 to 31 are black, 32 to 51 are the
            // half-bright forms and 52 to 63 are black again. For a pen under 32 without an entry,
            // pen - 32 wraps round to a huge unsigned number, so the second condition fails as it
            // should.
            if (pen < entries)
                expected = shownColour(c.chunk, pen, false);
            else if (c.halfBrite && pen - 32 < entries)
                expected = shownColour(c.chunk, pen - 32, true);
            EXPECT_EQ(pixel(static_cast<int>(x)), expected) << "pen " << pen;
        }
    }
}

TEST_F(FrameReader, StereoSizeCountsOneChannelWhenTheChunkHoldsBoth)
{
    std::vector<std::int8_t> blocks(2 * 300);
    for (int i = 0; i < 300; ++i) {
        blocks[i] = static_cast<std::int8_t>(i % 100);
        blocks[300 + i] = static_cast<std::int8_t>(-(i % 90));
    }
    ChunkPlan perChannel = withAudio(solid(0x0F00), blocks, INFOF_STEREO);
    // The header says 300 while 600 bytes of sound are stored. As the chunk has room for two
    // blocks of that size, 300 is taken as the size of one channel and all 600 bytes are played.
    perChannel.soundSize = 300;
    // A chunk one byte short of two blocks is read as one shared slice.
    ChunkPlan shared = withAudio(solid(0x00F0), std::vector<std::int8_t>(599, 1), INFOF_STEREO);
    shared.soundSize = 300;
    // The header gets the length the chunk really takes, with all 599 bytes of sound. Two blocks
    // of 300 would need one more, so the 300 are split between the channels, 150 frames each.
    shared.chunkSize = static_cast<std::uint32_t>(testing::serializeChunk(shared).size());
    open({ perChannel, shared });
    // Opening has to apply the same rule as reading. The greatest sound size counts both channels
    // of the first chunk, and the total is in frames: 300 of the first and 150 of the second.
    EXPECT_EQ(animation->maxSoundSize, 600);
    EXPECT_EQ(animation->totalSamples, 300u + 150u);
    ASSERT_EQ(read(), READ_OK);
    EXPECT_EQ(buffer->audioChannels, 2);
    EXPECT_EQ(buffer->audioLength, 300);
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(buffer->audioData[2 * i], blocks[i]) << i;
        ASSERT_EQ(buffer->audioData[2 * i + 1], blocks[300 + i]) << i;
    }
    ASSERT_EQ(read(), READ_OK);
    EXPECT_EQ(pixel(), 0x00FF00u);
    EXPECT_EQ(buffer->audioLength, 150);
}

TEST_F(FrameReader, PaddingIsHonouredOnlyWithAnAlignmentMode)
{
    // Palette, planes and audio each followed by zero bytes, as a converter
    // pads to four-byte boundaries; the word names them.
    auto padded = [](std::uint16_t word, std::uint8_t mode) {
        ChunkPlan chunk = withAudio(paletteChunk(4, 1, 1, { 0x0000, word }, { 1, 0, 1, 0 }), { 5, 6, 7 });
        chunk.padding = { 3, 2, 1 };
        // The upper half of this byte is the alignment mode and the lower half the padding after
        // the palette. The next byte holds the padding after the planes and after the audio. For
        // mode 3 the two are 0x33 and 0x21, matching the 3, 2 and 1 bytes set above.
        chunk.spare[4] = static_cast<std::uint8_t>(mode << 4 | 3);
        chunk.spare[5] = 2 << 4 | 1;
        return chunk;
    };
    // Modes 3 and 1 must both be honoured. The chunk without padding at the end shows that the
    // reader is still in step after the padded ones.
    open({ padded(0x0F00, 3), padded(0x00F0, 1), solid(0x000F) });
    for (std::uint32_t colour : { 0xFF0000u, 0x00FF00u }) {
        ASSERT_EQ(read(), READ_OK);
        EXPECT_EQ(pixel(0), colour);
        EXPECT_EQ(pixel(1), 0u);
        ASSERT_EQ(buffer->audioLength, 3);
        EXPECT_EQ(buffer->audioData[0], 5);
        EXPECT_EQ(buffer->audioData[2], 7);
    }
    ASSERT_EQ(read(), READ_OK);
    EXPECT_EQ(pixel(), 0x0000FFu);

    // Without a mode the same word means nothing: the palette's padding is
    // read as planes and the audio ends in padding.
    ChunkPlan unaligned = padded(0x0F00, 0);
    // The picture block begins with the palette, then come three bytes of padding that are taken
    // for planes, so pixel 0 gets pen 0 and is black. The sound is the last three bytes of the
    // chunk, 6, 7 and 0, in place of 5, 6 and 7.
    open({ unaligned });
    ASSERT_EQ(read(), READ_OK);
    EXPECT_EQ(pixel(0), 0u);
    EXPECT_EQ(buffer->audioData[2], 0);
}

// The picture started, band after band, as one image of its width; empty
// when a band fails.
std::vector<std::uint32_t> readBands(PictureBandReader& bands)
{
    std::vector<std::uint32_t> pixels;
    for (PictureBand band;;) {
        // A failed band throws away the rows gathered so far. The empty result differs from any
        // real picture, so the caller's comparison fails as well.
        if (bands.nextBand(band) != READ_OK)
            return {};
        // The end of the picture is a successful call that brings no rows, not an error.
        if (band.rows == 0)
            return pixels;
        // The rows so far must reach exactly to where this band starts, so a gap, an overlap or a
        // band out of order is noticed. For a picture 700 wide, a band that starts at row 10 must
        // find 7000 pixels.
        EXPECT_EQ(band.firstRow * bands.width(), static_cast<int>(pixels.size()));
        EXPECT_EQ(band.width, bands.width());
        // A band's rows follow each other at the picture's own width, unlike those of a
        // FrameBuffer, so the whole band can be added in one go.
        pixels.insert(pixels.end(), band.pixels, band.pixels + std::size_t(band.rows) * std::size_t(band.width));
    }
}

ChunkPlan withEncoding(ChunkPlan chunk, std::uint8_t info)
{
    chunk.info = info;
    return chunk;
}

TEST_F(FrameReader, BandsOfAPictureAreThePixelsOfAWholeRead)
{
    std::vector<std::uint16_t> palette(256);
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = static_cast<std::uint16_t>((i * 0x0357 + 0x0102) & 0x0FFF);
    // The number of entries matters as much as the plane count: 6 planes with 32 entries are
    // half-brite, and with more they are plain.
    auto mixed = [&](int width, int height, int planeCount, std::size_t entries = 256) {
        return paletteChunk(width, height, planeCount,
                            std::vector<std::uint16_t>(palette.begin(), palette.begin() + entries),
                            mixedPens(width, height, planeCount));
    };
    ChunkPlan bitLine = withEncoding(mixed(1000, 150, 5), LAYOUT_BIT_LINE);
    // paletteChunk arranges the planes one after another, so the same pens are encoded again line
    // by line to match the layout bits set above.
    bitLine.planes = testing::encodePlanes(mixedPens(1000, 150, 5), 1000, 150, 5, PlaneArrangement::BitLine);
    struct Case {
        const char* name;
        std::vector<ChunkPlan> chunks;
    } cases[] = {
        { "8 planes in several bands", { mixed(700, 300, 8) } },
        { "bit-line rows", { bitLine } },
        { "HAM6 and HAM8",
          { withEncoding(mixed(333, 200, 6, 16), ENC_HAM), withEncoding(mixed(160, 500, 8, 64), ENC_HAM) } },
        { "extra-half-brite", { mixed(50, 50, 6, 32) } },
        { "24-bit entries", { rgb24(mixed(37, 5, 2), { 0x123456, 0xFEDCBA, 0x00FF00 }) } },
        { "a narrow picture after a wide one", { mixed(4000, 40, 3), mixed(30, 3000, 4) } },
        { "a row wider than a band", { mixed(65535, 3, 1) } },
        { "no planes", { withEncoding(paletteChunk(20, 10, 0, { 0x0F0F }), ENC_PALETTE),
                         withEncoding(paletteChunk(20, 10, 0, std::vector<std::uint16_t>(16, 0x0ABC)), ENC_HAM) } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.chunks);
        // One band reader serves all chunks of a case, so whatever a wide picture leaves in it
        // must not show in the narrow one started next.
        PictureBandReader bands;
        ASSERT_TRUE(bands.allocate(*animation));
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(readChunkAt(*animation, i, *buffer), READ_OK);
            ReadDetails details;
            ASSERT_EQ(bands.start(*animation, i, &details), READ_OK);
            EXPECT_TRUE(details.pictureDecoded);
            ASSERT_EQ(bands.width(), buffer->width);
            ASSERT_EQ(bands.height(), buffer->height);
            std::vector<std::uint32_t> whole;
            // Takes only the picture's own columns out of each row, to match what readBands
            // returns. In the case of a narrow picture after a wide one, rows lie 4000 pixels
            // apart and 30 of them count.
            for (int y = 0; y < buffer->height; ++y) {
                const std::uint32_t* row = buffer->pixels + std::size_t(y) * std::size_t(animation->width);
                whole.insert(whole.end(), row, row + buffer->width);
            }
            // Without planes every pixel is pen 0, so the picture has one colour that is known
            // without decoding a row. With planes the reader offers none, not even if all pixels
            // happened to be equal.
            EXPECT_EQ(bands.singleColour(),
                      c.chunks[i].planeCount == 0 ? std::optional<std::uint32_t>(whole[0]) : std::nullopt);
            EXPECT_TRUE(readBands(bands) == whole);
        }
    }
}

TEST_F(FrameReader, BandsFailWhereAWholeReadFails)
{
    const ChunkPlan good = withAudio(solid(0x0F00), { 5, 6 });
    // The damage goes into the second chunk, and the first stays good. The tests below read chunk
    // 1 by its index, so the failure is not that of a file broken from the start.
    auto damaged = [&](const std::function<void(ChunkPlan&)>& damage) {
        ChunkPlan chunk = good;
        damage(chunk);
        return serializeFile({ good, chunk });
    };
    // A chunk here is 42 bytes: 32 of header, 4 of palette, 4 of planes and 2 of sound. Taking off
    // 1 byte shortens the sound of chunk 1, while 4 + 40 = 44 removes the chunk altogether.
    auto cut = [&](std::size_t bytesOff) {
        std::vector<std::uint8_t> bytes = serializeFile({ good, good });
        bytes.resize(bytes.size() - bytesOff);
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> now; // the file's bytes once it is open
        ReadResult result;
        const char* why; // the same for both ways of reading
    } cases[] = {
        { "as opened", serializeFile({ good, good }), READ_OK, "read" },
        { "nine planes", damaged([](ChunkPlan& c) { c.headerPlaneCount = 9; }), READ_ERROR,
          "its picture does not fit in the chunk" },
        { "planes past the block", damaged([](ChunkPlan& c) { c.headerPlaneCount = 2; }), READ_ERROR,
          "its picture does not fit in the chunk" },
        { "palette past the block", damaged([](ChunkPlan& c) { c.paletteSize = 1000; }), READ_ERROR,
          "its picture does not fit in the chunk" },
        { "sound past the chunk", damaged([](ChunkPlan& c) { c.soundSize = 1000; }), READ_ERROR,
          "its size leaves no room for its picture" },
        { "wider than the index", serializeFile({ good, withAudio(solid(0x0F00, 32, 1), { 5, 6 }) }), READ_ERROR,
          "its picture is wider than any was when the file was opened" },
        { "another size than its entry", serializeFile({ good, solid(0x0F00) }), READ_ERROR,
          "its size is not the one it had when the file was opened" },
        { "its sound cut short", cut(1), READ_ERROR, "the file ends inside the chunk" },
        { "gone", cut(good.planes.size() + 40), READ_ERROR, "the file ends inside the chunk" },
        { "no decoder for its encoding", serializeFile({ good, withAudio(solid(0x0F00), { 5, 6 }, 2) }), READ_OK,
          "read" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open({ good, good });
        // Comes after open, so the index still describes two good chunks. allocate, further down,
        // also goes by the Animation and not by the bytes now in the file.
        ASSERT_TRUE(testing::writeBytes(path(), c.now));
        ReadDetails whole;
        EXPECT_EQ(readChunkAt(*animation, 1, *buffer, &whole), c.result);
        EXPECT_STREQ(describeReadFailure(whole.failure), c.why);
        PictureBandReader bands;
        ASSERT_TRUE(bands.allocate(*animation));
        ReadDetails details;
        // Missing sound is already reported here, before any band is asked for, so a caller does
        // not get a picture whose chunk would fail in a whole read.
        EXPECT_EQ(bands.start(*animation, 1, &details), c.result);
        EXPECT_STREQ(describeReadFailure(details.failure), c.why);
        if (c.result == READ_OK) {
            EXPECT_EQ(details.pictureDecoded, whole.pictureDecoded);
        }
        PictureBand band;
        EXPECT_EQ(bands.nextBand(band), READ_OK);
        // The 4 x 2 picture fits into one band of two rows. After a failed start, or for a chunk
        // without a decoder, nextBand succeeds with no rows, the same answer as at the end of a
        // picture, so only the result of start tells these apart.
        EXPECT_EQ(band.rows, c.result == READ_OK && details.pictureDecoded ? 2 : 0);
        // Chunk 2 is one past the two in the index. It is refused for that reason whatever the
        // case did to the file.
        EXPECT_EQ(bands.start(*animation, 2, &details), READ_ERROR) << "past the index";
        EXPECT_EQ(details.failure, ReadFailure::NOT_INDEXED);
    }

    // Planes that go once the picture was started.
    open({ good, good });
    PictureBandReader bands;
    ASSERT_TRUE(bands.allocate(*animation));
    ASSERT_EQ(bands.start(*animation, 1), READ_OK);
    // start does not take in the planes of this picture, they are read from the file as bands are
    // asked for. A file that shrinks in between therefore shows up as an error from nextBand, even
    // though start had succeeded.
    ASSERT_TRUE(testing::writeBytes(path(), cut(good.planes.size() + 40)));
    PictureBand band;
    EXPECT_EQ(bands.nextBand(band), READ_ERROR);
    // The failed band ends the picture. Further calls succeed with no rows, so a caller that
    // overlooks the one READ_ERROR would take the picture for complete.
    EXPECT_EQ(bands.nextBand(band), READ_OK);
    EXPECT_EQ(band.rows, 0);
}

TEST(ReadResultName, NamesEveryResult)
{
    // The names are spelled exactly as in the code, since STREQ compares the text and not the
    // pointers.
    EXPECT_STREQ(readResultName(READ_OK), "READ_OK");
    EXPECT_STREQ(readResultName(READ_NOMEM), "READ_NOMEM");
    EXPECT_STREQ(readResultName(READ_NOREWIND), "READ_NOREWIND");
    EXPECT_STREQ(readResultName(READ_ERROR), "READ_ERROR");
}

} // namespace
} // namespace zoetra
