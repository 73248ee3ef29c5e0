// Stress of the player and the window: long runs of loads, disposals at bad
// moments, files that change under the player and audio outputs that fail.
// Counts are bounded and fixed, the same in the sanitizer builds.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "anim/frame_reader.h"
#include "gui/main_window.h"
#include "gui/screen_saver.h"
#include "gui/video_area.h"
#include "platform/audio/audio_device.h"
#include "tests/gui_test_support.h"
#include "tests/support/cdxl_writer.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "texts/description.h"

namespace zoetra {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::ChunkPlan;
using testing::runEventsUntil;

// The names of this process's threads but Qt's D-Bus thread, which the first
// main window starts for the life of the process.
std::vector<std::string> threadNames()
{
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "QDBusConnection")
            names.push_back(name);
    }
    return names;
}

int threadsNow()
{
    return static_cast<int>(threadNames().size());
}

std::string joined(const std::vector<std::string>& names)
{
    std::string all;
    for (const std::string& name : names)
        all += (all.empty() ? "" : ", ") + name;
    return all;
}

// Threads of this process, once that count is expected (or after two seconds).
int threadCount(int expected)
{
    const auto until = Clock::now() + 2s;
    int threads = threadsNow();
    while (threads != expected && Clock::now() < until) {
        std::this_thread::sleep_for(5ms);
        threads = threadsNow();
    }
    return threads;
}

// Chunk k: a 4 x 2 picture of one colour, with audioBytes of sound.
ChunkPlan chunkNumber(int k, std::size_t audioBytes)
{
    const std::uint16_t word = static_cast<std::uint16_t>((k % 15 + 1) * 0x111);
    ChunkPlan chunk = testing::paletteChunk(4, 2, 1, { 0, word }, std::vector<std::uint8_t>(8, 1));
    chunk.audio.assign(audioBytes, static_cast<std::int8_t>(k));
    return chunk;
}

std::vector<std::uint8_t> fileOf(int chunks, std::size_t audioBytes)
{
    std::vector<ChunkPlan> plans;
    for (int k = 0; k < chunks; ++k)
        plans.push_back(chunkNumber(k, audioBytes));
    return testing::serializeFile(plans);
}

// Whether the published buffer changes count times within five seconds,
// while events are handled.
bool playsOn(VideoArea& area, int count = 4)
{
    int changes = 0;
    std::int32_t last = area.data().shownIndex.load();
    return runEventsUntil([&] {
        const std::int32_t now = area.data().shownIndex.load();
        changes += now != last;
        last = now;
        return changes >= count;
    });
}

// Whether a call queued to the GUI thread from another thread runs within a
// second while this, the GUI thread, handles events.
bool answersQueuedCall(QObject& context)
{
    // Shared, for a call that runs only after this has given up.
    const auto ran = std::make_shared<std::atomic<bool>>(false);
    std::thread caller([&] { QMetaObject::invokeMethod(&context, [ran] { *ran = true; }, Qt::QueuedConnection); });
    caller.join();
    QElapsedTimer clock;
    clock.start();
    return runEventsUntil([&] { return ran->load() || clock.elapsed() > 1000; }) && ran->load();
}

class StressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ThreadSanitizer starts a thread of its own along with the first
        // one the process makes: it is there before the count, and the
        // joined thread that made it has left the list.
        pid_t first = 0;
        std::thread([&first] { first = gettid(); }).join();
        const std::string listed = "/proc/self/task/" + std::to_string(first);
        const auto until = Clock::now() + 2s;
        while (std::filesystem::exists(listed) && Clock::now() < until)
            std::this_thread::sleep_for(1ms);
        baseThreads = threadsNow();
        makeArea();
    }
    void TearDown() override
    {
        area.reset();
        EXPECT_EQ(testing::playerThreads(0), 0);
        EXPECT_EQ(threadCount(baseThreads), baseThreads)
            << "every thread of the players ended: " << joined(threadNames());
    }

    void makeArea()
    {
        area = std::make_unique<VideoArea>(nullptr, &infoText, &screenSaver, errors);
        area->resize(60, 40);
        area->show();
    }

    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        const std::string path = dir.file(name);
        EXPECT_TRUE(testing::writeBytes(path, bytes));
        return path;
    }

    bool playerRuns()
    {
        std::lock_guard lock(area->data().runningTaskLock);
        return area->data().runningTask != nullptr;
    }

    testing::TempDir dir;
    QLabel infoText;
    testing::CountingScreenSaver screenSaver;
    std::ostringstream errors;
    std::unique_ptr<VideoArea> area;
    int baseThreads = 0;
};

