#include "player/player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>

#include "anim/frame_reader.h"
#include "decode/colour.h"
#include "platform/audio_device.h"
#include "platform/timer_device.h"
#include "tests/support/cdxl_writer.h"
#include "tests/support/temp_dir.h"

namespace zoetra {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::ChunkSpec;

// What the player sent to a device.
struct Sent {
    bool timer;
    const IoRequest* request;
    const AudioRequest* link;
    std::uint32_t length; // audio bytes
    std::uint32_t type;
    std::uint32_t frequency; // audio samples per second
    std::uint32_t seconds;   // timer delay
    std::uint32_t micros;
};

// A timer and an audio output that complete requests only when the test
// says so, oldest first, and record everything sent to them.
class ManualDevices {
public:
    class Device final : public zoetra::Device {
    public:
        Device(ManualDevices& owner, bool timer) : owner_(owner), timer_(timer) {}
        void beginIO(IoRequest& request) override
        {
            std::lock_guard lock(owner_.mutex_);
            Sent sent { timer_, &request, nullptr, 0, 0, 0, 0, 0 };
            if (timer_) {
                const auto& time = static_cast<const TimeRequest&>(request);
                sent.seconds = time.seconds;
                sent.micros = time.micros;
            } else {
                const auto& audio = static_cast<const AudioRequest&>(request);
                sent.link = audio.link;
                sent.length = audio.length;
                sent.type = audio.type;
                sent.frequency = audio.frequency;
            }
            owner_.sent_.push_back(sent);
            owner_.outstanding_.push_back(&request);
            owner_.changed_.notify_all();
        }
        void abortIO(IoRequest& request) override
        {
            {
                std::lock_guard lock(owner_.mutex_);
                auto at = std::find(owner_.outstanding_.begin(), owner_.outstanding_.end(), &request);
                if (at == owner_.outstanding_.end())
                    return;
                owner_.outstanding_.erase(at);
            }
            request.error.store(IOERR_ABORTED);
            replyMsg(&request);
        }

    private:
        ManualDevices& owner_;
        bool timer_;
    };

    // Completes the oldest outstanding request; false when there is none
    // within a while.
    bool completeNext()
    {
        IoRequest* request = nullptr;
        {
            std::unique_lock lock(mutex_);
            if (!changed_.wait_for(lock, 5s, [&] { return !outstanding_.empty(); }))
                return false;
            request = outstanding_.front();
            outstanding_.pop_front();
        }
        replyMsg(request);
        return true;
    }

    // Everything sent so far, once at least count requests have been.
    std::vector<Sent> sent(std::size_t count = 0)
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 5s, [&] { return sent_.size() >= count; });
        return sent_;
    }
    std::size_t outstanding()
    {
        std::lock_guard lock(mutex_);
        return outstanding_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<IoRequest*> outstanding_;
    std::vector<Sent> sent_;
};

struct Publication {
    int index;
    std::uint32_t pixel; // first pixel of the published buffer: tells the chunk
    Clock::time_point at;
};

class TestHost : public PlayerHost {
public:
    enum class Audio { MANUAL, NONE, SDL };

    explicit TestHost(VideoAreaData& data) : data_(data) {}

    void requestRedraw() override
    {
        const int index = data_.shownIndex.load(std::memory_order_acquire);
        std::lock_guard lock(mutex_);
        publications_.push_back({ index, data_.buffers[index]->pixels[0], Clock::now() });
        changed_.notify_all();
    }
    void pushSetPlaying(int state) override
    {
        std::lock_guard lock(mutex_);
        reports_.push_back(state);
        changed_.notify_all();
    }
    std::unique_ptr<MsgPort> createReplyPort(Task& owner) override
    {
        return failPort ? nullptr : PlayerHost::createReplyPort(owner);
    }
    std::unique_ptr<Device> openTimer() override
    {
        if (failTimer)
            return nullptr;
        if (realTimer)
            return PlayerHost::openTimer();
        return std::make_unique<ManualDevices::Device>(devices, true);
    }
    std::unique_ptr<Device> openAudio(std::uint32_t sampleRate) override
    {
        ++audioOpens;
        switch (audio) {
        case Audio::MANUAL:
            return std::make_unique<ManualDevices::Device>(devices, false);
        case Audio::SDL:
            return PlayerHost::openAudio(sampleRate);
        case Audio::NONE:
            break;
        }
        return nullptr;
    }

