// The player through SDL's disk driver: what reaches the output is captured
// and compared with the chunks' slices.
#include "player/player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <optional>
#include <thread>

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

// A player on SDL's disk driver at real-time pace: what reaches the output
// is written to a file, read back once the player has stopped.
class DiskPlayer {
public:
    // Starts playing chunks; data may be set up before.
    ::testing::AssertionResult start(const std::vector<testing::ChunkPlan>& chunks)
    {
        const std::string path = dir_.file("anim.cdxl");
        if (!testing::writeBytes(path, testing::serializeFile(chunks)))
            return ::testing::AssertionFailure() << "cannot write " << path;
        data.host = &host;
        if (!attachAnimation(data, openAnimation(path)))
            return ::testing::AssertionFailure() << "cannot open " << path;
        if (!startPlayer(data))
            return ::testing::AssertionFailure() << "the player did not start";
        return ::testing::AssertionSuccess();
    }

    // Whether the player shows chunk within a while.
    bool waitForShownChunk(int chunk)
    {
        for (int i = 0; i < 20'000 && data.shownChunk.load() != chunk; ++i)
            std::this_thread::sleep_for(1ms);
        return data.shownChunk.load() == chunk;
    }

    std::vector<std::int8_t> stopAndCapture()
    {
        stopPlayer(data);
        std::ifstream file(capture_, std::ios::binary);
        return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
    }

    testing::CountingHost host;
    VideoAreaData data;

private:
    testing::TempDir dir_;
    std::string capture_ = dir_.file("capture.raw");
    testing::ScopedEnv driver_ { "SDL_AUDIODRIVER", "disk" };
    testing::ScopedEnv output_ { "SDL_DISKAUDIOFILE", capture_.c_str() };
    testing::ScopedEnv realTime_ { "SDL_DISKAUDIODELAY", nullptr };
};

struct AudioCase {
    const char* name;
    bool stereo;
    int frames; // a chunk's audio: 441 is 25 chunks a second, 220 is 50
};

class PlayerAudio : public ::testing::TestWithParam<AudioCase> {};

TEST_P(PlayerAudio, OutputIsEveryChunksSliceInOrderWithoutGaps)
{
    constexpr int CHUNKS = 5, PASSES = 2;
    const std::vector<testing::ChunkPlan> chunks =
        testing::audioFixtureChunks(CHUNKS, GetParam().frames, GetParam().stereo);
    const std::vector<std::int8_t> stream = testing::playedStream(chunks);
    DiskPlayer player;
    ASSERT_TRUE(player.start(chunks));
    // Frame k is published once frame k - 1 has been heard to its end.
    ASSERT_TRUE(player.host.waitForRedraws(PASSES * CHUNKS + 1, 20s));
    const testing::CaptureScan scan =
        testing::scanCapture(player.stopAndCapture(), stream, PASSES * stream.size() / 2);
    EXPECT_TRUE(scan.complete()) << testing::describeScan(scan);
}

INSTANTIATE_TEST_SUITE_P(Channels, PlayerAudio,
                         ::testing::Values(AudioCase { "mono", false, 441 }, AudioCase { "stereo", true, 441 },
                                           AudioCase { "mono_50_a_second", false, 220 },
                                           AudioCase { "stereo_50_a_second", true, 220 }),
                         [](const auto& info) { return std::string(info.param.name); });

// Frames from..to of a capture of stereo frames.
std::vector<std::int8_t> framesOf(const std::vector<std::int8_t>& captured, std::size_t from, std::size_t to)
{
    return { captured.begin() + static_cast<std::ptrdiff_t>(2 * from),
             captured.begin() + static_cast<std::ptrdiff_t>(2 * to) };
}

// Where the frames of part first appear in the capture, or none.
std::optional<std::size_t> findFrames(const std::vector<std::int8_t>& captured, const std::vector<std::int8_t>& part)
{
    const auto at = std::search(captured.begin(), captured.end(), part.begin(), part.end());
    if (at == captured.end() || (at - captured.begin()) % 2 != 0)
        return std::nullopt;
    return static_cast<std::size_t>(at - captured.begin()) / 2;
}

std::size_t soundFrames(const std::vector<std::int8_t>& captured)
{
    std::size_t frames = 0;
    for (std::size_t at = 0; at + 1 < captured.size(); at += 2)
        frames += captured[at] != 0 || captured[at + 1] != 0;
    return frames;
}

class PlayerSeekAudio : public ::testing::TestWithParam<bool> {};

TEST_P(PlayerSeekAudio, TheSoundAfterASeekStartsWithTheTargetsFirstSample)
{
    constexpr int CHUNKS = 8, FRAMES = 441, TARGET = 5;
    const bool paused = GetParam();
    const std::vector<testing::ChunkPlan> chunks = testing::audioFixtureChunks(CHUNKS, FRAMES, false);
    const std::vector<std::int8_t> stream = testing::playedStream(chunks);
    // The stream as it goes on from the target, round the end.
    std::vector<std::int8_t> fromTarget = stream;
    std::rotate(fromTarget.begin(), fromTarget.begin() + 2 * TARGET * FRAMES, fromTarget.end());

    DiskPlayer player;
    ASSERT_TRUE(player.start(chunks));
    ASSERT_TRUE(player.host.waitForRedraws(1, 20s));
    if (paused)
        sendPlayerCommand(player.data, { PLAYCMD_TOGGLEPAUSE, 0 });
    sendPlayerCommand(player.data, { PLAYCMD_SEEK, TARGET });
    ASSERT_TRUE(player.waitForShownChunk(TARGET));
    const int shown = player.host.redraws();
    if (paused)
        sendPlayerCommand(player.data, { PLAYCMD_TOGGLEPAUSE, 0 });
    // A pass from the target on has been heard once the one after it shows.
    ASSERT_TRUE(player.host.waitForRedraws(shown + CHUNKS + 1, 20s));
    const std::vector<std::int8_t> captured = player.stopAndCapture();

    // The target's whole slice is unique in the stream.
    const std::optional<std::size_t> target =
        findFrames(captured, std::vector<std::int8_t>(fromTarget.begin(), fromTarget.begin() + 2 * FRAMES));
    ASSERT_TRUE(target) << "the target's sound never played whole";
    // Before it: the pass from the first chunk, cut short of the target,
    // and any silence.
    const std::vector<std::int8_t> before = framesOf(captured, 0, *target);
    const testing::CaptureScan first = testing::scanCapture(before, stream, soundFrames(before));
    EXPECT_TRUE(first.complete()) << testing::describeScan(first);
    EXPECT_LT(first.matched, std::size_t { TARGET * FRAMES });
    // From it: the pass from the target, without a gap.
    const testing::CaptureScan after =
        testing::scanCapture(framesOf(captured, *target, captured.size() / 2), fromTarget, CHUNKS * FRAMES);
    EXPECT_TRUE(after.complete()) << testing::describeScan(after);
}

INSTANTIATE_TEST_SUITE_P(Seek, PlayerSeekAudio, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "paused" : "playing"); });

TEST(PlayerGainAudio, HalfGainHalvesEverySample)
{
    constexpr int CHUNKS = 4;
    std::vector<testing::ChunkPlan> chunks = testing::audioFixtureChunks(CHUNKS, 441, true);
    // Samples of 1 and -1 would halve into silence.
    for (testing::ChunkPlan& chunk : chunks)
        for (std::int8_t& sample : chunk.audio)
            sample = sample == 1 || sample == -1 ? static_cast<std::int8_t>(3 * sample) : sample;
    std::vector<std::int8_t> halved = testing::playedStream(chunks);
    for (std::int8_t& sample : halved)
        sample = static_cast<std::int8_t>(sample / 2);

    DiskPlayer player;
    player.data.gain = 0x8000;
    ASSERT_TRUE(player.start(chunks));
    ASSERT_TRUE(player.host.waitForRedraws(CHUNKS + 1, 20s));
    const testing::CaptureScan scan = testing::scanCapture(player.stopAndCapture(), halved, halved.size() / 2);
    EXPECT_TRUE(scan.complete()) << testing::describeScan(scan);
}

} // namespace
} // namespace zoetra
