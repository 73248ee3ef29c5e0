#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "anim/animation.h"
#include "anim/frame_reader.h"
#include "decode/colour.h"
#include "tools/demo_scene.h"

namespace zoetra {
namespace {

using namespace demo;

// What one read of the demo delivered, kept for the whole suite: the file is
// read once.
struct ReadChunk {
    ReadResult result = READ_ERROR;
    ReadDetails details;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t audioChannels = 0;
    std::int32_t audioLength = 0;
    std::vector<std::uint32_t> pixels;
    std::vector<std::int8_t> audio;
};

class DemoFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        animation_ = openAnimation(ZOETRA_DEMO_FILE).release();
        if (!animation_)
            return;
        FrameBuffer* buffers[2] = { allocFrameBuffer(*animation_), allocFrameBuffer(*animation_) };
        if (!buffers[0] || !buffers[1])
            return;
        for (std::size_t k = 0; k < animation_->chunks.size(); ++k) {
            // Alternating buffers as playback does: each read must stand on
            // its own, without the previous picture under it.
            FrameBuffer& buffer = *buffers[k % 2];
            ReadChunk chunk;
            chunk.result = readNextChunk(*animation_, buffer, &chunk.details);
            chunk.width = buffer.width;
            chunk.height = buffer.height;
            chunk.audioChannels = buffer.audioChannels;
            chunk.audioLength = buffer.audioLength;
            chunk.pixels.assign(buffer.pixels,
                                buffer.pixels + static_cast<std::size_t>(animation_->width * animation_->height));
            if (buffer.audioChannels != 0)
                chunk.audio.assign(buffer.audioData, buffer.audioData + buffer.audioLength);
            pass_.push_back(std::move(chunk));
        }
    }

    static void TearDownTestSuite()
    {
        closeAnimation(std::unique_ptr<Animation>(animation_));
        animation_ = nullptr;
        pass_.clear();
    }

    void SetUp() override
    {
        ASSERT_NE(animation_, nullptr) << ZOETRA_DEMO_FILE << " does not open";
        ASSERT_EQ(pass_.size(), static_cast<std::size_t>(DEMO_CHUNK_COUNT)) << "chunks indexed";
    }

    static Animation* animation_;
    static std::vector<ReadChunk> pass_;
};

Animation* DemoFileTest::animation_ = nullptr;
std::vector<ReadChunk> DemoFileTest::pass_;

TEST_F(DemoFileTest, IndexDescribesAHam8AnimationWithAudio)
{
    EXPECT_EQ(animation_->width, DEMO_WIDTH);
    EXPECT_EQ(animation_->height, DEMO_HEIGHT);
    EXPECT_EQ(animation_->planeCount, 8);
    EXPECT_NE(animation_->flags & ANIMF_AUDIO, 0u);
    EXPECT_NE(animation_->flags & ANIMF_NONPALETTE, 0u);
    EXPECT_EQ(animation_->maxSoundSize, DEMO_SAMPLES_PER_CHUNK);
    EXPECT_EQ(animation_->silentChunks, 0u);
    EXPECT_EQ(getRunningTime(*animation_),
              1000u * DEMO_CHUNK_COUNT / DEMO_CHUNKS_PER_SECOND);
}

TEST_F(DemoFileTest, EveryChunkDecodesWithOneSliceOfMonoAudio)
{
    for (std::size_t k = 0; k < pass_.size(); ++k) {
        SCOPED_TRACE("chunk " + std::to_string(k));
        const ReadChunk& chunk = pass_[k];
        EXPECT_EQ(chunk.result, READ_OK) << readResultName(chunk.result);
        EXPECT_EQ(chunk.details.chunk, k);
        EXPECT_TRUE(chunk.details.pictureDecoded);
        EXPECT_EQ(chunk.width, DEMO_WIDTH);
        EXPECT_EQ(chunk.height, DEMO_HEIGHT);
        EXPECT_EQ(chunk.audioChannels, 1);
        EXPECT_EQ(chunk.audioLength, DEMO_SAMPLES_PER_CHUNK);
    }
}

TEST_F(DemoFileTest, EveryPictureDiffersFromTheOneBefore)
{
    for (std::size_t k = 1; k < pass_.size(); ++k) {
        SCOPED_TRACE("chunk " + std::to_string(k));
        EXPECT_NE(pass_[k].pixels, pass_[k - 1].pixels);
    }
}

TEST_F(DemoFileTest, PalettePicturesDecodeExactly)
{
    for (int k = 0; k < DEMO_PALETTE_CHUNKS; ++k) {
        SCOPED_TRACE("chunk " + std::to_string(k));
        const PalettePicture picture = palettePicture(k);
        std::vector<std::uint32_t> expected(picture.pens.size());
        std::transform(picture.pens.begin(), picture.pens.end(), expected.begin(),
                       [&](std::uint8_t pen) { return expandColour(picture.palette[pen]); });
        EXPECT_EQ(pass_[k].pixels, expected);
    }
}

// HAM8 shows far more colours than its 64 base colours, and the encoder
// stays close to the colours it was given: on average within a few steps,
// and never far off even where the picture starts a row or changes fast.
TEST_F(DemoFileTest, Ham8PicturesAreFullColourAndCloseToWhatWasWanted)
{
    for (int k = DEMO_PALETTE_CHUNKS; k < DEMO_CHUNK_COUNT; ++k) {
        SCOPED_TRACE("chunk " + std::to_string(k));
        const std::vector<std::uint32_t>& decoded = pass_[k].pixels;
        std::vector<std::uint32_t> colours = decoded;
        std::sort(colours.begin(), colours.end());
        EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 4000);

        const std::vector<std::uint32_t> wanted = wantedHam8Picture(k);
        ASSERT_EQ(wanted.size(), decoded.size());
        long totalError = 0;
        int worstError = 0;
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            for (int shift : { 16, 8, 0 }) {
                const int error = std::abs(static_cast<int>((decoded[i] >> shift) & 0xFF)
                                           - static_cast<int>((wanted[i] >> shift) & 0xFF));
                totalError += error;
                worstError = std::max(worstError, error);
            }
        }
        EXPECT_LT(static_cast<double>(totalError) / (3.0 * static_cast<double>(wanted.size())), 3.0);
        EXPECT_LT(worstError, 64);
    }
}

TEST_F(DemoFileTest, AudioIsTheTuneAndPlaysWithoutClicks)
{
    std::vector<std::int8_t> played;
    for (const ReadChunk& chunk : pass_)
        played.insert(played.end(), chunk.audio.begin(), chunk.audio.end());
    ASSERT_EQ(played, tune());

    const auto [quietest, loudest] = std::minmax_element(played.begin(), played.end());
    EXPECT_GT(*loudest, 30);
    EXPECT_LT(*loudest, 100);
    EXPECT_LT(*quietest, -30);
    EXPECT_GT(*quietest, -100);

    // Over a few samples even the highest note is nearly a straight line, so
    // each sample lies close to the line through the two before it. A phase
    // that starts over at a chunk, or a note that starts or stops at full
    // volume, lands far off it. The loop from the last sample back to the
    // first counts too.
    const std::size_t count = played.size();
    int largestBend = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int bend = played[i] - 2 * played[(i + count - 1) % count] + played[(i + count - 2) % count];
        largestBend = std::max(largestBend, std::abs(bend));
    }
    EXPECT_LT(largestBend, 24);
}

} // namespace
} // namespace zoetra