    bool waitForPublications(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return publications_.size() >= count; });
    }
    bool waitForReports(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, [&] { return reports_.size() >= count; });
    }
    std::vector<Publication> publications()
    {
        std::lock_guard lock(mutex_);
        return publications_;
    }
    std::vector<int> reports()
    {
        std::lock_guard lock(mutex_);
        return reports_;
    }

    ManualDevices devices;
    bool failPort = false, failTimer = false, realTimer = false;
    Audio audio = Audio::MANUAL;
    std::atomic<int> audioOpens { 0 };

private:
    VideoAreaData& data_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Publication> publications_;
    std::vector<int> reports_;
};

// Chunk k is a 4 x 2 picture of one colour, (k + 1) in every component, so
// a published buffer tells which chunk it holds.
ChunkSpec chunkNumber(int k, std::size_t audioBytes, std::uint8_t info = 0)
{
    const std::uint16_t word = static_cast<std::uint16_t>((k + 1) * 0x111);
    ChunkSpec chunk = testing::paletteChunk(4, 2, 1, { 0, word }, std::vector<std::uint8_t>(8, 1));
    chunk.audio.resize(audioBytes);
    for (std::size_t i = 0; i < audioBytes; ++i)
        chunk.audio[i] = static_cast<std::int8_t>(1 + (k * 37 + i) % 120);
    chunk.info = info;
    return chunk;
}

std::uint32_t pixelOfChunk(int k)
{
    return expandColour(static_cast<std::uint16_t>((k + 1) * 0x111));
}

// One video area's playback state with its test host; stops any player
// when it goes.
struct Session {
    explicit Session(const testing::TempDir& dir) : dir(dir) {}
    ~Session()
    {
        stopPlayer(data);
        EXPECT_EQ(data.process, nullptr);
        EXPECT_EQ(host.devices.outstanding(), 0u) << "every request completed or aborted";
    }

    void open(const std::vector<ChunkSpec>& chunks)
    {
        const std::string path = dir.file("anim.cdxl");
        ASSERT_TRUE(testing::writeBytes(path, testing::serializeFile(chunks)));
        openFile(path);
    }
    void openFile(const std::string& path)
    {
        data.animation = openAnimation(path);
        ASSERT_TRUE(data.animation);
        data.buffers = { allocFrameBuffer(*data.animation), allocFrameBuffer(*data.animation) };
        ASSERT_TRUE(data.buffers[0] && data.buffers[1]);
        data.host = &host;
    }
    void start(const std::vector<ChunkSpec>& chunks)
    {
        open(chunks);
        ASSERT_TRUE(startPlayer(data));
    }

    // The chunks shown, in order, as told by their colours.
    std::vector<int> shownChunks()
    {
        std::vector<int> chunks;
        for (const Publication& publication : host.publications()) {
            int k = 0;
            while (k < 16 && pixelOfChunk(k) != publication.pixel)
                ++k;
            chunks.push_back(k);
        }
        return chunks;
    }

    const testing::TempDir& dir;
    VideoAreaData data;
    TestHost host { data };
};

class PlayerTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    Session s { dir };
};

TEST_F(PlayerTest, SilentFileAlternatesBuffersOnTheTimer)
{
    s.host.realTimer = true;
    s.start({ chunkNumber(0, 0), chunkNumber(1, 0), chunkNumber(2, 0) });
    ASSERT_TRUE(s.host.waitForPublications(7));
    const std::vector<Publication> publications = s.host.publications();
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(publications[i].index, static_cast<int>(i % 2)) << i;
        if (i > 0) {
            EXPECT_GE(publications[i].at - publications[i - 1].at, 20ms) << i;
        }
    }
    const std::vector<int> chunks = s.shownChunks();
    EXPECT_EQ(std::vector<int>(chunks.begin(), chunks.begin() + 7), (std::vector<int> { 0, 1, 2, 0, 1, 2, 0 }));
    EXPECT_EQ(s.host.audioOpens, 0) << "no audio device for a silent file";
    EXPECT_EQ(s.host.reports(), std::vector<int> { 1 });
}

