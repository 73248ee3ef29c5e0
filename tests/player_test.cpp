/*
 * Drives the player thread by hand and checks what it shows, reads, queues and reports. A test
 * starts a Session on a small file written to a temporary directory; the player then turns to
 * TestHost for its devices, reads and redraws, and the manual devices hold its requests until the
 * test completes them. Reads, redraws, reports and device events go into one shared log, so order
 * across threads can be checked as well as content. Chunks are built so that their first pixel or
 * first sample tells their number. Most tests start, wait for the first publication, then complete
 * requests one by one, waiting for each effect before comparing.
 */
#include "player/player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>

#include "anim/frame_reader.h"
#include "decode/colour.h"
#include "platform/audio/audio_device.h"
#include "platform/timer_device.h"
#include "tests/support/cdxl_writer.h"
#include "tests/support/command_queue_probe.h"
#include "tests/support/temp_dir.h"

namespace zoetra {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::ChunkPlan;
using testing::withRates;

// What the player sent to a device.
struct Sent {
    // When true, only request, seconds and micros are filled in and the audio fields stay zero;
    // when false, the two delay fields stay zero.
    bool timer;
    // Kept for its identity: tests compare it with later requests to see that a buffer reuses its
    // own request and that links point at the one before.
    const IoRequest* request;
    const AudioRequest* link;
    bool silent;          // audio without samples
    std::int8_t first;    // the first sample: tells the chunk
    std::uint32_t length; // audio bytes
    std::uint32_t type;
    std::uint32_t frequency; // audio samples per second
    std::uint32_t seconds;   // timer delay
    std::uint32_t micros;
};

// What happened, in the order it happened, as the host and the devices saw it.
class EventLog {
public:
    // Called from the test's thread and the player's, hence the lock. It takes no other lock, so
    // it may be called while a device's mutex is held, as beginIO does.
    void add(std::string event)
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    // Returns a copy, so a test can search it with iterators while the player goes on adding
    // events.
    std::vector<std::string> events()
    {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> events_;
};

// A timer and an audio output that complete requests only when the test
// says so, oldest first, and record everything sent to them.
class ManualDevices {
public:
    explicit ManualDevices(EventLog& log) : log_(log) {}

    // Plays the timer or the audio output, depending on timer_. Both kinds share the owner's
    // queue, record and log, so completeNext serves whichever device the player has chosen.
    class Device final : public zoetra::Device {
    public:
        Device(ManualDevices& owner, bool timer) : owner_(owner), timer_(timer) {}
        void beginIO(IoRequest& request) override
        {
            // A request of no samples is heard as soon as what is queued
            // before it: this output plays nothing until told, so at once.
            const auto& audio = static_cast<const AudioRequest&>(request);
            // The lead-in is answered here and enters neither sent_ nor outstanding_. So sent_[0]
            // is the first chunk's request, and a test sees the lead-in only through that
            // request's link.
            if (!timer_ && audio.length == 0) {
                owner_.log_.add("lead-in");
                replyMsg(&request);
                return;
            }
            std::lock_guard lock(owner_.mutex_);
            // The values follow the order of Sent's fields; the branches below fill in what
            // belongs to the kind of device.
            Sent sent { timer_, &request, nullptr, false, 0, 0, 0, 0, 0, 0 };
            if (timer_) {
                const auto& time = static_cast<const TimeRequest&>(request);
                sent.seconds = time.seconds;
                sent.micros = time.micros;
            } else {
                const auto& audio = static_cast<const AudioRequest&>(request);
                sent.link = audio.link;
                sent.silent = audio.data == nullptr;
                // A silent request has no data to read, so first stays 0. No test chunk's sound
                // starts with 0, so chunkOfSample cannot take silence for a chunk.
                sent.first = audio.data && audio.length ? audio.data[0] : 0;
                sent.length = audio.length;
                sent.type = audio.type;
                sent.frequency = audio.frequency;
            }
            owner_.sent_.push_back(sent);
            owner_.outstanding_.push_back(&request);
            // Wakes both kinds of waiter: completeNext, which wants an outstanding request, and
            // sent, which wants a number of them.
            owner_.changed_.notify_all();
            // Logged while the mutex is still held. completeNext needs that mutex to take the
            // request, so its "complete" cannot come before this request's "queue" in the log.
            owner_.log_.add(timer_ ? "time" : "queue");
        }
        // Takes the request out of the queue and replies with an error. A request no longer
        // outstanding has been replied to already, so it is left alone: a second reply would put
        // the same message on its port twice, and an "abort" in the log would upset the tests'
        // counts.
        void abortIO(IoRequest& request) override
        {
            {
                std::lock_guard lock(owner_.mutex_);
                auto at = std::find(owner_.outstanding_.begin(), owner_.outstanding_.end(), &request);
                if (at == owner_.outstanding_.end())
                    return;
                owner_.outstanding_.erase(at);
            }
            owner_.log_.add("abort");
            // Stored before the reply, so that whoever takes the message finds the error already
            // set.
            request.error.store(IOERR_ABORTED);
            replyMsg(&request);
        }
        // Pausing and resuming are only logged. The queue is not frozen, so a test can still
        // complete requests after a pause, as an output does with sound it had already rendered.
        void pause() override { owner_.log_.add(timer_ ? "pause timer" : "pause audio"); }
        void resume() override { owner_.log_.add(timer_ ? "resume timer" : "resume audio"); }
        void setGain(std::int32_t gain) override { owner_.log_.add("gain " + std::to_string(gain)); }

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
            // Taken off the queue under the lock, so an abortIO that comes later finds nothing and
            // the request is replied to once.
            request = outstanding_.front();
            outstanding_.pop_front();
        }
        // Logged before the reply, because the player may wake at once and whatever it does in
        // answer has to come after "complete" in the log.
        log_.add("complete");
        replyMsg(request);
        return true;
    }

    // Everything sent so far, once at least count requests have been.
    std::vector<Sent> sent(std::size_t count = 0)
    {
        std::unique_lock lock(mutex_);
        // The result of the wait is not checked: after five seconds the list is returned as it is,
        // perhaps shorter than count. Callers therefore check the size before they index. With
        // count 0 it returns without waiting.
        changed_.wait_for(lock, 5s, [&] { return sent_.size() >= count; });
        return sent_;
    }
    std::size_t outstanding()
    {
        std::lock_guard lock(mutex_);
        return outstanding_.size();
    }

private:
    EventLog& log_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<IoRequest*> outstanding_;
    std::vector<Sent> sent_;
};

// One redraw request as seen by the host: the ring index, the colour that tells the chunk, and the
// time, from which the timer test takes the spacing of the frames.
struct Publication {
    int index;
    std::uint32_t pixel; // first pixel of the published buffer: tells the chunk
    Clock::time_point at;
};

// Chunk k is a 4 x 2 picture of one colour, (k + 1) in every component, so
// a buffer tells which chunk it holds.
ChunkPlan chunkNumber(int k, std::size_t audioBytes, std::uint8_t info = 0)
{
    // Chunk 2 gives 3 * 0x111 = 0x333. Up to k = 14, which gives 0xFFF, the three components are
    // equal and each chunk has a colour of its own.
    const std::uint16_t word = static_cast<std::uint16_t>((k + 1) * 0x111);
    // All eight pixels use palette entry 1, so reading the first pixel is enough to know the
    // colour.
    ChunkPlan chunk = testing::paletteChunk(4, 2, 1, { 0, word }, std::vector<std::uint8_t>(8, 1));
    chunk.audio.resize(audioBytes);
    for (std::size_t i = 0; i < audioBytes; ++i)
        chunk.audio[i] = static_cast<std::int8_t>(1 + (k * 37 + i) % 120);
    chunk.info = info;
    return chunk;
}

// Uses the same colour expansion as a published pixel is compared with, so that both searches
// below work from chunk numbers and not from fixed pixel values.
std::uint32_t pixelOfChunk(int k)
{
    return expandColour(static_cast<std::uint16_t>((k + 1) * 0x111));
}

// Tries chunks 0 to 15 in turn and returns 16 when none has this colour. An unexpected picture
// thus turns up as "show 16" in the log, or as 16 in a list of shown chunks, instead of being
// taken for a valid chunk.
int chunkOfPixel(std::uint32_t pixel)
{
    int k = 0;
    while (k < 16 && pixelOfChunk(k) != pixel)
        ++k;
    return k;
}

// The first sample of chunk k's sound.
std::int8_t firstSampleOfChunk(int k)
{
    return chunkNumber(k, 1).audio[0];
}

// The counterpart of chunkOfPixel for sound, with 16 again for no match, which is also what a
// silent request's 0 gives.
int chunkOfSample(std::int8_t first)
{
    int k = 0;
    while (k < 16 && firstSampleOfChunk(k) != first)
        ++k;
    return k;
}

// The player's view of the outside world, under the test's control. Its overrides run on behalf of
// the player while the test's thread waits on changed_, so the counters and lists that both use
// are guarded by mutex_ or atomic. Switches such as gateReads or audio are plain fields and have
// to be set before the player starts.
class TestHost : public PlayerHost {
public:
    // MANUAL gives a device that the test completes by hand, SDL the one the base class opens, and
    // NONE no device at all, which makes the player fall back on the timer.
    enum class Audio { MANUAL, NONE, SDL };

