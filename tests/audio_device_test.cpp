#include "platform/audio/audio_device.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace zoetra {
namespace {

using std::chrono::milliseconds;

constexpr std::uint32_t RATE = 11025;
// Only catches a stall or a hang: machines running the tests may be loaded.
constexpr std::int64_t GENEROUS_NS = 500'000'000;
// How far a completion may come short of its chunk's length after the one
// before: the output's pace against the steady clock, and how much later the
// one before may have been taken on a busy machine.
constexpr double PACE_SLACK = 0.02;
constexpr std::int64_t WAKE_SLACK_NS = 5'000'000;
// How much longer than its chunk a completion may take after the one before
// when the output is lost: far less than the device waits before it takes an
// output that merely went quiet as gone.
constexpr std::int64_t NO_STALL_SLACK_NS = 150'000'000;

std::int64_t framesNs(std::uint32_t frames, std::uint32_t rate) { return std::int64_t { frames } * 1'000'000'000 / rate; }

double toMs(std::int64_t ns) { return static_cast<double>(ns) / 1e6; }

// One request's worth of audio. Every sample is non-zero, so that the
// device's silence can be told from it in the captured output.
struct Chunk {
    bool stereo = false;
    std::uint32_t rate = RATE;
    std::vector<std::int8_t> bytes;

    [[nodiscard]] std::uint32_t frames() const { return static_cast<std::uint32_t>(bytes.size() / (stereo ? 2 : 1)); }
    [[nodiscard]] std::int64_t durationNs() const { return framesNs(frames(), rate); }
};

Chunk makeChunk(std::uint32_t frames, bool stereo, std::uint32_t seed, std::uint32_t rate = RATE)
{
    Chunk chunk { stereo, rate, std::vector<std::int8_t>(std::size_t { frames } * (stereo ? 2 : 1)) };
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::int8_t& sample : chunk.bytes) {
        state = state * 1664525u + 1013904223u;
        const auto value = static_cast<std::int8_t>(state >> 24);
        sample = value ? value : std::int8_t { 1 };
    }
    return chunk;
}

// What the output must carry for the chunks played back to back: stereo
// frames, a mono sample on both channels.
std::vector<std::int8_t> asStereo(const std::vector<Chunk>& chunks)
{
    std::vector<std::int8_t> out;
    for (const Chunk& chunk : chunks) {
        if (chunk.stereo) {
            out.insert(out.end(), chunk.bytes.begin(), chunk.bytes.end());
            continue;
        }
        for (std::int8_t sample : chunk.bytes) {
            out.push_back(sample);
            out.push_back(sample);
        }
    }
    return out;
}


// SDL's disk driver at real-time pace: what the device plays ends up, raw,
// in a file that can be read back once the device is closed.
class AudioDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = MsgPort::create(owner);
        ASSERT_TRUE(port);
        openAt(RATE);
    }

    // Opens the device at rate for both requests. Whatever device was open
    // must be closed first; the output file starts again empty.
    void openAt(std::uint32_t rate)
    {
        std::string why;
        device = AudioDevice::open(rate, DEPTH, &why);
        ASSERT_TRUE(device) << why;
        for (AudioRequest& request : requests) {
            presetCompleted(request, port.get());
            request.device = device.get();
            request.command = CMD_WRITE;
        }
    }

    void send(AudioRequest& request, const Chunk& chunk, AudioRequest* link)
    {
        request.frequency = chunk.rate;
        request.type = chunk.stereo ? AHIST_S8S : AHIST_M8S;
        request.data = chunk.bytes.data();
        request.length = static_cast<std::uint32_t>(chunk.bytes.size());
        request.link = link;
        sendIO(request);
    }

    // Times of one chain, on the steady clock in nanoseconds.
    struct Chain {
        std::vector<std::int64_t> sentNs;
        std::vector<std::int64_t> completedNs;
    };

    // Plays the chunks as a player does: DEPTH requests in turn, each linked
    // behind the one before, the next sent when the oldest completes. Replies
    // must come back in the order sent. afterCompletion(k) runs once chunk k
    // has completed.
    Chain playChain(const std::vector<Chunk>& chunks, const std::function<void(std::size_t)>& afterCompletion = {})
    {
        Chain chain;
        const std::size_t count = chunks.size();
        chain.sentNs.resize(count);
        auto sendChunk = [&](std::size_t k) {
            chain.sentNs[k] = steadyNowNs();
            send(requests[k % DEPTH], chunks[k], k ? &requests[(k - 1) % DEPTH] : nullptr);
        };
        for (std::size_t k = 0; k < std::min(DEPTH, count); ++k)
            sendChunk(k);
        for (std::size_t k = 0; k < count; ++k) {
            Message* reply = port->waitPort();
            port->getMsg();
            chain.completedNs.push_back(steadyNowNs());
            if (reply != &requests[k % DEPTH]) {
                ADD_FAILURE() << "chunk " << k << " completed out of order";
                break;
            }
            EXPECT_EQ(requests[k % DEPTH].error.load(), 0) << "chunk " << k;
            if (afterCompletion)
                afterCompletion(k);
            if (k + DEPTH < count)
                sendChunk(k + DEPTH);
        }
        return chain;
    }

    // The raw stereo frames written so far; closes the device to get them.
    std::vector<std::int8_t> captured()
    {
        device.reset();
        std::ifstream file(outputPath, std::ios::binary);
        return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
    }

    testing::TempDir dir;
    std::string outputPath = dir.file("output.raw");
    testing::ScopedEnv driver { "SDL_AUDIODRIVER", "disk" };
    testing::ScopedEnv output { "SDL_DISKAUDIOFILE", outputPath.c_str() };
    testing::ScopedEnv realTime { "SDL_DISKAUDIODELAY", nullptr };

    // As many requests out as a player keeps for 200 ms of 50 chunks a second.
    static constexpr std::size_t DEPTH = 11;

    Task owner;
    std::unique_ptr<MsgPort> port;
    // Declared before the device, so that closing it replies to live requests.
    std::array<AudioRequest, DEPTH> requests;
    std::unique_ptr<AudioDevice> device;
};