TEST_F(PlayerTest, ThePlayerThreadIsNamed)
{
    // The timer's own thread, started by the player, goes by another name.
    s.host.realTimer = true;
    s.host.audio = TestHost::Audio::NONE;
    s.start({ chunkNumber(0, 441) });
    ASSERT_TRUE(s.host.waitForPublications(1));
    int named = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        named += name == "Zoetra";
    }
    EXPECT_EQ(named, 1);
}

TEST_F(PlayerTest, AudioRequestsAreLinkedBehindTheFrameOnScreen)
{
    s.start({ chunkNumber(0, 441), chunkNumber(1, 441), chunkNumber(2, 441) });
    ASSERT_TRUE(s.host.waitForPublications(1));
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(s.host.devices.completeNext());
        ASSERT_TRUE(s.host.waitForPublications(2 + i));
    }
    EXPECT_EQ(s.shownChunks(), (std::vector<int> { 0, 1, 2, 0, 1, 2 }));
    const std::vector<Sent> sent = s.host.devices.sent(7);
    ASSERT_GE(sent.size(), 7u);
    EXPECT_EQ(sent[0].link, nullptr) << "the first starts at once";
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(sent[i].timer);
        EXPECT_EQ(sent[i].type, AHIST_M8S);
        EXPECT_EQ(sent[i].length, 441u);
        if (i > 0) {
            EXPECT_EQ(sent[i].link, sent[i - 1].request) << "follows the one before";
            EXPECT_NE(sent[i].request, sent[i - 1].request) << "the two requests alternate";
        }
    }
}

TEST_F(PlayerTest, StereoSlicesGoOutAsStereoFrames)
{
    s.start({ chunkNumber(0, 882, INFOF_STEREO), chunkNumber(1, 441) });
    const std::vector<Sent> sent = s.host.devices.sent(2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].type, AHIST_S8S);
    EXPECT_EQ(sent[0].length, 882u) << "two bytes a frame";
    EXPECT_EQ(sent[1].type, AHIST_M8S);
}

TEST_F(PlayerTest, WithoutAnAudioDeviceTheTimerPacesEveryChunk)
{
    s.host.audio = TestHost::Audio::NONE;
    s.start({ chunkNumber(0, 441), chunkNumber(1, 441) });
    ASSERT_TRUE(s.host.waitForPublications(1));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(s.host.devices.completeNext());
        ASSERT_TRUE(s.host.waitForPublications(2 + i));
    }
    EXPECT_EQ(s.host.audioOpens, 1);
    for (const Sent& sent : s.host.devices.sent()) {
        EXPECT_TRUE(sent.timer);
        EXPECT_EQ(sent.micros, 20000u);
    }
    EXPECT_EQ(s.shownChunks(), (std::vector<int> { 0, 1, 0, 1 }));
}

TEST_F(PlayerTest, MixedFilePlaysInOrderAndItsScheduleAddsUpToItsRunningTime)
{
    const std::vector<std::size_t> audio = { 0, 441, 441, 0, 0, 300, 441, 0 };
    std::vector<ChunkSpec> chunks;
    for (std::size_t k = 0; k < audio.size(); ++k)
        chunks.push_back(chunkNumber(static_cast<int>(k), audio[k]));
    s.start(chunks);
    ASSERT_TRUE(s.host.waitForPublications(1));
    const std::size_t frames = 2 * audio.size() + 1;
    for (std::size_t i = 1; i < frames; ++i) {
        ASSERT_TRUE(s.host.devices.completeNext()) << i;
        ASSERT_TRUE(s.host.waitForPublications(i + 1));
    }
    std::vector<int> expected;
    for (std::size_t i = 0; i < frames; ++i)
        expected.push_back(static_cast<int>(i % audio.size()));
    EXPECT_EQ(s.shownChunks(), expected);

    // Each frame is timed by exactly one request, sent in frame order: the
    // first pass's requests are the first chunk-count sends.
    const std::vector<Sent> sent = s.host.devices.sent(audio.size());
    ASSERT_GE(sent.size(), audio.size());
    std::uint32_t timers = 0;
    std::uint64_t samples = 0;
    for (std::size_t k = 0; k < audio.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(sent[k].timer, audio[k] == 0);
        timers += sent[k].timer;
        samples += sent[k].length;
    }
    EXPECT_EQ(timers, s.data.animation->silentChunks);
    EXPECT_EQ(samples, s.data.animation->totalSamples);
    EXPECT_EQ(timers * SILENT_CHUNK_MS + samples * 1000 / SAMPLE_RATE,
              getRunningTime(*s.data.animation));
}