    explicit TestHost(VideoAreaData& data) : devices(log), data_(data) {}

    // Records which buffer was published and what it holds at that moment. The pixel is read now
    // because the ring will refill the buffer later, when it would tell another chunk.
    void requestRedraw() override
    {
        const int index = data_.shownIndex.load(std::memory_order_acquire);
        const std::uint32_t pixel = data_.buffers[static_cast<std::size_t>(index)]->pixels[0];
        // Logged before the publication is counted, so once waitForPublications returns, the
        // matching "show" is already in the log.
        log.add("show " + std::to_string(chunkOfPixel(pixel)));
        std::unique_lock lock(mutex_);
        publications_.push_back({ index, pixel, Clock::now() });
        changed_.notify_all();
        // A player thread kept from the CPU, as long as the test wants.
        if (publications_.size() == holdPublication_) {
            // The wait gives up mutex_, so the test can go on completing requests and reading the
            // lists while the player stands here. It ends when holdPublication(0) is called, or
            // fails after ten seconds.
            EXPECT_TRUE(changed_.wait_for(lock, 10s, [&] { return holdPublication_ == 0; }));
        }
    }
    // Keeps the states in order: 1 when playing starts or goes on, 0 when it pauses or a pass
    // without loop ends.
    void pushSetPlaying(int state) override
    {
        log.add("report " + std::to_string(state));
        std::lock_guard lock(mutex_);
        reports_.push_back(state);
        changed_.notify_all();
    }
    void endOfPass() override
    {
        log.add("end of pass");
        ++passesEnded;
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
    // Counts the attempt before choosing a device, so audioOpens is 1 even when Audio::NONE
    // refuses it. That is how a test tells a player that tried audio and fell back from one that
    // never asked.
    std::unique_ptr<Device> openAudio(std::uint32_t sampleRate, std::size_t maxRequests) override
    {
        ++audioOpens;
        audioDepth = maxRequests;
        switch (audio) {
        case Audio::MANUAL:
            return std::make_unique<ManualDevices::Device>(devices, false);
        case Audio::SDL:
            return PlayerHost::openAudio(sampleRate, maxRequests);
        case Audio::NONE:
            break;
        }
        return nullptr;
    }
    // With gateReads, each read waits until the test allows it: a decode
    // that takes as long as the test wants.
    ReadResult readChunk(Animation& animation, std::size_t index, FrameBuffer& buffer) override
    {
        // Each read leaves two events: "read" before the gate and "read k done" after it. Tests
        // count the first to see how many reads were begun and look for the second to find where a
        // slow one ended.
        log.add("read");
        if (gateReads) {
            std::unique_lock lock(mutex_);
            // Announced before waiting, so waitForWaitingRead returns only when the player is held
            // inside a read and cannot take commands.
            ++readsWaiting_;
            changed_.notify_all();
            EXPECT_TRUE(changed_.wait_for(lock, 10s, [&] { return readsAllowed_ > 0; })) << "a read was never allowed";
            // One permit is used up by each read, so allowReads(6) lets exactly six through and
            // holds the seventh.
            --readsAllowed_;
            --readsWaiting_;
        }
        const ReadResult result = PlayerHost::readChunk(animation, index, buffer);
        log.add("read " + std::to_string(chunkOfPixel(buffer.pixels[0])) + " done");
        return result;
    }

    // The player stops in its count-th publication until released.
    void holdPublication(std::size_t count)
    {
        std::lock_guard lock(mutex_);
        // Compared for equality when a publication is added, so a hold must be set before the
        // count-th one arrives. Zero releases it, and never matches by itself because the list has
        // at least one entry by then.
        holdPublication_ = count;
        changed_.notify_all();
    }
    void allowReads(int count)
    {
        std::lock_guard lock(mutex_);
        // Permits add up and may be given before the reads that use them begin.
        readsAllowed_ += count;
        changed_.notify_all();
    }
    // Whether a read has begun and waits to be allowed.
    bool waitForWaitingRead()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return readsWaiting_ > 0; });
    }
    bool waitForPublications(std::size_t count)
    {
        // At least count, not exactly: more may have come by the time this returns. Tests that
        // need an exact number compare the list afterwards, usually after settle.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return publications_.size() >= count; });
    }
    bool waitForReports(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return reports_.size() >= count; });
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

    // Must be declared before devices, which is constructed with a reference to it.
    EventLog log;
    ManualDevices devices;
    bool failPort = false, failTimer = false, realTimer = false, gateReads = false;
    Audio audio = Audio::MANUAL;
    std::atomic<int> audioOpens { 0 };
    std::atomic<std::size_t> audioDepth { 0 };
    std::atomic<int> passesEnded { 0 };

private:
    VideoAreaData& data_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Publication> publications_;
    std::vector<int> reports_;
    int readsAllowed_ = 0;
    int readsWaiting_ = 0;
    std::size_t holdPublication_ = 0;
};

// One video area's playback state with its test host; stops any player
// when it goes.
struct Session {
    explicit Session(const testing::TempDir& dir) : dir(dir) {}
    ~Session()
    {
        // The gate and the hold are opened before the stop. A player waiting in either would not
        // look at the stop signal, while stopPlayer on this thread would be waiting for the
        // player. The thousand permits are simply more than any test needs.
        host.allowReads(1000);
        host.holdPublication(0);
        stopPlayer(data);
        // Read without runningTaskLock, which is fine once stopPlayer has returned and no player
        // is left to change it.
        EXPECT_EQ(data.runningTask, nullptr);
        EXPECT_EQ(host.devices.outstanding(), 0u) << "every request completed or aborted";
    }

    // Writes the chunks to a file and attaches it without starting, so that a test can still
    // change the data or the host. A failed ASSERT here leaves only this function; a caller that
    // must not go on has to wrap the call in ASSERT_NO_FATAL_FAILURE.
    void open(const std::vector<ChunkPlan>& chunks)
    {
        const std::string path = dir.file("anim.cdxl");
        ASSERT_TRUE(testing::writeBytes(path, testing::serializeFile(chunks)));
        openFile(path);
    }
    void openFile(const std::string& path)
    {
        ASSERT_TRUE(attachAnimation(data, openAnimation(path)));
        // Attaching builds the ring, so its size is known before the player starts, and tests take
        // their expected numbers from it.
        ASSERT_EQ(data.buffers.size(), frameRingSize(*data.animation));
        data.host = &host;
    }
    void start(const std::vector<ChunkPlan>& chunks)
    {
        open(chunks);
        // Succeeds as soon as the player is launched. A failure to get a port or a timer shows up
        // later, as a done message and not as false here.
        ASSERT_TRUE(startPlayer(data));
    }