TEST_F(StressTest, LoadsInARowAlternatingGoodAndDamagedFilesWithRandomCommands)
{
    const std::vector<std::uint8_t> withSound = fileOf(3, 441);
    ChunkPlan liar = chunkNumber(1, 441);
    liar.chunkSize = 0xFFFFFFF0;
    ChunkPlan tooManyPlanes = chunkNumber(1, 0);
    tooManyPlanes.headerPlaneCount = 31;
    const std::vector<std::string> good = {
        write("silent.cdxl", fileOf(3, 0)),
        write("sound.cdxl", withSound),
    };
    // Files that do not open, and files that open but fail on a later chunk.
    const std::vector<std::string> damaged = {
        write("empty.cdxl", {}),
        write("text.cdxl", { 'C', 'D', 'X', 'L', '\n' }),
        write("truncated.cdxl", std::vector<std::uint8_t>(withSound.begin(), withSound.end() - 300)),
        write("liar.cdxl", testing::serializeFile({ chunkNumber(0, 441), liar, chunkNumber(2, 441) })),
        write("planes.cdxl", testing::serializeFile({ chunkNumber(0, 0), tooManyPlanes })),
        dir.file("missing.cdxl"),
    };

    std::mt19937 random(20261220);
    std::uniform_int_distribution<int> action(0, 5);
    std::uniform_int_distribution<int> commandCount(0, 2);
    const int loads = 1000;
    std::string lastGood;
    for (int i = 0; i < loads; ++i) {
        const bool isGood = i % 2 == 1;
        const std::string& path = isGood ? good[static_cast<std::size_t>(i / 2) % good.size()]
                                         : damaged[static_cast<std::size_t>(i / 2) % damaged.size()];
        if (isGood)
            lastGood = path;
        area->dispatch({ MM_VideoArea_Load, 0, path });
        for (int commands = commandCount(random); commands > 0; --commands) {
            switch (action(random)) {
            case 0:
            case 1:
                area->dispatch({ MM_VideoArea_Command, PLAYCMD_TOGGLEPAUSE });
                break;
            case 2:
                area->dispatch({ MM_VideoArea_Command, PLAYCMD_RESTART });
                break;
            default:
                QCoreApplication::processEvents();
                break;
            }
        }
        if (action(random) == 0)
            QCoreApplication::processEvents();
        // Some damaged files open, and play what they can.
        const int players = area->data().animation ? 1 : 0;
        ASSERT_EQ(testing::playerThreads(players), players) << "load " << i;
    }

    // The last file, good, plays: a restart undoes any pause left over.
    area->dispatch({ MM_VideoArea_Command, PLAYCMD_RESTART });
    ASSERT_TRUE(playerRuns());
    const std::unique_ptr<Animation> last = openAnimation(lastGood);
    ASSERT_TRUE(last);
    EXPECT_EQ(infoText.text().toStdString(), describeAnimation(*last, nullptr));
    EXPECT_TRUE(playsOn(*area));
    EXPECT_TRUE(runEventsUntil([&] { return area->data().playing == 1; }));
    EXPECT_EQ(testing::playerThreads(1), 1);
    EXPECT_EQ(screenSaver.inhibits - screenSaver.releases, 1);
}

// Disposal at a bad moment, of the area alone and of the whole window.
TEST_F(StressTest, DisposingTheWindowWhilePlayingPausedOrJustLoaded)
{
    const std::string silent = write("silent.cdxl", fileOf(3, 0));
    const std::string sound = write("sound.cdxl", fileOf(3, 441));
    struct Case {
        const char* name;
        bool wholeWindow;
        bool pause;
        bool waitForPlay; // false: disposed right after the load, reports still queued
    };
    const Case cases[] = {
        { "area playing", false, false, true },     { "area paused", false, true, true },
        { "area just loaded", false, false, false }, { "window playing", true, false, true },
        { "window paused", true, true, true },       { "window just loaded", true, false, false },
    };
    for (const Case& c : cases) {
        for (const std::string& path : { silent, sound }) {
            SCOPED_TRACE(std::string(c.name) + " " + path);
            std::unique_ptr<MainWindow> window;
            VideoArea* target = nullptr;
            if (c.wholeWindow) {
                window = std::make_unique<MainWindow>(nullptr, errors);
                window->show();
                target = window->videoArea();
            } else {
                makeArea();
                target = area.get();
            }
            target->dispatch({ MM_VideoArea_Load, 0, path });
            if (c.waitForPlay) {
                ASSERT_TRUE(playsOn(*target, 2));
            }
            if (c.pause) {
                target->dispatch({ MM_VideoArea_Command, PLAYCMD_TOGGLEPAUSE });
                ASSERT_TRUE(runEventsUntil([&] { return target->data().playing == 0; }));
            }
            window.reset();
            area.reset();
            // Reports the player queued for the area go with it.
            QCoreApplication::processEvents();
            EXPECT_EQ(testing::playerThreads(0), 0);
        }
    }
}