// The first pass's requests: each frame is timed by exactly one request, sent
// in frame order, so completing all but the last frame's is enough.
std::vector<Sent> firstPassRequests(Session& t, std::size_t chunks)
{
    for (std::size_t i = 1; i < chunks; ++i) {
        EXPECT_TRUE(t.host.devices.completeNext()) << i;
        EXPECT_TRUE(t.host.waitForPublications(i + 1));
    }
    std::vector<Sent> sent = t.host.devices.sent(chunks);
    EXPECT_GE(sent.size(), chunks);
    sent.resize(std::min(sent.size(), chunks));
    return sent;
}

std::uint32_t timerMicros(const Sent& sent)
{
    return sent.seconds * 1'000'000 + sent.micros;
}

TEST(ConverterFiles, PlayAtTheRateInTheirHeaderForExactlyFourSeconds)
{
    const std::filesystem::path samples = testing::converterSamplesDir();
    if (samples.empty())
        GTEST_SKIP() << "no converter samples (../shared/samples/agaconv) on this machine";
    struct Case {
        const char* file;
        std::uint32_t frequency;
        std::uint32_t type;
    } cases[] = {
        { "a_aga8_stereo_stdopt_w160.cdxl", 28032, AHIST_S8S },
        { "b_ocs5_mono_11025_w160_fps25.cdxl", 11000, AHIST_M8S },
        { "c_ocs5_stereo_11025_w160_fps25.cdxl", 11000, AHIST_S8S },
        { "d_aga8_stereo_stdfixed_w160_fps25.cdxl", 28000, AHIST_S8S },
        { "e1_aga6_mono_11025_ctmopt_w160_fps25.cdxl", 11025, AHIST_M8S },
        { "e2_aga8_12bit_stereo_stdopt_w160_fps12.cdxl", 28032, AHIST_S8S },
        { "e3_aga3_hires_w640_mono_8000_fps8.cdxl", 8000, AHIST_M8S },
        { "f_aga8_stereo_stdopt_varplanes_w160_fps25.cdxl", 28000, AHIST_S8S },
    };
    testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Session t(dir);
        ASSERT_NO_FATAL_FAILURE(t.openFile((samples / c.file).string()));
        ASSERT_TRUE(startPlayer(t.data));
        ASSERT_TRUE(t.host.waitForPublications(1));
        const std::size_t chunks = t.data.animation->chunks.size();
        const std::vector<Sent> sent = firstPassRequests(t, chunks);
        ASSERT_EQ(sent.size(), chunks);

        std::uint64_t frames = 0, micros = 0;
        for (std::size_t k = 0; k < chunks; ++k) {
            SCOPED_TRACE(k);
            if (sent[k].timer) {
                EXPECT_EQ(timerMicros(sent[k]), t.data.animation->silentChunkMicros);
                micros += timerMicros(sent[k]);
                continue;
            }
            EXPECT_EQ(sent[k].frequency, c.frequency);
            EXPECT_EQ(sent[k].type, c.type);
            frames += sent[k].length / (sent[k].type == AHIST_S8S ? 2 : 1);
        }
        // Exact: each file's sound is 4 x its rate sample frames, so frames /
        // frequency + micros / 10^6 = 4 is compared without rounding.
        EXPECT_EQ(frames * 1'000'000 + micros * c.frequency, std::uint64_t { 4'000'000 } * c.frequency)
            << frames << " frames and " << micros << " us on the timer";
    }
}