    // The chunks shown, in order, as told by their colours.
    std::vector<int> shownChunks()
    {
        std::vector<int> chunks;
        for (const Publication& publication : host.publications())
            chunks.push_back(chunkOfPixel(publication.pixel));
        return chunks;
    }

    // Returns once the player has looked at everything sent before: it takes
    // a command that does nothing in one turn of its loop and a second in a
    // later one, so whatever that first turn did is done.
    void settle()
    {
        for (int round = 0; round < 2; ++round) {
            // Code 0 matches no command, so sending it changes nothing but the queue. Without a
            // player the command is dropped, the queue is empty and settle returns at once.
            sendPlayerCommand(data, { 0, 0 });
            const auto until = Clock::now() + 10s;
            // Polled, because the player does not announce that it has taken a command. An empty
            // queue after the first round shows only that the command was taken; the second round
            // shows that the turn which took it has ended.
            while (CommandQueueProbe::waiting(data.commands) != 0 && Clock::now() < until)
                std::this_thread::sleep_for(1ms);
            ASSERT_EQ(CommandQueueProbe::waiting(data.commands), 0u) << "the player never took a command";
        }
    }

    const testing::TempDir& dir;
    VideoAreaData data;
    // Declared after data, which it keeps a reference to, and so destroyed before it. The
    // destructor's body has stopped the player by then, so nobody follows data.host any more.
    TestHost host { data };
};

class PlayerTest : public ::testing::Test {
protected:
    // Declared before the session, which holds a reference to it and may still have the file open
    // while it is being stopped.
    testing::TempDir dir;
    Session s { dir };
};

// The events from the first that equals from on, or none.
std::vector<std::string> eventsFrom(const std::vector<std::string>& events, const std::string& from)
{
    auto at = std::find(events.begin(), events.end(), from);
    // When from never happened this is an empty list, so a comparison with the expected events
    // fails instead of passing by chance.
    return { at, events.end() };
}

TEST_F(PlayerTest, SilentFileGoesRoundTheRingOnTheTimer)
{
    s.host.realTimer = true;
    s.start({ chunkNumber(0, 0), chunkNumber(1, 0), chunkNumber(2, 0) });
    // 20 ms a chunk: ten chunks ahead of the one on screen.
    ASSERT_EQ(s.data.buffers.size(), 11u);
    // Thirteen is two more than the ring, so publications 11 and 12 must be back in buffers 0 and
    // 1.
    ASSERT_TRUE(s.host.waitForPublications(13));
    const std::vector<Publication> publications = s.host.publications();
    for (std::size_t i = 0; i < 13; ++i) {
        EXPECT_EQ(publications[i].index, static_cast<int>(i % 11)) << i;
        if (i > 0) {
            // Only a lower bound: a busy machine may show a frame late, but none may come before
            // its 20 ms are over.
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
    // Without audio the player has to use the timer, although the chunk has sound, so the timer's
    // thread exists when the names are counted.
    s.host.audio = TestHost::Audio::NONE;
    s.start({ chunkNumber(0, 441) });
    ASSERT_TRUE(s.host.waitForPublications(1));
    int named = 0;
    // Linux lists the process's threads here, and each one's comm file holds its name. Exactly one
    // may be called Zoetra.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        named += name == "Zoetra";
    }
    EXPECT_EQ(named, 1);
}

// Each chunk goes to the next buffer of the ring: one whose colours have no
// decoder must still show the picture of the chunk before it, not what its
// buffer held a ring ago (or nothing, on the first pass).
TEST_F(PlayerTest, AChunkWithoutADecoderShowsThePictureBeforeIt)
{
    s.start({ chunkNumber(0, 441), chunkNumber(1, 441), chunkNumber(2, 441, 2) });
    ASSERT_TRUE(s.host.waitForPublications(1));
    // Seven completions after the first frame give eight publications. The last two go to buffers
    // 0 and 1 for the second time, so the chunk without a decoder is checked on the first pass and
    // again at position 5.
    for (std::size_t i = 0; i < 7; ++i) {
        ASSERT_TRUE(s.host.devices.completeNext());
        ASSERT_TRUE(s.host.waitForPublications(2 + i));
    }
    EXPECT_EQ(s.shownChunks(), (std::vector<int> { 0, 1, 1, 0, 1, 1, 0, 1 }));
}

TEST_F(PlayerTest, TheWholeRingIsQueuedInOrderAndEachCompletionLinksOneMore)
{
    // 40 ms a chunk: five behind the one on screen make 200 ms.
    s.start({ chunkNumber(0, 441), chunkNumber(1, 441), chunkNumber(2, 441) });
    const std::size_t ring = s.data.buffers.size();
    ASSERT_EQ(ring, 6u);
    ASSERT_TRUE(s.host.waitForPublications(1));
    // Nothing has been completed yet, so exactly one request for each buffer has gone out: six
    // here.
    EXPECT_EQ(s.host.devices.sent(ring).size(), ring) << "every buffer's sound is queued at the start";
    EXPECT_EQ(s.host.audioDepth, ring + 1) << "the device takes the whole ring and a lead-in";
    // Each completion is answered by a refill before the next: an output
    // that ran ahead of the refills would leave the ring empty.
    for (std::size_t i = 0; i < 2 * ring; ++i) {
        ASSERT_TRUE(s.host.devices.completeNext());
        ASSERT_TRUE(s.host.waitForPublications(2 + i));
        // The first completion brings publication 2 and request 7, the next publication 3 and
        // request 8, and so on. After twelve completions 13 frames have been shown and 18 requests
        // sent, three times round the ring.
        ASSERT_EQ(s.host.devices.sent(ring + 1 + i).size(), ring + 1 + i);
    }
    EXPECT_EQ(s.shownChunks(), (std::vector<int> { 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0 }));
    const std::vector<Sent> sent = s.host.devices.sent(3 * ring);
    ASSERT_GE(sent.size(), 3 * ring);
    ASSERT_NE(sent[0].link, nullptr);
    EXPECT_EQ(sent[0].link->length, 0u) << "the first follows a lead-in of no samples";
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(sent[i].timer);
        EXPECT_FALSE(sent[i].silent);
        EXPECT_EQ(sent[i].type, AHIST_M8S);
        EXPECT_EQ(sent[i].length, 441u);
        if (i > 0) {
            // The link is how the output knows which sound this one joins on to; a link to any
            // other request would break the play order or leave a gap.
            EXPECT_EQ(sent[i].link, sent[i - 1].request) << "follows the one before";
        }
        if (i >= ring) {
            // Request 6 is for buffer 0 again and must be the same object as request 0. Within the
            // first round all must differ, since they are outstanding together.
            EXPECT_EQ(sent[i].request, sent[i - ring].request) << "each buffer has its own request";
        } else {
            for (std::size_t j = 0; j < i; ++j)
                EXPECT_NE(sent[i].request, sent[j].request) << j;
        }
    }
}

TEST_F(PlayerTest, AnOutputThatRanDryStartsAgainWithTheNextChunkOnceTheRingIsFull)
{
    s.start({ chunkNumber(0, 441), chunkNumber(1, 441), chunkNumber(2, 441) });
    const std::size_t ring = s.data.buffers.size();
    ASSERT_EQ(s.host.devices.sent(ring).size(), ring);
    // The player is kept from the CPU in its second publication while
    // everything queued is heard.
    s.host.holdPublication(2);
    // The hold is in place before this completion, so the second publication cannot slip past it.
    ASSERT_TRUE(s.host.devices.completeNext());
    ASSERT_TRUE(s.host.waitForPublications(2));
    // Completes the other five requests while the player stands still. The output now has nothing
    // left, and the player finds these replies waiting when it is released.
    for (std::size_t i = 1; i < ring; ++i)
        ASSERT_TRUE(s.host.devices.completeNext());
    s.host.holdPublication(0);
    // The waiting completions show what was heard; then the ring fills up
    // again and plays on from the chunk after.
    ASSERT_EQ(s.host.devices.sent(2 * ring).size(), 2 * ring);
    ASSERT_TRUE(s.host.devices.completeNext());
    // The six completions so far account for chunks up to the end of what was queued; this one
    // belongs to the refilled ring and brings the eighth frame, chunk 1 of the third pass.
    ASSERT_TRUE(s.host.waitForPublications(ring + 2));
    std::vector<int> expected;
    for (std::size_t i = 0; i < ring + 2; ++i)
        expected.push_back(static_cast<int>(i % 3));
    EXPECT_EQ(s.shownChunks(), expected);
    const std::vector<Sent> sent = s.host.devices.sent();
    // The lead-in's request is used again, so the restarted sound has the same link as the very
    // first one.
    EXPECT_EQ(sent[ring].link, sent[0].link) << "nothing was left to follow but a new lead-in";
    for (std::size_t i = ring + 1; i < 2 * ring; ++i)
        EXPECT_EQ(sent[i].link, sent[i - 1].request) << i;
}

