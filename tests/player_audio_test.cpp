// The player through SDL's disk driver: what reaches the output is captured
// and compared with the chunks' slices.
#include "player/player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>

#include "tests/support/cdxl_writer.h"
#include "tests/support/temp_dir.h"

namespace zoetra {
namespace {

using namespace std::chrono_literals;

class CountingHost : public PlayerHost {
public:
    void requestRedraw() override
    {
        std::lock_guard lock(mutex_);
        ++redraws_;
        changed_.notify_all();
    }
    void pushSetPlaying(int) override {}
    bool waitForRedraws(int count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return redraws_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int redraws_ = 0;
};

// Sample k of chunk c: never 0, so that the device's silence stands apart.
std::int8_t sampleOf(int chunk, int k, int channel)
{
    return static_cast<std::int8_t>(1 + (chunk * 29 + k * 7 + channel * 50) % 120);
}

struct AudioCase {
    const char* name;
    bool stereo;
};

class PlayerAudio : public ::testing::TestWithParam<AudioCase> {};

TEST_P(PlayerAudio, OutputIsEveryChunksSliceInOrderWithoutGaps)
{
    const bool stereo = GetParam().stereo;
    constexpr int CHUNKS = 5, FRAMES = 441, PASSES = 2;
    testing::TempDir dir;
    const std::string capture = dir.file("capture.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    unsetenv("SDL_DISKAUDIODELAY");

    std::vector<testing::ChunkSpec> chunks;
    std::vector<std::int8_t> expected; // stereo frames as the output carries them
    for (int c = 0; c < CHUNKS; ++c) {
        testing::ChunkSpec chunk = testing::paletteChunk(4, 2, 1, { 0, 0x0FFF });
        if (stereo) {
            chunk.info = INFOF_STEREO;
            for (int channel = 0; channel < 2; ++channel)
                for (int k = 0; k < FRAMES; ++k)
                    chunk.audio.push_back(sampleOf(c, k, channel));
        } else {
            for (int k = 0; k < FRAMES; ++k)
                chunk.audio.push_back(sampleOf(c, k, 0));
        }
        chunks.push_back(chunk);
    }
    for (int pass = 0; pass < PASSES; ++pass)
        for (int c = 0; c < CHUNKS; ++c)
            for (int k = 0; k < FRAMES; ++k) {
                expected.push_back(sampleOf(c, k, 0));
                expected.push_back(sampleOf(c, k, stereo ? 1 : 0));
            }
    const std::string path = dir.file("anim.cdxl");
    ASSERT_TRUE(testing::writeBytes(path, testing::serializeFile(chunks)));

    CountingHost host;
    VideoAreaData data;
    data.host = &host;
    data.animation = openAnimation(path);
    ASSERT_TRUE(data.animation);
    data.buffers = { allocFrameBuffer(*data.animation), allocFrameBuffer(*data.animation) };
    ASSERT_TRUE(startPlayer(data));
    // Frame k is published once frame k - 1 has been heard to its end.
    ASSERT_TRUE(host.waitForRedraws(PASSES * CHUNKS + 1));
    stopPlayer(data);
    unsetenv("SDL_AUDIODRIVER");

    std::ifstream file(capture, std::ios::binary);
    std::vector<std::int8_t> captured((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    while (start < captured.size() && captured[start] == 0)
        ++start;
    ASSERT_GE(captured.size() - start, expected.size()) << "captured " << captured.size() << " bytes";
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(captured[start + i], expected[i]) << "output byte " << i << " of " << expected.size();
}

INSTANTIATE_TEST_SUITE_P(Channels, PlayerAudio,
                         ::testing::Values(AudioCase { "mono", false }, AudioCase { "stereo", true }),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zoetra