// Header bytes 24-26: the sample rate, big-endian, and the frame rate.
ChunkSpec withRates(ChunkSpec chunk, std::uint16_t sampleRate, std::uint8_t framesPerSecond)
{
    chunk.spare[0] = static_cast<std::uint8_t>(sampleRate >> 8);
    chunk.spare[1] = static_cast<std::uint8_t>(sampleRate);
    chunk.spare[2] = framesPerSecond;
    return chunk;
}

TEST(PlayerRates, TheFirstChunksHeaderSetsFrequencyAndFrameTime)
{
    struct Case {
        const char* name;
        std::uint16_t sampleRate;
        std::uint8_t framesPerSecond;
        std::uint32_t seconds, micros; // of each frame timer
    } cases[] = {
        { "22050 Hz, 10 fps", 22050, 10, 0, 100'000 },
        { "1 fps: a whole second", 8000, 1, 1, 0 },
        { "no rates: the defaults", 0, 0, 0, SILENT_CHUNK_MS * 1000 },
    };
    testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session t(dir);
        // Later chunks' headers say otherwise; only the first one's counts.
        t.start({ withRates(chunkNumber(0, 441), c.sampleRate, c.framesPerSecond),
                  withRates(chunkNumber(1, 0), 44100, 50), withRates(chunkNumber(2, 300), 11000, 25),
                  chunkNumber(3, 0) });
        ASSERT_TRUE(t.host.waitForPublications(1));
        const std::vector<Sent> sent = firstPassRequests(t, 4);
        ASSERT_EQ(sent.size(), 4u);
        const std::uint32_t frequency = c.sampleRate ? c.sampleRate : SAMPLE_RATE;
        for (std::size_t k : { 0u, 2u }) {
            SCOPED_TRACE(k);
            EXPECT_FALSE(sent[k].timer);
            EXPECT_EQ(sent[k].frequency, frequency);
        }
        for (std::size_t k : { 1u, 3u }) {
            SCOPED_TRACE(k);
            ASSERT_TRUE(sent[k].timer);
            EXPECT_EQ(sent[k].seconds, c.seconds);
            EXPECT_EQ(sent[k].micros, c.micros);
        }
    }
}

TEST(PlayerCommands, Table)
{
    using Step = std::function<void(Session&)>;
    const Step complete = [](Session& t) { ASSERT_TRUE(t.host.devices.completeNext()); };
    auto command = [](std::uint32_t value) {
        return Step([value](Session& t) {
            sendPlayerCommand(t.data, value);
            const auto until = Clock::now() + 5s;
            while (t.data.command.load() != 0 && Clock::now() < until)
                std::this_thread::sleep_for(1ms);
        });
    };
    const Step settle = [](Session&) { std::this_thread::sleep_for(30ms); };
    auto shown = [](std::size_t count) {
        return Step([count](Session& t) { ASSERT_TRUE(t.host.waitForPublications(count)); });
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<int> reports;
        std::vector<int> chunks; // shown, in order
    } cases[] = {
        { "pause holds the picture, resume handles what waited",
          { command(PLAYCMD_TOGGLEPAUSE), complete, complete, settle, command(PLAYCMD_TOGGLEPAUSE) },
          { 1, 0, 1 }, { 0, 1, 2 } },
        { "restart shows the buffer already filled, then the first chunk",
          { complete, shown(2), command(PLAYCMD_RESTART), complete, complete }, { 1, 1 }, { 0, 1, 2, 0 } },
        { "restart while paused resumes", { command(PLAYCMD_TOGGLEPAUSE), complete, settle, command(PLAYCMD_RESTART) },
          { 1, 0, 1 }, { 0, 1 } },
        { "unknown commands do nothing", { command(0), command(3), command(0xFFFF), command(0x10000) }, { 1 }, { 0 } },
        { "only the low 16 bits count", { command(0x10002) }, { 1, 0 }, { 0 } },
    };
    testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session t(dir);
        t.start({ chunkNumber(0, 441), chunkNumber(1, 441), chunkNumber(2, 441), chunkNumber(3, 441) });
        ASSERT_TRUE(t.host.waitForPublications(1));
        for (const Step& step : c.steps)
            step(t);
        ASSERT_TRUE(t.host.waitForReports(c.reports.size()));
        ASSERT_TRUE(t.host.waitForPublications(c.chunks.size()));
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(t.host.reports(), c.reports);
        EXPECT_EQ(t.shownChunks(), c.chunks);
        EXPECT_EQ(t.data.command.load(), 0);
    }
}