TEST_F(PlayerTest, StereoSlicesGoOutAsStereoFrames)
{
    // 882 bytes in stereo and 441 in mono last equally long, 40 ms at 11025 Hz. The type is chosen
    // for each chunk, not once for the file.
    s.start({ chunkNumber(0, 882, INFOF_STEREO), chunkNumber(1, 441) });
    const std::vector<Sent> sent = s.host.devices.sent(2);
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0].type, AHIST_S8S);
    EXPECT_EQ(sent[0].length, 882u) << "two bytes a frame";
    EXPECT_EQ(sent[1].type, AHIST_M8S);
}

TEST(PlayerTimer, WithoutAnAudioDeviceEachChunkLastsItsSoundOrItsFrameTime)
{
    struct Case {
        const char* name;
        std::vector<std::size_t> audio; // bytes of each chunk
        // A chunk of 300 samples at 11025 Hz lasts 27210.88 microseconds. The ends of three in a
        // row, rounded down, are 27210, 54421 and 81632, so the delays are 27210, 27211 and 27211
        // and the rounding never adds up to a drift.
        std::vector<std::uint32_t> micros; // of the timer, chunk by chunk
    } cases[] = {
        { "40 ms of sound", { 441, 441 }, { 40'000, 40'000 } },
        { "fractions carried on", { 300, 300, 300 }, { 27'210, 27'211, 27'211 } },
        { "silent chunks: the frame time", { 0, 441, 0 }, { 20'000, 40'000, 20'000 } },
    };
    testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session t(dir);
        t.host.audio = TestHost::Audio::NONE;
        std::vector<ChunkPlan> chunks;
        for (std::size_t k = 0; k < c.audio.size(); ++k)
            chunks.push_back(chunkNumber(static_cast<int>(k), c.audio[k]));
        t.start(chunks);
        ASSERT_TRUE(t.host.waitForPublications(1));
        for (std::size_t i = 1; i < c.audio.size(); ++i) {
            ASSERT_TRUE(t.host.devices.completeNext());
            ASSERT_TRUE(t.host.waitForPublications(i + 1));
        }
        const std::vector<Sent> sent = t.host.devices.sent(c.audio.size());
        ASSERT_GE(sent.size(), c.audio.size());
        // The player tried the audio device once and kept to the timer after it was refused.
        EXPECT_EQ(t.host.audioOpens, 1);
        for (std::size_t k = 0; k < c.audio.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_TRUE(sent[k].timer);
            // Seconds and microseconds are added together, so the test does not depend on how the
            // delay is split between them.
            EXPECT_EQ(sent[k].seconds * 1'000'000 + sent[k].micros, c.micros[k]);
        }
        std::vector<int> order(c.audio.size());
        std::iota(order.begin(), order.end(), 0);
        EXPECT_EQ(t.shownChunks(), order);
    }
}

TEST_F(PlayerTest, SilentChunksInAFileWithSoundAreQueuedAsTheirFrameTimeOfSilence)
{
    const std::vector<std::size_t> audio = { 0, 441, 441, 0, 0, 300, 441, 0 };
    std::vector<ChunkPlan> chunks;
    for (std::size_t k = 0; k < audio.size(); ++k)
        chunks.push_back(chunkNumber(static_cast<int>(k), audio[k]));
    s.start(chunks);
    ASSERT_TRUE(s.host.waitForPublications(1));
    // Two whole passes and the first chunk of a third, 17 frames, so the silent chunks 7 and 0
    // also meet at the loop point.
    const std::size_t frames = 2 * audio.size() + 1;
    for (std::size_t i = 1; i < frames; ++i) {
        ASSERT_TRUE(s.host.devices.completeNext()) << i;
        ASSERT_TRUE(s.host.waitForPublications(i + 1));
    }
    std::vector<int> expected;
    for (std::size_t i = 0; i < frames; ++i)
        expected.push_back(static_cast<int>(i % audio.size()));
    EXPECT_EQ(s.shownChunks(), expected);

    // One request a chunk, all to the audio device, in play order.
    const std::vector<Sent> sent = s.host.devices.sent(audio.size());
    ASSERT_GE(sent.size(), audio.size());
    std::uint64_t silentFrames = 0, samples = 0;
    for (std::size_t k = 0; k < audio.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_FALSE(sent[k].timer);
        EXPECT_EQ(sent[k].silent, audio[k] == 0);
        (sent[k].silent ? silentFrames : samples) += sent[k].length;
        if (sent[k].silent) {
            EXPECT_GE(sent[k].length, 220u);
            // 20 ms at 11025 Hz are 220.5 frames, so a silent chunk gets 220 or 221. The remainder
            // is carried on, which the exact sum of 882 below depends on.
            EXPECT_LE(sent[k].length, 221u);
        }
    }
    // Four silent chunks of 20 ms are 882 frames at 11025 Hz, to the frame.
    EXPECT_EQ(silentFrames, 882u);
    // Three chunks of 441 samples and one of 300 make 1623. With the silence that is 2505 frames,
    // or 227 ms in whole milliseconds, which must agree with the running time worked out from the
    // file.
    EXPECT_EQ(samples, s.data.animation->totalSamples);
    EXPECT_EQ((silentFrames + samples) * 1000 / SAMPLE_RATE, getRunningTime(*s.data.animation));
}

// The first pass's requests: each frame is timed by exactly one request, sent
// in frame order, so completing all but the last frame's is enough.
std::vector<Sent> firstPassRequests(Session& t, std::size_t chunks)
{
    for (std::size_t i = 1; i < chunks; ++i) {
        // EXPECT and not ASSERT, because a function that returns a value cannot use ASSERT.
        // Callers check the size of the result instead.
        EXPECT_TRUE(t.host.devices.completeNext()) << i;
        EXPECT_TRUE(t.host.waitForPublications(i + 1));
    }
    std::vector<Sent> sent = t.host.devices.sent(chunks);
    EXPECT_GE(sent.size(), chunks);
    // The ring may have queued requests of the next pass already; they are cut off here. The
    // minimum keeps a list that is too short from being filled up with empty entries.
    sent.resize(std::min(sent.size(), chunks));
    return sent;
}

TEST(ConverterFiles, PlayAtTheRateInTheirHeaderForFourSeconds)
{
    const std::filesystem::path samples = testing::converterSamplesDir();
    if (samples.empty())
        GTEST_SKIP() << "no converter samples (../shared/samples/agaconv) on this machine";
    struct Case {
        const char* file;
        // The rate expected of the file, which is not always the one in its name: the two files
        // marked 11025 with the ocs5 prefix are expected to play at 11000.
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

        std::uint64_t frames = 0;
        for (std::size_t k = 0; k < chunks; ++k) {
            SCOPED_TRACE(k);
            EXPECT_FALSE(sent[k].timer);
            EXPECT_EQ(sent[k].frequency, c.frequency);
            // A silent request carries no samples, so its type is not compared.
            if (!sent[k].silent) {
                EXPECT_EQ(sent[k].type, c.type);
            }
            // Lengths are summed as sample frames. Silence and mono count one frame for each unit
            // of length, stereo two bytes for each frame, so 882 bytes of stereo add 441.
            frames += sent[k].silent || sent[k].type == AHIST_M8S ? sent[k].length : sent[k].length / 2;
        }
        // Each file's sound is 4 x its rate sample frames; silent chunks'
        // frame times, in frames, may round one frame short.
        EXPECT_LE(frames, std::uint64_t { 4 } * c.frequency);
        // At 28032 Hz this accepts 112127 or 112128 frames, together with the bound above.
        EXPECT_GE(frames + 1, std::uint64_t { 4 } * c.frequency);
    }
}

TEST(PlayerRates, TheFirstChunksHeaderSetsFrequencyAndFrameTime)
{
    struct Case {
        const char* name;
        std::uint16_t sampleRate;
        std::uint8_t framesPerSecond;
        // At 22050 Hz and 10 frames a second one chunk is 2205 frames, at 8000 Hz and one a second
        // 8000. The defaults give 220.5 each, 441 for the pair.
        std::uint32_t silentFrames; // of the two silent chunks together
    } cases[] = {
        { "22050 Hz, 10 fps", 22050, 10, 2 * 2205 },
        { "1 fps: a whole second", 8000, 1, 2 * 8000 },
        { "no rates: the defaults", 0, 0, 441 },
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
        // A rate of zero in the header means that none is given, and the default takes its place.
        const std::uint32_t frequency = c.sampleRate ? c.sampleRate : SAMPLE_RATE;
        for (std::size_t k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(sent[k].frequency, frequency);
            EXPECT_EQ(sent[k].silent, k % 2 == 1);
        }
        // Compared as a sum, since at the default rates one of the two silent chunks has 220
        // frames and the other 221.
        EXPECT_EQ(sent[1].length + sent[3].length, c.silentFrames);
    }
}

TEST_F(PlayerTest, PauseHoldsThePictureAndTheQueueAndResumeGoesOn)
{
    s.start({ chunkNumber(0, 441), chunkNumber(1, 441), chunkNumber(2, 441), chunkNumber(3, 441) });
    ASSERT_TRUE(s.host.waitForPublications(1));
    sendPlayerCommand(s.data, { PLAYCMD_TOGGLEPAUSE, 0 });
    // The second report, 0, shows that the pause has been carried out, so the completions that
    // follow fall within it.
    ASSERT_TRUE(s.host.waitForReports(2));
    // What the output had rendered before it paused is still heard.
    ASSERT_TRUE(s.host.devices.completeNext());
    ASSERT_TRUE(s.host.devices.completeNext());
    ASSERT_NO_FATAL_FAILURE(s.settle());
    // The two completions stay waiting. After the resume they are taken together and bring chunks
    // 1 and 2, which is why three publications are expected then.
    EXPECT_EQ(s.host.publications().size(), 1u) << "the picture changed while paused";
    sendPlayerCommand(s.data, { PLAYCMD_TOGGLEPAUSE, 0 });
    ASSERT_TRUE(s.host.waitForPublications(3));

    EXPECT_EQ(s.host.reports(), (std::vector<int> { 1, 0, 1 }));
    EXPECT_EQ(s.shownChunks(), (std::vector<int> { 0, 1, 2 }));
    const std::vector<std::string> events = eventsFrom(s.host.log.events(), "pause audio");
    const std::vector<std::string> paused(events.begin(), std::find(events.begin(), events.end(), "resume audio"));
    // If the output was never resumed, the search ends at the end of the list and both sizes are
    // equal, which fails here before the checks below could pass on the wrong stretch of events.
    ASSERT_LT(paused.size(), events.size()) << "the output was resumed";
    for (const char* never : { "abort", "read", "queue", "show 1", "show 2" })
        EXPECT_EQ(std::count(paused.begin(), paused.end(), never), 0) << never << " while paused";
}

TEST_F(PlayerTest, PauseOnTheTimerPausesTheTimer)
{
    s.host.audio = TestHost::Audio::NONE;
    s.start({ chunkNumber(0, 441), chunkNumber(1, 441) });
    ASSERT_TRUE(s.host.waitForPublications(1));
    sendPlayerCommand(s.data, { PLAYCMD_TOGGLEPAUSE, 0 });
    sendPlayerCommand(s.data, { PLAYCMD_TOGGLEPAUSE, 0 });
    // Three reports mean that both toggles are done. No request is completed in this test, so the
    // log from the pause on holds nothing but the effects of the two toggles.
    ASSERT_TRUE(s.host.waitForReports(3));
    const std::vector<std::string> events = eventsFrom(s.host.log.events(), "pause timer");
    EXPECT_EQ(events, (std::vector<std::string> { "pause timer", "report 0", "resume timer", "report 1" }))
        << "held, not aborted or sent again";
}

TEST(PlayerCommands, RestartDropsTheQueueAndRefillsItFromTheFirstChunk)
{
    struct Case {
        const char* name;
        bool paused;
        std::vector<int> reports;
    } cases[] = {
        { "while playing", false, { 1, 1 } },
        { "while paused: resumes", true, { 1, 0, 1 } },
    };
    testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session t(dir);
        t.start({ chunkNumber(0, 441), chunkNumber(1, 441), chunkNumber(2, 441), chunkNumber(3, 441) });
        ASSERT_TRUE(t.host.waitForPublications(1));
        ASSERT_TRUE(t.host.devices.completeNext());
        ASSERT_TRUE(t.host.waitForPublications(2));
        // Sent without waiting for its report: the restart follows it in the queue, and the order
        // of the reports shows that both were carried out.
        if (c.paused)
            sendPlayerCommand(t.data, { PLAYCMD_TOGGLEPAUSE, 0 });
        sendPlayerCommand(t.data, { PLAYCMD_RESTART, 0 });
        ASSERT_TRUE(t.host.waitForPublications(3));
        ASSERT_TRUE(t.host.devices.completeNext());
        ASSERT_TRUE(t.host.waitForPublications(4));

        EXPECT_EQ(t.host.reports(), c.reports);
        // The second 0 is the restart's own picture; the 1 after it comes from completing the
        // refilled ring's first request.
        EXPECT_EQ(t.shownChunks(), (std::vector<int> { 0, 1, 0, 1 }));
        // Before the restart's report, everything queued has been aborted;
        // after it, the ring fills again from the first chunk.
        const std::vector<std::string> events = t.host.log.events();
        // Searching backwards finds the last report of 1. base() points one past the element
        // found, so one step back gives the report itself.
        const auto restarted = std::find(events.rbegin(), events.rend(), "report 1").base() - 1;
        const auto count = [](auto from, auto to, const char* what) { return std::count(from, to, std::string(what)); };
        // Every request sent by then has been either completed or aborted, so none is left over.
        // With seven queued and one completed, for example, six must have been aborted.
        EXPECT_EQ(count(events.begin(), restarted, "queue"),
                  count(events.begin(), restarted, "complete") + count(events.begin(), restarted, "abort"));
        EXPECT_GT(count(events.begin(), restarted, "abort"), 0);
        EXPECT_EQ(count(restarted, events.end(), "abort"), 0);
        // The event right after the first "read" tells which chunk was read first, and it has to
        // be chunk 0.
        EXPECT_EQ(std::find(restarted, events.end(), "read")[1], "read 0 done");
    }
}

// n pause toggles, and the reports they give after the start's.
std::vector<PlayerCommand> toggles(int n)
{
    return std::vector<PlayerCommand>(static_cast<std::size_t>(n), { PLAYCMD_TOGGLEPAUSE, 0 });
}

// The start reports 1, then toggles alternate between 0 and 1. Two of them give 1, 0, 1; an even
// number ends playing and an odd one paused.
std::vector<int> toggleReports(int n)
{
    std::vector<int> reports { 1 };
    for (int i = 0; i < n; ++i)
        reports.push_back(i % 2 ? 1 : 0);
    return reports;
}

TEST(PlayerCommands, SentInARowAreCarriedOutInOrderWithNoneLost)
{
    struct Case {
        const char* name;
        std::vector<PlayerCommand> commands;
        std::vector<int> reports;
        bool playsOn;
    } cases[] = {
        { "a double press", toggles(2), toggleReports(2), true },
        { "100 toggles", toggles(100), toggleReports(100), true },
        { "101 toggles", toggles(101), toggleReports(101), false },
        { "unknown ones do nothing", { { 0, 0 }, { 10, 1 }, { -1, 0 }, { 0x7FFF, 0 } }, { 1 }, true },
        { "a toggle's argument counts for nothing", { { PLAYCMD_TOGGLEPAUSE, 5 } }, { 1, 0 }, false },
    };
    testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session t(dir);
        t.start({ chunkNumber(0, 441), chunkNumber(1, 441) });
        ASSERT_TRUE(t.host.waitForPublications(1));
        for (const PlayerCommand& command : c.commands)
            sendPlayerCommand(t.data, command);
        // Waits until all commands are carried out, because the completion below must meet the
        // final state and not one in between.
        ASSERT_NO_FATAL_FAILURE(t.settle());
        EXPECT_EQ(t.host.reports(), c.reports);
        ASSERT_TRUE(t.host.devices.completeNext());
        ASSERT_NO_FATAL_FAILURE(t.settle());
        const std::vector<int> shown = c.playsOn ? std::vector<int> { 0, 1 } : std::vector<int> { 0 };
        EXPECT_EQ(t.shownChunks(), shown) << "plays on only when left playing";
    }
}

// A chunk that takes longer to decode than it is shown: completions pile up
// while it is read, and still a command or a stop is carried out before the
// next read begins.
TEST(PlayerSlowDecoding, ACommandOrAStopWaitsForOneReadAtMost)
{
    struct Case {
        const char* name;
        bool stop;
    } cases[] = { { "pause", false }, { "stop", true } };
    testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session t(dir);
        // Set before the player starts, so that even the first fill of the ring goes through the
        // gate.
        t.host.gateReads = true;
        t.open({ chunkNumber(0, 441), chunkNumber(1, 441), chunkNumber(2, 441) });
        const int ring = static_cast<int>(t.data.buffers.size());
        ASSERT_TRUE(startPlayer(t.data));
        // Just enough for the first fill. The read that answers the first completion finds no
        // permit and stands for a slow decode.
        t.host.allowReads(ring);
        ASSERT_TRUE(t.host.waitForPublications(1));
        // The refill after the first completion is slow: two more chunks are
        // heard while it is under way.
        ASSERT_TRUE(t.host.devices.completeNext());
        ASSERT_TRUE(t.host.waitForWaitingRead());
        ASSERT_TRUE(t.host.devices.completeNext());
        ASSERT_TRUE(t.host.devices.completeNext());
        if (c.stop) {
            // The signal is sent directly, because stopPlayer would wait here for a player that is
            // itself waiting for this thread to allow its read. The lock keeps runningTask valid
            // between looking it up and signalling it.
            std::lock_guard forbid(t.data.runningTaskLock);
            t.data.runningTask->signal(SIGBREAKF_CTRL_C);
        } else {
            sendPlayerCommand(t.data, { PLAYCMD_TOGGLEPAUSE, 0 });
        }
        t.host.allowReads(1);
        if (c.stop) {
            t.data.donePort->waitPort();
        } else {
            ASSERT_TRUE(t.host.waitForReports(2));
            ASSERT_NO_FATAL_FAILURE(t.settle());
        }
        const std::vector<std::string> events = t.host.log.events();
        EXPECT_EQ(std::count(events.begin(), events.end(), "read"), ring + 1) << "no read after the slow one";
        // Searching backwards finds the end of the last read; base() then points at the event
        // after it, where the comparison starts.
        const auto slowDone = std::find_if(events.rbegin(), events.rend(), [](const std::string& event) {
                                  return event.starts_with("read ") && event.ends_with(" done");
                              }).base();
        // The slow read's own sound is linked; then the stop's teardown, or
        // the pause, and nothing more.
        const std::vector<std::string> after(slowDone, events.end());
        std::vector<std::string> expected { "queue" };
        // With a ring of six, six requests were queued at the start and the slow read adds a
        // seventh. Three were heard, so four are left to abort, which is the ring size less two.
        if (c.stop)
            expected.insert(expected.end(), static_cast<std::size_t>(ring - 2), "abort"); // three were heard
        else
            expected.insert(expected.end(), { "pause audio", "report 0" });
        EXPECT_EQ(after, expected) << "the completions that waited are not taken";
    }
}