// The captured stream holds exactly the expected parts, one after the other,
// with silence only before the first, after the last and, where the parts
// were played apart, between them.
::testing::AssertionResult holdsInTurn(const std::vector<std::int8_t>& stream,
                                       const std::vector<std::vector<std::int8_t>>& parts)
{
    std::size_t at = 0;
    for (std::size_t part = 0; part < parts.size(); ++part) {
        while (at < stream.size() && stream[at] == 0)
            ++at;
        if (at == stream.size())
            return ::testing::AssertionFailure() << "only silence where part " << part << " should begin";
        if (at % 2)
            return ::testing::AssertionFailure() << "part " << part << " starts inside a frame, at byte " << at;
        const std::vector<std::int8_t>& expected = parts[part];
        for (std::size_t i = 0; i < expected.size(); ++i, ++at) {
            if (at == stream.size())
                return ::testing::AssertionFailure()
                       << "stream ends " << (expected.size() - i) / 2 << " frames before the end of part " << part;
            if (stream[at] != expected[i])
                return ::testing::AssertionFailure()
                       << "part " << part << ", frame " << i / 2 << " of " << expected.size() / 2 << " differs (channel "
                       << i % 2 << ": " << int { stream[at] } << ", expected " << int { expected[i] } << ")";
        }
    }
    for (; at < stream.size(); ++at) {
        if (stream[at] != 0)
            return ::testing::AssertionFailure() << "sound after the end, at byte " << at;
    }
    return ::testing::AssertionSuccess();
}