// Writes bytes over path in place: the player's open file sees them.
void overwriteInPlace(const std::string& path, const std::vector<std::uint8_t>& bytes, std::streamoff at = 0)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(at);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(StressTest, FileChangedWhilePlayingPlaysOnAndTheWindowKeepsAnswering)
{
    const int CHUNKS = 6;
    ChunkPlan large = testing::paletteChunk(16, 16, 4, std::vector<std::uint16_t>(16, 0xF0F),
                                            std::vector<std::uint8_t>(256, 5));
    large.audio.assign(441, 1);
    std::vector<std::uint8_t> garbage(4000);
    std::mt19937 random(5);
    for (std::uint8_t& byte : garbage)
        byte = static_cast<std::uint8_t>(random());
    struct Case {
        const char* name;
        std::function<void(const std::string& path, std::size_t size)> change;
    };
    const Case cases[] = {
        { "truncated to nothing", [](const std::string& p, std::size_t) { std::filesystem::resize_file(p, 0); } },
        { "truncated into a header",
          [](const std::string& p, std::size_t size) { std::filesystem::resize_file(p, size / CHUNKS * 2 + 10); } },
        { "truncated into a picture",
          [](const std::string& p, std::size_t size) { std::filesystem::resize_file(p, size - 20); } },
        { "grown by chunks",
          [](const std::string& p, std::size_t) {
              const std::vector<std::uint8_t> more = fileOf(4, 441);
              std::ofstream(p, std::ios::binary | std::ios::app)
                  .write(reinterpret_cast<const char*>(more.data()), static_cast<std::streamsize>(more.size()));
          } },
        { "overwritten by larger chunks",
          [&](const std::string& p, std::size_t) {
              testing::writeBytes(p, testing::serializeFile({ large, large, large }));
          } },
        { "overwritten by garbage", [&](const std::string& p, std::size_t) { overwriteInPlace(p, garbage); } },
        { "headers overwritten",
          [&](const std::string& p, std::size_t size) {
              for (std::size_t at = 0; at < size; at += size / CHUNKS)
                  overwriteInPlace(p, std::vector<std::uint8_t>(garbage.begin(), garbage.begin() + 20),
                                   static_cast<std::streamoff>(at));
          } },
    };
    for (const Case& c : cases) {
        for (const std::size_t audioBytes : { std::size_t { 0 }, std::size_t { 441 } }) {
            SCOPED_TRACE(std::string(c.name) + (audioBytes ? " with sound" : " silent"));
            const std::vector<std::uint8_t> bytes = fileOf(CHUNKS, audioBytes);
            const std::string path = write("changing.cdxl", bytes);
            area->dispatch({ MM_VideoArea_Load, 0, path });
            ASSERT_TRUE(playsOn(*area, 2));
            c.change(path, bytes.size());
            EXPECT_TRUE(playsOn(*area, 2 * CHUNKS)) << "goes on or starts over";
            EXPECT_TRUE(answersQueuedCall(*area));
            EXPECT_TRUE(playerRuns());
            area->dispatch({ MM_VideoArea_Load, 0, path });
            EXPECT_TRUE(answersQueuedCall(*area));
        }
    }
}

// The player's host over a bare VideoAreaData, with the real timer and SDL
// output: it keeps the output it opened, and the times of the publications.
class AudioHost final : public PlayerHost {
public:
    void requestRedraw() override
    {
        std::lock_guard lock(mutex_);
        published_.push_back(Clock::now());
        changed_.notify_all();
    }
    void pushSetPlaying(int) override {}
    std::unique_ptr<Device> openAudio(std::uint32_t sampleRate, std::size_t maxRequests) override
    {
        std::unique_ptr<AudioDevice> device = AudioDevice::open(sampleRate, maxRequests);
        output = device.get();
        opened = true;
        return device;
    }