TEST_F(PlayerTest, StopTogetherWithACommandDoesNotCarryItOut)
{
    s.start({ chunkNumber(0, 441), chunkNumber(1, 441) });
    ASSERT_TRUE(s.host.waitForPublications(1));
    {
        // Pushing the command and raising both signals under one lock, in one call, makes the
        // player wake to both at once. Sending the command in the usual way first would let it be
        // carried out before the stop arrives.
        std::lock_guard forbid(s.data.runningTaskLock);
        s.data.commands.push({ PLAYCMD_TOGGLEPAUSE, 0 });
        s.data.runningTask->signal(SIGBREAKF_CTRL_C | SIGBREAKF_CTRL_F);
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
        // With a count of 0 this returns at once, so the stop may reach the player at any stage of
        // its start.
        ASSERT_TRUE(s.host.waitForPublications(pause ? 1 : 0));
        if (pause) {
            sendPlayerCommand(s.data, { PLAYCMD_TOGGLEPAUSE, 0 });
            ASSERT_TRUE(s.host.waitForReports(2));
        }
        stopPlayer(s.data);
        EXPECT_EQ(s.data.runningTask, nullptr);
        EXPECT_EQ(s.host.devices.outstanding(), 0u);
    }
}

TEST_F(PlayerTest, StopAbortsEveryQueuedRequest)
{
    s.start({ chunkNumber(0, 441), chunkNumber(1, 441) });
    const std::size_t ring = s.data.buffers.size();
    ASSERT_EQ(s.host.devices.sent(ring).size(), ring);
    // Nothing has been completed, so the whole ring is outstanding and the number of aborts to
    // expect is exact.
    ASSERT_EQ(s.host.devices.outstanding(), ring);
    stopPlayer(s.data);
    const std::vector<std::string> events = s.host.log.events();
    EXPECT_EQ(static_cast<std::size_t>(std::count(events.begin(), events.end(), "abort")), ring);
    EXPECT_EQ(s.host.devices.outstanding(), 0u);
}