TEST_F(AudioDeviceTest, OpensAndClosesAgainAndAgain)
{
    EXPECT_EQ(device->sampleRate(), RATE);
    EXPECT_GT(device->bufferFrames(), 0u);
    EXPECT_FALSE(device->onSilentClock());
    device.reset();
    for (const char* driver : { "disk", "dummy", "disk" }) {
        SCOPED_TRACE(driver);
        testing::ScopedEnv use("SDL_AUDIODRIVER", driver);
        std::string why;
        auto again = AudioDevice::open(RATE, DEPTH, &why);
        ASSERT_TRUE(again) << why;
        EXPECT_FALSE(again->onSilentClock());
    }
}

TEST_F(AudioDeviceTest, TwoDevicesShareSdlAndOutliveEachOther)
{
    auto second = AudioDevice::open(RATE, DEPTH);
    ASSERT_TRUE(second);
    device.reset();
    // The second one still plays after the first has let go of SDL.
    AudioRequest request;
    presetCompleted(request, port.get());
    request.device = second.get();
    request.command = CMD_WRITE;
    const Chunk chunk = makeChunk(441, false, 1);
    const std::int64_t sent = steadyNowNs();
    send(request, chunk, nullptr);
    waitIO(request);
    const std::int64_t took = steadyNowNs() - sent;
    EXPECT_GE(took, chunk.durationNs());
    EXPECT_LT(took, chunk.durationNs() + GENEROUS_NS);
}

TEST_F(AudioDeviceTest, ChainPlaysBackToBackWithoutGapOrOverlap)
{
    // 40 to 60 ms each, mono and stereo mixed, of lengths that end anywhere
    // inside the device's buffers.
    struct Shape {
        std::uint32_t frames;
        bool stereo;
    };
    const Shape shapes[] = { { 441, false }, { 552, true }, { 661, true }, { 500, false },
                             { 613, false }, { 441, true }, { 587, false }, { 470, true } };
    std::vector<Chunk> chunks;
    for (const Shape& shape : shapes)
        chunks.push_back(makeChunk(shape.frames, shape.stereo, static_cast<std::uint32_t>(chunks.size() + 1)));

    const Chain chain = playChain(chunks);
    ASSERT_EQ(chain.completedNs.size(), chunks.size());

    // The first chunk went to an idle device: it cannot have been heard to
    // its end sooner than its own length after it was sent.
    const std::int64_t firstNs = chain.completedNs[0] - chain.sentNs[0];
    EXPECT_GE(firstNs, chunks[0].durationNs());
    const std::int64_t extraNs = firstNs - chunks[0].durationNs();
    RecordProperty("first_completion_extra_ms", std::to_string(toMs(extraNs)));
    std::printf("first completion: %.1f ms after sendIO for %.1f ms of audio (%.1f ms extra; buffer %u frames = %.1f ms)\n",
                toMs(firstNs), toMs(chunks[0].durationNs()), toMs(extraNs), device->bufferFrames(),
                toMs(framesNs(device->bufferFrames(), device->sampleRate())));
    for (std::size_t k = 1; k < chunks.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_LT(chain.completedNs[k] - chain.completedNs[k - 1], chunks[k].durationNs() + GENEROUS_NS);
    }

    EXPECT_TRUE(holdsInTurn(captured(), { asStereo(chunks) }));
}