TEST_F(PlayerTest, StopTogetherWithACommandDoesNotCarryItOut)
{
    s.start({ chunkNumber(0, 441), chunkNumber(1, 441) });
    ASSERT_TRUE(s.host.waitForPublications(1));
    {
        std::lock_guard forbid(s.data.processLock);
        s.data.command.store(PLAYCMD_TOGGLEPAUSE);
        s.data.process->signal(SIGBREAKF_CTRL_C | SIGBREAKF_CTRL_F);
    }
    stopPlayer(s.data);
    EXPECT_EQ(s.host.reports(), std::vector<int> { 1 });
    EXPECT_FALSE(s.data.animation);
}

TEST_F(PlayerTest, StopsWhilePausedAndBeforeTheFirstCompletion)
{
    for (bool pause : { false, true }) {
        SCOPED_TRACE(pause ? "paused" : "before the first completion");
        stopPlayer(s.data);
        s.start({ chunkNumber(0, 441), chunkNumber(1, 0) });
        ASSERT_TRUE(s.host.waitForPublications(pause ? 1 : 0));
        if (pause) {
            sendPlayerCommand(s.data, PLAYCMD_TOGGLEPAUSE);
            ASSERT_TRUE(s.host.waitForReports(2));
        }
        stopPlayer(s.data);
        EXPECT_EQ(s.data.process, nullptr);
        EXPECT_EQ(s.host.devices.outstanding(), 0u);
    }
}

TEST_F(PlayerTest, PortOrTimerFailureStillPostsTheDoneMessage)
{
    for (bool portFails : { true, false }) {
        SCOPED_TRACE(portFails ? "no reply port" : "no timer");
        stopPlayer(s.data);
        s.host.failPort = portFails;
        s.host.failTimer = !portFails;
        s.start({ chunkNumber(0, 441) });
        s.data.donePort->waitPort();
        {
            std::lock_guard forbid(s.data.processLock);
            EXPECT_EQ(s.data.process, nullptr);
        }
        sendPlayerCommand(s.data, PLAYCMD_RESTART); // dropped: no player
        stopPlayer(s.data);
        EXPECT_TRUE(s.host.reports().empty());
        EXPECT_TRUE(s.host.publications().empty());
        EXPECT_EQ(s.data.donePort->getMsg(), nullptr) << "the message was taken once";
    }
}

TEST_F(PlayerTest, CommandsWithoutAPlayerAreDropped)
{
    s.open({ chunkNumber(0, 0) });
    s.data.command.store(7);
    sendPlayerCommand(s.data, PLAYCMD_TOGGLEPAUSE);
    EXPECT_EQ(s.data.command.load(), 7);
}

TEST_F(PlayerTest, LeasesTheShownFrameButNeverWaitsForARefill)
{
    s.open({ chunkNumber(0, 0), chunkNumber(1, 0) });
    s.data.shownIndex.store(1);
    {
        FrameLease lease = leaseShownFrame(s.data);
        ASSERT_TRUE(lease);
        EXPECT_EQ(lease.get(), s.data.buffers[1]);
    }
    std::unique_lock refilling(s.data.bufferLocks[1]);
    EXPECT_FALSE(leaseShownFrame(s.data)) << "the buffer is being refilled and nothing newer is published";
    s.data.shownIndex.store(0);
    EXPECT_EQ(leaseShownFrame(s.data).get(), s.data.buffers[0]);
    refilling.unlock();
    closeAnimation(std::move(s.data.animation));
    EXPECT_FALSE(leaseShownFrame(s.data)) << "nothing to draw without an animation";
}

} // namespace
} // namespace zoetra