TEST_F(PlayerTest, PortOrTimerFailureStillPostsTheDoneMessage)
{
    for (bool portFails : { true, false }) {
        SCOPED_TRACE(portFails ? "no reply port" : "no timer");
        // Clears away the round before, so that the file can be opened and attached afresh with
        // the other failure set.
        stopPlayer(s.data);
        s.host.failPort = portFails;
        s.host.failTimer = !portFails;
        s.start({ chunkNumber(0, 441) });
        // The start itself succeeded; the failure is known only through this message, which the
        // player posts as it ends.
        s.data.donePort->waitPort();
        {
            std::lock_guard forbid(s.data.runningTaskLock);
            EXPECT_EQ(s.data.runningTask, nullptr);
        }
        sendPlayerCommand(s.data, { PLAYCMD_RESTART, 0 }); // dropped: no player
        stopPlayer(s.data);
        EXPECT_TRUE(s.host.reports().empty());
        EXPECT_TRUE(s.host.publications().empty());
        // stopPlayer has taken the message. One left behind would make the next wait for a
        // player's end return too early.
        EXPECT_EQ(s.data.donePort->getMsg(), nullptr) << "the message was taken once";
    }
}

TEST_F(PlayerTest, CommandsWithoutAPlayerAreDropped)
{
    s.open({ chunkNumber(0, 0) });
    sendPlayerCommand(s.data, { PLAYCMD_TOGGLEPAUSE, 0 });
    EXPECT_EQ(CommandQueueProbe::waiting(s.data.commands), 0u);
}