TEST_F(AudioDeviceTest, EveryRatePlaysBackToBackAtItsOwnPace)
{
    // From the lowest rate a file may have, where a buffer holds few frames
    // and a chunk only a few buffers, to the highest, where a buffer holds many.
    struct Case {
        const char* name;
        std::uint32_t rate;
    };
    const Case cases[] = { { "1000 Hz", 1000 }, { "8000 Hz", 8000 }, { "28032 Hz", 28032 }, { "64000 Hz", 64000 } };
    // 40 to 60 ms each, mono and stereo mixed, of uneven lengths that at every
    // rate end anywhere inside the device's buffers.
    struct Shape {
        std::uint32_t tenthsMs;
        bool stereo;
    };
    const Shape shapes[] = { { 400, false }, { 503, true }, { 597, true }, { 451, false }, { 559, false }, { 427, true } };
    device.reset();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(openAt(c.rate));
        ASSERT_EQ(device->sampleRate(), c.rate);
        // A player's pacing counts on a buffer this long at any rate.
        const std::uint32_t bufferFrames = device->bufferFrames();
        EXPECT_TRUE(std::has_single_bit(bufferFrames)) << bufferFrames << " frames";
        EXPECT_GE(framesNs(bufferFrames, c.rate), 8'000'000) << bufferFrames << " frames";
        EXPECT_LE(framesNs(bufferFrames, c.rate), 18'000'000) << bufferFrames << " frames";

        std::vector<Chunk> chunks;
        for (const Shape& shape : shapes)
            chunks.push_back(makeChunk(c.rate * shape.tenthsMs / 10'000, shape.stereo,
                                       static_cast<std::uint32_t>(chunks.size() + 1), c.rate));
        const Chain chain = playChain(chunks);
        ASSERT_EQ(chain.completedNs.size(), chunks.size());

        // No completion before the audio up to its end can have been heard:
        // the first, sent to an idle device, not before its own length; each
        // later one not before the whole chain's so far, short of the pace.
        EXPECT_GE(chain.completedNs[0] - chain.sentNs[0], chunks[0].durationNs());
        auto playedNs = static_cast<double>(chunks[0].durationNs());
        for (std::size_t k = 1; k < chunks.size(); ++k) {
            SCOPED_TRACE(k);
            playedNs += static_cast<double>(chunks[k].durationNs());
            EXPECT_GE(chain.completedNs[k] - chain.sentNs[0], static_cast<std::int64_t>(playedNs * (1 - PACE_SLACK)));
            EXPECT_LT(chain.completedNs[k] - chain.completedNs[k - 1], chunks[k].durationNs() + GENEROUS_NS);
        }

        EXPECT_TRUE(holdsInTurn(captured(), { asStereo(chunks) }));
    }
}

TEST_F(AudioDeviceTest, GainScalesEverySampleRoundingTowardZero)
{
    struct Case {
        const char* name;
        std::int32_t gain;
        int divisor; // 0: silence
    };
    const Case cases[] = {
        { "full: unchanged", 0x10000, 1 }, { "half", 0x8000, 2 }, { "a quarter", 0x4000, 4 },
        { "none: silence", 0, 0 },         { "above full", 0x7FFFFFFF, 1 }, { "below none", -1, 0 },
    };
    device.reset();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(openAt(RATE));
        device->setGain(c.gain);
        // Samples of at least 4 either way, so that none scales to 0; the
        // odd negative ones show which way the division rounds.
        std::vector<Chunk> chunks { makeChunk(441, false, 91), makeChunk(300, true, 92) };
        for (Chunk& chunk : chunks)
            for (std::int8_t& sample : chunk.bytes)
                sample = static_cast<std::int8_t>(sample < 0 ? std::min<int>(sample, -4) : std::max<int>(sample, 4));
        std::vector<std::int8_t> expected = asStereo(chunks);
        for (std::int8_t& sample : expected)
            sample = c.divisor ? static_cast<std::int8_t>(sample / c.divisor) : std::int8_t { 0 };
        const Chain chain = playChain(chunks);
        ASSERT_EQ(chain.completedNs.size(), chunks.size()) << "requests complete whatever the gain";
        if (c.divisor)
            EXPECT_TRUE(holdsInTurn(captured(), { expected }));
        else
            EXPECT_TRUE(holdsInTurn(captured(), {})) << "nothing but silence";
    }
}