    // The times of count publications from now on, or fewer after a while.
    std::vector<Clock::time_point> next(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        const std::size_t from = published_.size();
        changed_.wait_for(lock, 10s, [&] { return published_.size() >= from + count; });
        return { published_.begin() + static_cast<std::ptrdiff_t>(from), published_.end() };
    }

    std::atomic<AudioDevice*> output { nullptr };
    std::atomic<bool> opened { false };

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Clock::time_point> published_;
};

// The mean time between publications, in milliseconds.
double meanIntervalMs(const std::vector<Clock::time_point>& times)
{
    if (times.size() < 2)
        return 0;
    return std::chrono::duration<double, std::milli>(times.back() - times.front()).count()
        / static_cast<double>(times.size() - 1);
}

class StressAudio : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 441 samples: 40 ms a chunk by the audio.
        ASSERT_TRUE(testing::writeBytes(path, fileOf(4, 441)));
        ASSERT_TRUE(attachAnimation(data, openAnimation(path)));
        data.host = &host;
    }
    void TearDown() override
    {
        stopPlayer(data);
    }

    static constexpr int FRAMES = 25;
    static constexpr double CHUNK_MS = 441 * 1000.0 / SAMPLE_RATE;
    // Dummy output runs a little fast. The slow side allows a loaded
    // machine: a stall shows as missing publications, a fall back to the
    // frame timer as too fast a pace.
    static constexpr double FAST = 0.95;
    static constexpr double SLOW = 2.0;

    testing::TempDir dir;
    std::string path = dir.file("sound.cdxl");
    // Set by each test; put back once the player has stopped.
    std::optional<testing::ScopedEnv> driver;
    AudioHost host;
    VideoAreaData data;
};

TEST_F(StressAudio, WithoutAnOutputFromTheStartTheTimerPacesEveryChunkByItsSound)
{
    driver.emplace("SDL_AUDIODRIVER", "no-such-driver");
    ASSERT_TRUE(startPlayer(data));
    host.next(2);
    const std::vector<Clock::time_point> times = host.next(FRAMES);
    ASSERT_EQ(times.size(), static_cast<std::size_t>(FRAMES));
    EXPECT_TRUE(host.opened);
    EXPECT_EQ(host.output.load(), nullptr);
    EXPECT_GE(meanIntervalMs(times), CHUNK_MS * FAST);
    EXPECT_LE(meanIntervalMs(times), CHUNK_MS * SLOW);
}

TEST_F(StressAudio, OutputLostInTheMiddlePlaysOnAtTheAudioPace)
{
    driver.emplace("SDL_AUDIODRIVER", "dummy");
    ASSERT_TRUE(startPlayer(data));
    host.next(2);
    const std::vector<Clock::time_point> before = host.next(FRAMES);
    ASSERT_EQ(before.size(), static_cast<std::size_t>(FRAMES));
    AudioDevice* output = host.output.load();
    ASSERT_NE(output, nullptr);
    EXPECT_FALSE(output->onSilentClock());
    EXPECT_GE(meanIntervalMs(before), CHUNK_MS * FAST);
    EXPECT_LE(meanIntervalMs(before), CHUNK_MS * SLOW);

    output->reportOutputLost();
    host.next(2);
    const std::vector<Clock::time_point> after = host.next(FRAMES);
    ASSERT_EQ(after.size(), static_cast<std::size_t>(FRAMES));
    EXPECT_TRUE(output->onSilentClock());
    EXPECT_GE(meanIntervalMs(after), CHUNK_MS * FAST);
    EXPECT_LE(meanIntervalMs(after), CHUNK_MS * SLOW);
}

// Under LeakSanitizer (the address-sanitizer build) whatever one of these
// left behind is reported when the process ends.
TEST_F(StressTest, LoadsAndDisposalsLeaveNothingBehind)
{
    const std::vector<std::string> files = {
        write("silent.cdxl", fileOf(3, 0)),
        write("sound.cdxl", fileOf(3, 441)),
    };
    const int rounds = 200;
    for (int i = 0; i < rounds; ++i) {
        makeArea();
        area->dispatch({ MM_VideoArea_Load, 0, files[static_cast<std::size_t>(i) % files.size()] });
        ASSERT_TRUE(playsOn(*area, 1)) << "round " << i;
        area.reset();
    }
    EXPECT_EQ(threadCount(baseThreads), baseThreads) << joined(threadNames());
}

} // namespace
} // namespace zoetra