TEST_F(PlayerTest, StartWantsAnAttachedAnimation)
{
    EXPECT_FALSE(startPlayer(s.data));
    EXPECT_FALSE(attachAnimation(s.data, nullptr));
    EXPECT_FALSE(startPlayer(s.data));
    // A refused attach leaves no ring behind.
    EXPECT_TRUE(s.data.buffers.empty());
}

TEST_F(PlayerTest, LeasesTheShownFrameButNeverWaitsForARefill)
{
    s.open({ chunkNumber(0, 0), chunkNumber(1, 0) });
    // No player runs here. The test takes its part by setting the published index and locking a
    // buffer itself.
    s.data.shownIndex.store(1);
    {
        // Kept in a scope of its own so that the lease is given back before the same buffer is
        // locked below.
        FrameLease lease = leaseShownFrame(s.data);
        ASSERT_TRUE(lease);
        EXPECT_EQ(lease.get(), s.data.buffers[1]);
    }
    std::unique_lock refilling(s.data.bufferLocks[1]);
    EXPECT_FALSE(leaseShownFrame(s.data)) << "the buffer is being refilled and nothing newer is published";
    // Once another index is published the lease succeeds, although buffer 1 is still locked: only
    // the shown buffer's lock counts.
    s.data.shownIndex.store(0);
    EXPECT_EQ(leaseShownFrame(s.data).get(), s.data.buffers[0]);
    refilling.unlock();
    closeAnimation(std::move(s.data.animation));
    EXPECT_FALSE(leaseShownFrame(s.data)) << "nothing to draw without an animation";
}

// Eight chunks of 40 ms: a ring of six holds less than a pass.
std::vector<ChunkPlan> eightChunks()
{
    std::vector<ChunkPlan> chunks;
    for (int k = 0; k < 8; ++k)
        chunks.push_back(chunkNumber(k, 441));
    return chunks;
}

// The chunks whose sound was sent from request from on, in order.
std::vector<int> soundChunks(const std::vector<Sent>& sent, std::size_t from = 0)
{
    std::vector<int> chunks;
    // A silent request comes out as 16, so it would stand out in a list of chunk numbers.
    for (std::size_t i = from; i < sent.size(); ++i)
        chunks.push_back(chunkOfSample(sent[i].first));
    return chunks;
}

// Waits until at least count requests have been sent, and gives those from
// request from on.
std::vector<int> soundChunksOnceSent(Session& t, std::size_t from, std::size_t count)
{
    return soundChunks(t.host.devices.sent(from + count), from);
}

TEST(PlayerSeek, ShowsTheTargetAndItsSoundComesFirst)
{
    struct Case {
        const char* name;
        bool paused;
        // Chunk numbers outside the file are brought to its nearest end: with eight chunks, 100
        // and 8 lead to 7 and -3 to 0.
        std::int32_t argument;
        int target;
    } cases[] = {
        { "playing", false, 5, 5 }, { "playing, past the end", false, 100, 7 },
        { "playing, before the start", false, -3, 0 }, { "paused", true, 5, 5 },
        { "paused, past the end", true, 8, 7 }, { "paused, the chunk on screen", true, 1, 1 },
    };
    testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session t(dir);
        t.start(eightChunks());
        ASSERT_TRUE(t.host.waitForPublications(1));
        ASSERT_TRUE(t.host.devices.completeNext());
        ASSERT_TRUE(t.host.waitForPublications(2));
        if (c.paused)
            sendPlayerCommand(t.data, { PLAYCMD_TOGGLEPAUSE, 0 });
        ASSERT_NO_FATAL_FAILURE(t.settle());
        // Taken after settle, when the refill for the completed request has been sent, so
        // everything from this index on comes from the seek or later.
        const std::size_t sentBefore = t.host.devices.sent().size();
        sendPlayerCommand(t.data, { PLAYCMD_SEEK, c.argument });
        ASSERT_TRUE(t.host.waitForPublications(3));
        ASSERT_NO_FATAL_FAILURE(t.settle());
        EXPECT_EQ(t.shownChunks(), (std::vector<int> { 0, 1, c.target })) << "the old picture stays until then";
        EXPECT_EQ(t.data.shownChunk.load(), c.target);
        if (c.paused) {
            EXPECT_EQ(t.host.devices.sent().size(), sentBefore) << "nothing queued while paused";
            // The seek has dropped what was queued before the pause, and the new sound waits until
            // playing goes on.
            EXPECT_EQ(t.host.devices.outstanding(), 0u);
            EXPECT_EQ(t.host.reports(), (std::vector<int> { 1, 0 }));
            sendPlayerCommand(t.data, { PLAYCMD_TOGGLEPAUSE, 0 });
        }
        // Six is the size of the ring, so no more are sent until one completes. For target 5 they
        // are 5, 6, 7, 0, 1 and 2.
        const std::vector<int> sound = soundChunksOnceSent(t, sentBefore, 6);
        ASSERT_EQ(sound.size(), 6u);
        for (std::size_t i = 0; i < sound.size(); ++i)
            EXPECT_EQ(sound[i], (c.target + static_cast<int>(i)) % 8) << i;
        // The sound heard first goes with the picture shown: the next
        // completion shows the chunk after the target.
        ASSERT_TRUE(t.host.devices.completeNext());
        ASSERT_TRUE(t.host.waitForPublications(4));
        EXPECT_EQ(t.shownChunks().back(), (c.target + 1) % 8);
        EXPECT_EQ(t.data.shownChunk.load(), (c.target + 1) % 8);
    }
}

TEST_F(PlayerTest, SeeksByTimeInARowAddUpBeforeTheFirstIsShown)
{
    // Reads wait for the test, so that the second command comes while the
    // first seek's target is still being read.
    s.host.gateReads = true;
    s.open(eightChunks());
    const int ring = static_cast<int>(s.data.buffers.size());
    ASSERT_TRUE(startPlayer(s.data));
    s.host.allowReads(ring);
    ASSERT_TRUE(s.host.waitForPublications(1));
    const std::size_t sentBefore = s.host.devices.sent(static_cast<std::size_t>(ring)).size();
    // 120 ms are three chunks of 40 ms.
    sendPlayerCommand(s.data, { PLAYCMD_SEEKBY, 120 });
    // The player is now inside the read of the first seek's target, so the next command cannot be
    // taken until reads are allowed.
    ASSERT_TRUE(s.host.waitForWaitingRead());
    sendPlayerCommand(s.data, { PLAYCMD_SEEKBY, 120 });
    s.host.allowReads(1000);
    ASSERT_TRUE(s.host.waitForPublications(2));
    ASSERT_NO_FATAL_FAILURE(s.settle());
    // From chunk 0 the first seek leads to 3, and the second counts from there and not from the
    // chunk on screen, giving 6. Chunk 3 is never shown, nor is its sound the first to be queued.
    EXPECT_EQ(s.shownChunks(), (std::vector<int> { 0, 6 }));
    const std::vector<int> sound = soundChunks(s.host.devices.sent(), sentBefore);
    ASSERT_FALSE(sound.empty());
    EXPECT_EQ(sound.front(), 6);
}