TEST_F(AudioDeviceTest, ShortChunksStillPlayBackToBack)
{
    // 20 and 18 ms a chunk, 50 and more a second: several end within one
    // buffer of the output.
    std::vector<Chunk> chunks;
    for (std::uint32_t i = 0; i < 16; ++i)
        chunks.push_back(makeChunk(i % 2 ? 200 : 220, i % 4 == 1, 61 + i));
    const Chain chain = playChain(chunks);
    ASSERT_EQ(chain.completedNs.size(), chunks.size());
    EXPECT_TRUE(holdsInTurn(captured(), { asStereo(chunks) }));
}

TEST_F(AudioDeviceTest, ShortRequestCompletesOnlyAfterTheBufferedAudioIsHeard)
{
    // Shorter than one buffer: played within the first callback, it is heard
    // only after everything SDL already holds.
    const Chunk chunk = makeChunk(64, true, 7);
    const std::int64_t sent = steadyNowNs();
    send(requests[0], chunk, nullptr);
    waitIO(requests[0]);
    const std::int64_t took = steadyNowNs() - sent;
    // The callback that takes the request may have started a moment before it was sent.
    const std::int64_t callbackRunNs = 1'000'000;
    EXPECT_GE(took, framesNs(device->bufferFrames(), device->sampleRate()) + chunk.durationNs() - callbackRunNs);
    EXPECT_LT(took, chunk.durationNs() + GENEROUS_NS);
    EXPECT_TRUE(holdsInTurn(captured(), { asStereo({ chunk }) }));
}

TEST_F(AudioDeviceTest, LinkBehindAFinishedRequestStartsAtOnce)
{
    const std::vector<Chunk> chunks { makeChunk(300, false, 11), makeChunk(441, true, 12) };
    send(requests[0], chunks[0], nullptr);
    waitIO(requests[0]);
    const std::int64_t sent = steadyNowNs();
    send(requests[1], chunks[1], &requests[0]);
    waitIO(requests[1]);
    const std::int64_t took = steadyNowNs() - sent;
    EXPECT_GE(took, chunks[1].durationNs());
    EXPECT_LT(took, chunks[1].durationNs() + GENEROUS_NS);
    EXPECT_TRUE(holdsInTurn(captured(), { asStereo({ chunks[0] }), asStereo({ chunks[1] }) }));
}

TEST_F(AudioDeviceTest, AbortEndsAPlayingRequestEarly)
{
    const Chunk chunk = makeChunk(2 * RATE, false, 21); // two seconds
    const std::int64_t sent = steadyNowNs();
    send(requests[0], chunk, nullptr);
    std::this_thread::sleep_for(milliseconds(60));
    EXPECT_FALSE(checkIO(requests[0]));
    const std::int64_t aborted = steadyNowNs();
    abortIO(requests[0]);
    waitIO(requests[0]);
    const std::int64_t done = steadyNowNs();
    EXPECT_LT(done - aborted, GENEROUS_NS / 2);
    EXPECT_LT(done - sent, chunk.durationNs() / 2);
    EXPECT_EQ(port->getMsg(), nullptr);
}

TEST_F(AudioDeviceTest, TeardownAbortsBothOutstandingRequests)
{
    // As a player stops: abort and wait on one request, then on the other,
    // whichever of the two is the one playing.
    struct Case {
        const char* name;
        std::size_t playing;
    };
    const Case cases[] = { { "playing one first", 0 }, { "queued one first", 1 } };
    const std::vector<Chunk> chunks { makeChunk(2 * RATE, false, 31), makeChunk(2 * RATE, true, 32) };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioRequest& playing = requests[c.playing];
        AudioRequest& queued = requests[1 - c.playing];
        send(playing, chunks[0], nullptr);
        send(queued, chunks[1], &playing);
        std::this_thread::sleep_for(milliseconds(40));
        const std::int64_t stopped = steadyNowNs();
        for (AudioRequest& request : requests) {
            abortIO(request);
            waitIO(request);
        }
        EXPECT_LT(steadyNowNs() - stopped, GENEROUS_NS);
        EXPECT_EQ(port->getMsg(), nullptr);
    }
}

