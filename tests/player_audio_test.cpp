// The player through SDL's disk driver: what reaches the output is captured
// and compared with the chunks' slices.
#include "player/player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "tests/support/audio_stream.h"
#include "tests/support/counting_host.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace zoetra {
namespace {

using namespace std::chrono_literals;

// The scan that the output tests rely on finds what it must: a capture made
// from the stream by hand, with one fault or none.
TEST(CaptureScan, FindsGapsAndWrongFramesOnlyWithinWhatIsAskedFor)
{
    const std::vector<std::int8_t> stream = testing::playedStream(testing::audioFixtureChunks(2, 3, true));
    const std::size_t streamFrames = stream.size() / 2; // 6
    // Frames from to from + count of the stream, repeated as the player loops.
    const auto repeated = [&](std::size_t from, std::size_t count) {
        std::vector<std::int8_t> out;
        for (std::size_t f = from; f < from + count; ++f)
            out.insert(out.end(), { stream[2 * (f % streamFrames)], stream[2 * (f % streamFrames) + 1] });
        return out;
    };
    const auto silence = [](std::size_t frames) { return std::vector<std::int8_t>(2 * frames, 0); };
    const auto join = [](std::vector<std::vector<std::int8_t>> parts) {
        std::vector<std::int8_t> out;
        for (const auto& part : parts)
            out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    std::vector<std::int8_t> changed = repeated(0, 8);
    changed[2 * 7 + 1] = 5;

    struct Case {
        const char* name;
        std::vector<std::int8_t> captured;
        bool complete;
        std::size_t gaps;
        bool wrong;
    };
    const Case cases[] = {
        { "silence, two passes, silence", join({ silence(4), repeated(0, 12), silence(3) }), true, 0, false },
        { "anything after what is asked for", join({ repeated(0, 12), silence(1), repeated(1, 2) }), true, 0, false },
        { "nothing but silence", silence(20), false, 0, false },
        { "ends before two passes", join({ repeated(0, 11), silence(5) }), false, 0, false },
        { "a gap of one frame", join({ repeated(0, 5), silence(1), repeated(5, 7) }), false, 1, false },
        { "a sample changed", changed, false, 0, true },
        { "a frame left out", join({ repeated(0, 3), repeated(4, 9) }), false, 0, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::CaptureScan scan = testing::scanCapture(c.captured, stream, 2 * streamFrames);
        EXPECT_EQ(scan.complete(), c.complete) << testing::describeScan(scan);
        EXPECT_EQ(scan.gaps.size(), c.gaps);
        EXPECT_EQ(scan.wrong, c.wrong);
    }
}

struct AudioCase {
    const char* name;
    bool stereo;
    int frames; // a chunk's audio: 441 is 25 chunks a second, 220 is 50
};

class PlayerAudio : public ::testing::TestWithParam<AudioCase> {};

TEST_P(PlayerAudio, OutputIsEveryChunksSliceInOrderWithoutGaps)
{
    constexpr int CHUNKS = 5, PASSES = 2;
    const int frames = GetParam().frames;
    testing::TempDir dir;
    const std::string capture = dir.file("capture.raw");
    const testing::ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    const testing::ScopedEnv output("SDL_DISKAUDIOFILE", capture.c_str());
    const testing::ScopedEnv realTime("SDL_DISKAUDIODELAY", nullptr);

    const std::vector<testing::ChunkSpec> chunks = testing::audioFixtureChunks(CHUNKS, frames, GetParam().stereo);
    const std::vector<std::int8_t> stream = testing::playedStream(chunks);
    const std::string path = dir.file("anim.cdxl");
    ASSERT_TRUE(testing::writeBytes(path, testing::serializeFile(chunks)));

    testing::CountingHost host;
    VideoAreaData data;
    data.host = &host;
    ASSERT_TRUE(attachAnimation(data, openAnimation(path)));
    ASSERT_TRUE(startPlayer(data));
    // Frame k is published once frame k - 1 has been heard to its end.
    ASSERT_TRUE(host.waitForRedraws(PASSES * CHUNKS + 1, 20s));
    stopPlayer(data);

    std::ifstream file(capture, std::ios::binary);
    const std::vector<std::int8_t> captured((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const testing::CaptureScan scan = testing::scanCapture(captured, stream, PASSES * stream.size() / 2);
    EXPECT_TRUE(scan.complete()) << testing::describeScan(scan);
}

INSTANTIATE_TEST_SUITE_P(Channels, PlayerAudio,
                         ::testing::Values(AudioCase { "mono", false, 441 }, AudioCase { "stereo", true, 441 },
                                           AudioCase { "mono_50_a_second", false, 220 },
                                           AudioCase { "stereo_50_a_second", true, 220 }),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zoetra