TEST_F(PlayerTest, StepsShowOneChunkAtATimePausedAndSilent)
{
    s.start(eightChunks());
    ASSERT_TRUE(s.host.waitForPublications(1));
    ASSERT_NO_FATAL_FAILURE(s.settle());
    const std::size_t sentBefore = s.host.devices.sent().size();
    struct Step {
        std::int16_t code;
        std::int32_t argument;
        // A step beyond either end stays where it is but still publishes the chunk again, so every
        // entry adds exactly one publication to wait for.
        int shows;
    } steps[] = {
        { PLAYCMD_STEP, 1, 1 },  { PLAYCMD_STEP, 1, 2 },  { PLAYCMD_STEP, -1, 1 }, { PLAYCMD_STEP, -1, 0 },
        { PLAYCMD_STEP, -1, 0 }, { PLAYCMD_SEEK, 7, 7 },  { PLAYCMD_STEP, 1, 7 },  { PLAYCMD_STEP, -1, 6 },
    };
    std::vector<int> shown { 0 };
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::Message() << "command " << step.code << " (" << step.argument << ")");
        sendPlayerCommand(s.data, { step.code, step.argument });
        shown.push_back(step.shows);
        ASSERT_TRUE(s.host.waitForPublications(shown.size()));
        EXPECT_EQ(s.data.shownChunk.load(), step.shows);
    }
    ASSERT_NO_FATAL_FAILURE(s.settle());
    EXPECT_EQ(s.shownChunks(), shown);
    EXPECT_EQ(s.host.reports(), (std::vector<int> { 1, 0 })) << "the first step pauses";
    EXPECT_EQ(s.host.devices.sent().size(), sentBefore) << "a step plays no sound";
    EXPECT_EQ(s.host.devices.outstanding(), 0u);
    // Going on plays from the chunk stepped to.
    sendPlayerCommand(s.data, { PLAYCMD_TOGGLEPAUSE, 0 });
    std::vector<int> sound = soundChunksOnceSent(s, sentBefore, 3);
    // The rest of the ring may already have been sent; three are enough to see the order and the
    // wrap from 7 to 0.
    sound.resize(3);
    EXPECT_EQ(sound, (std::vector<int> { 6, 7, 0 }));
}

// Completes requests until count publications have come; false when the
// player stops asking for more first.
bool playUntilPublications(Session& t, std::size_t count)
{
    while (t.host.publications().size() < count) {
        if (!t.host.devices.completeNext())
            return false;
        // Lets the player act on the completion before the publications are counted again.
        // Otherwise the loop could complete more requests than the test wants to account for.
        t.settle();
    }
    return true;
}

TEST(PlayerLoop, WithoutLoopThePassEndsOnItsLastChunk)
{
    struct Case {
        const char* name;
        std::size_t chunks;
        TestHost::Audio audio;
    } cases[] = {
        { "fewer chunks than buffers", 3, TestHost::Audio::MANUAL },
        { "more chunks than buffers", 8, TestHost::Audio::MANUAL },
        { "on the timer", 8, TestHost::Audio::NONE },
    };
    testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session t(dir);
        t.host.audio = c.audio;
        t.data.loop = false;
        std::vector<ChunkPlan> chunks;
        std::vector<int> pass;
        for (std::size_t k = 0; k < c.chunks; ++k) {
            chunks.push_back(chunkNumber(static_cast<int>(k), 441));
            pass.push_back(static_cast<int>(k));
        }
        t.start(chunks);
        ASSERT_TRUE(t.host.waitForPublications(1));
        // Reached after one completion fewer than there are chunks, since the first frame needs
        // none. The request that times the last chunk is still outstanding.
        ASSERT_TRUE(playUntilPublications(t, c.chunks));
        ASSERT_TRUE(t.host.devices.completeNext()) << "the last chunk is paced like any other";
        ASSERT_TRUE(t.host.waitForReports(2));
        ASSERT_NO_FATAL_FAILURE(t.settle());
        EXPECT_EQ(t.shownChunks(), pass) << "the last frame stays on screen";
        EXPECT_EQ(t.data.shownChunk.load(), static_cast<int>(c.chunks) - 1);
        EXPECT_EQ(t.host.reports(), (std::vector<int> { 1, 0 }));
        EXPECT_EQ(t.host.passesEnded, 1);
        EXPECT_EQ(t.host.devices.outstanding(), 0u) << "nothing of another pass is queued";
        const std::vector<std::string> events = t.host.log.events();
        // One read for each chunk: the player does not read ahead into a pass that will not be
        // played.
        EXPECT_EQ(static_cast<std::size_t>(std::count(events.begin(), events.end(), "read")), c.chunks);
        // The pause is reported before the end of the pass, and nothing happens after the two.
        EXPECT_EQ(eventsFrom(events, "report 0"), (std::vector<std::string> { "report 0", "end of pass" }));

        // Continuing after the end plays the pass again from its start.
        sendPlayerCommand(t.data, { PLAYCMD_TOGGLEPAUSE, 0 });
        ASSERT_TRUE(t.host.waitForPublications(c.chunks + 1));
        EXPECT_EQ(t.shownChunks().back(), 0);
        ASSERT_TRUE(playUntilPublications(t, 2 * c.chunks));
        ASSERT_TRUE(t.host.devices.completeNext());
        ASSERT_TRUE(t.host.waitForReports(4));
        ASSERT_NO_FATAL_FAILURE(t.settle());
        // The second pass ends like the first, so loop stays off when playing goes on.
        EXPECT_EQ(t.host.reports(), (std::vector<int> { 1, 0, 1, 0 }));
        EXPECT_EQ(t.host.passesEnded, 2);
    }
}

TEST(PlayerLoop, TurnedOffItDropsWhatTheRingHoldsOfTheNextPass)
{
    struct Case {
        const char* name;
        std::vector<PlayerCommand> commands;
        // Switching loop off leaves three of the six requests. Switching it on again queues the
        // dropped three anew, so nine have been sent in all and six are outstanding.
        std::size_t outstanding;
        std::vector<int> sound; // of every request sent, once the commands are carried out
        std::vector<int> shown; // after six completions, or as many as there are
        int passesEnded;
    } cases[] = {
        { "off", { { PLAYCMD_LOOP, 0 } }, 3, { 0, 1, 2, 0, 1, 2 }, { 0, 1, 2 }, 1 },
        { "off and on again", { { PLAYCMD_LOOP, 0 }, { PLAYCMD_LOOP, 1 } }, 6, { 0, 1, 2, 0, 1, 2, 0, 1, 2 },
          { 0, 1, 2, 0, 1, 2, 0 }, 0 },
    };
    testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session t(dir);
        // Three chunks in a ring of six: two passes are queued at the start.
        t.start({ chunkNumber(0, 441), chunkNumber(1, 441), chunkNumber(2, 441) });
        const std::size_t ring = t.data.buffers.size();
        ASSERT_EQ(t.host.devices.sent(ring).size(), ring);
        ASSERT_TRUE(t.host.waitForPublications(1));
        for (const PlayerCommand& command : c.commands)
            sendPlayerCommand(t.data, command);
        ASSERT_NO_FATAL_FAILURE(t.settle());
        EXPECT_EQ(t.host.devices.outstanding(), c.outstanding);
        EXPECT_EQ(soundChunks(t.host.devices.sent()), c.sound);
        // Stops early when the queue runs out, as it does after three completions with loop off;
        // completeNext would otherwise wait in vain and fail.
        for (int i = 0; i < 6 && t.host.devices.outstanding() > 0; ++i) {
            ASSERT_TRUE(t.host.devices.completeNext());
            ASSERT_NO_FATAL_FAILURE(t.settle());
        }
        EXPECT_EQ(t.shownChunks(), c.shown);
        EXPECT_EQ(t.host.passesEnded, c.passesEnded);
    }
}

TEST_F(PlayerTest, TheGainGoesToTheAudioDeviceAtOpeningAndByCommand)
{
    s.data.gain = 0x8000;
    s.start({ chunkNumber(0, 441), chunkNumber(1, 441) });
    ASSERT_TRUE(s.host.waitForPublications(1));
    sendPlayerCommand(s.data, { PLAYCMD_VOLUME, 0 });
    sendPlayerCommand(s.data, { PLAYCMD_VOLUME, 0x20000 });
    ASSERT_NO_FATAL_FAILURE(s.settle());
    std::vector<std::string> gains;
    for (const std::string& event : s.host.log.events())
        if (event.starts_with("gain "))
            gains.push_back(event);
    // 0x8000 is 32768, set at opening before any command. The last command asks for 0x20000, or
    // 131072, and is limited to 65536.
    EXPECT_EQ(gains, (std::vector<std::string> { "gain 32768", "gain 0", "gain 65536" }));
    EXPECT_EQ(s.host.reports(), std::vector<int> { 1 });
}

} // namespace
} // namespace zoetra