// The captured stream with every silent frame left out, and how many runs
// of silence lay between sound.
struct Heard {
    std::vector<std::int8_t> sound;
    std::vector<std::size_t> silencesBetween; // frames of each inner run
};

Heard splitSilence(const std::vector<std::int8_t>& stream)
{
    Heard heard;
    std::size_t silent = 0;
    for (std::size_t at = 0; at + 1 < stream.size(); at += 2) {
        if (stream[at] == 0 && stream[at + 1] == 0) {
            ++silent;
            continue;
        }
        if (silent && !heard.sound.empty())
            heard.silencesBetween.push_back(silent);
        silent = 0;
        heard.sound.insert(heard.sound.end(), { stream[at], stream[at + 1] });
    }
    return heard;
}

TEST_F(AudioDeviceTest, PauseHoldsTheSoundAndResumeGoesOnWithTheNextSample)
{
    // A second and 300 ms: paused inside the first, nothing more completes,
    // and the sound resumes where it stopped, no sample lost or played twice.
    const std::vector<Chunk> chunks { makeChunk(RATE, false, 51), makeChunk(3 * RATE / 10, true, 52) };
    send(requests[0], chunks[0], nullptr);
    send(requests[1], chunks[1], &requests[0]);
    std::this_thread::sleep_for(milliseconds(100));
    device->pause();
    // Longer than a silent output may last before it counts as gone.
    std::this_thread::sleep_for(milliseconds(400));
    EXPECT_FALSE(checkIO(requests[1])) << "completed while paused";
    EXPECT_FALSE(device->onSilentClock()) << "a paused output was taken for a lost one";
    device->resume();
    waitIO(requests[0]);
    waitIO(requests[1]);

    const Heard heard = splitSilence(captured());
    EXPECT_EQ(heard.sound, asStereo(chunks));
    EXPECT_EQ(heard.silencesBetween.size(), 1u) << "one pause, one run of silence";
}

TEST_F(AudioDeviceTest, AbortsCompleteAtOnceWhilePaused)
{
    const Chunk chunk = makeChunk(2 * RATE, false, 61);
    send(requests[0], chunk, nullptr);
    send(requests[1], chunk, &requests[0]);
    std::this_thread::sleep_for(milliseconds(40));
    device->pause();
    const std::int64_t stopped = steadyNowNs();
    for (AudioRequest& request : requests)
        abortIO(request);
    for (AudioRequest& request : requests)
        waitIO(request);
    EXPECT_LT(steadyNowNs() - stopped, GENEROUS_NS);
    EXPECT_EQ(requests[0].error.load(), 0) << "an abort is a completion like any other";
    EXPECT_EQ(port->getMsg(), nullptr);
}

TEST_F(AudioDeviceTest, ARequestWithoutSamplesPlaysItsLengthOfSilence)
{
    // Sound, 300 frames of silence, sound: all queued while paused, so the
    // only silence between them is the request's own.
    const std::vector<Chunk> sound { makeChunk(441, false, 71), makeChunk(441, true, 72) };
    device->pause();
    send(requests[0], sound[0], nullptr);
    requests[1].frequency = RATE;
    requests[1].type = AHIST_M8S;
    requests[1].data = nullptr;
    requests[1].length = 300;
    requests[1].link = &requests[0];
    sendIO(requests[1]);
    send(requests[2], sound[1], &requests[1]);
    device->resume();
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(port->waitPort(), &requests[i]) << "completed out of order";
        port->getMsg();
    }
    const Heard heard = splitSilence(captured());
    EXPECT_EQ(heard.sound, asStereo(sound));
    EXPECT_EQ(heard.silencesBetween, std::vector<std::size_t> { 300 });
}

TEST_F(AudioDeviceTest, ARequestOfNoSamplesCompletesWhenTheNextOneIsFirstHeard)
{
    // What a player queues before the first chunk to learn when to show it.
    const Chunk chunk = makeChunk(441, false, 81);
    requests[0].frequency = RATE;
    requests[0].type = AHIST_M8S;
    requests[0].data = nullptr;
    requests[0].length = 0;
    requests[0].link = nullptr;
    sendIO(requests[0]);
    send(requests[1], chunk, &requests[0]);
    ASSERT_EQ(port->waitPort(), &requests[0]);
    port->getMsg();
    const std::int64_t leadInDone = steadyNowNs();
    const std::int64_t chunkHeard = requests[1].heardStartNs.load();
    EXPECT_NE(chunkHeard, 0) << "the chunk was rendered by then";
    EXPECT_GE(leadInDone, chunkHeard);
    waitIO(requests[1]);
    EXPECT_TRUE(holdsInTurn(captured(), { asStereo({ chunk }) }));
}

TEST_F(AudioDeviceTest, LostOutputKeepsCompletingAtTheAudioPace)
{
    std::vector<Chunk> chunks;
    for (std::uint32_t i = 0; i < 8; ++i)
        chunks.push_back(makeChunk(441 + 20 * i, i % 2 == 1, 41 + i));
    constexpr std::size_t LOST_AFTER = 1;
    bool silentBefore = true;
    const Chain chain = playChain(chunks, [&](std::size_t k) {
        if (k == LOST_AFTER) {
            silentBefore = device->onSilentClock();
            device->reportOutputLost();
        }
    });
    ASSERT_EQ(chain.completedNs.size(), chunks.size());
    EXPECT_FALSE(silentBefore);
    EXPECT_TRUE(device->onSilentClock());
    double playedNs = 0;
    for (std::size_t k = LOST_AFTER + 1; k < chunks.size(); ++k) {
        SCOPED_TRACE(k);
        playedNs += static_cast<double>(chunks[k].durationNs());
        // The silent clock never runs ahead of the audio it stands in for (a
        // late wake-up may shorten one interval, not the sum) and never stalls.
        EXPECT_GE(chain.completedNs[k] - chain.completedNs[LOST_AFTER],
                  static_cast<std::int64_t>(playedNs * (1 - PACE_SLACK)) - WAKE_SLACK_NS);
        EXPECT_LT(chain.completedNs[k] - chain.completedNs[k - 1], chunks[k].durationNs() + NO_STALL_SLACK_NS);
    }
}

TEST(AudioDeviceOpen, FailsCleanlyWithoutUsableOutput)
{
    struct Case {
        const char* name;
        const char* driver;
        bool needsNoSoundCard;
    };
    const Case cases[] = {
        { "no such driver", "no-such-driver", false },
        { "alsa without a sound card", "alsa", true },
    };
    struct stat info {};
    const bool haveSoundCard = stat("/dev/snd", &info) == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsNoSoundCard && haveSoundCard)
            continue;
        testing::ScopedEnv driver("SDL_AUDIODRIVER", c.driver);
        std::string why;
        EXPECT_EQ(AudioDevice::open(RATE, 2, &why), nullptr);
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(AudioDevice::open(RATE, 2), nullptr) << "fails the same without a reason asked for";
    }
    // A failure leaves SDL fit for a working driver, which still refuses a
    // rate of nothing and a queue of no or too many requests.
    testing::ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    std::string why;
    EXPECT_EQ(AudioDevice::open(0, 2, &why), nullptr);
    EXPECT_EQ(why, "no sample rate");
    for (std::size_t depth : { std::size_t { 0 }, AudioDevice::MAX_REQUESTS + 1 }) {
        EXPECT_EQ(AudioDevice::open(RATE, depth, &why), nullptr) << depth;
        EXPECT_EQ(why, "queue depth out of range");
    }
    EXPECT_NE(AudioDevice::open(RATE, AudioDevice::MAX_REQUESTS, &why), nullptr) << why;
}

} // namespace
} // namespace zoetra
