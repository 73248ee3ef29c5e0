// The playback engine at real pace through SDL's dummy and disk drivers: how
// far a published frame lies from the moment its audio is heard, whether the
// audio ever runs dry over a long run, and the player thread's CPU time. One
// line a figure; exit status 1 when a goal is missed, 2 on a usage error.
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_files.h"
#include "decode/colour.h"
#include "platform/audio/audio_device.h"
#include "platform/cores.h"
#include "player/player.h"
#include "tests/support/audio_stream.h"
#include "tests/support/cdxl_writer.h"
#include "tests/support/temp_dir.h"

namespace zoetra::bench {
namespace {

// The file played: 250 chunks of 320 x 256 8-plane pictures, each different,
// with mono audio at 11025 Hz in every chunk; how many sound bytes a chunk
// holds sets the chunk rate.
constexpr int ENGINE_CHUNKS = 250;
constexpr int ENGINE_WIDTH = 320;
constexpr int ENGINE_HEIGHT = 256;
constexpr int ENGINE_PLANES = 8;

// Palette pictures are what the CPU goal is stated for; HAM8 takes the
// player's other decoder.
struct PictureKind {
    const char* name;
    std::uint8_t info;
    std::size_t paletteEntries;
};

constexpr std::array<PictureKind, 2> ENGINE_PICTURES { {
    { "palette8", ENC_PALETTE, std::size_t { 1 } << ENGINE_PLANES },
    { "ham8", ENC_HAM, 64 },
} };

// Whole bytes a chunk, so the faster rates come out slightly above their
// names.
struct ChunkRate {
    const char* name;
    std::size_t soundBytes;
};

constexpr std::array<ChunkRate, 4> ENGINE_CHUNK_RATES { {
    { "12.5", 882 },
    { "25", 441 },
    { "50", 220 },
    { "100", 110 },
} };

constexpr double GOAL_AV_MEDIAN_MS = 2.0;
constexpr double GOAL_CPU_PERCENT = 1.0;

struct Options {
    std::size_t avChunks = 500;
    double continuitySeconds = 600;
    double cpuSeconds = 60;
    std::string only; // empty: every measurement
    bool load = false;
    const ChunkRate* rate = &ENGINE_CHUNK_RATES[1]; // 25 a second
    const PictureKind* picture = &ENGINE_PICTURES[0];
};

// What every measurement plays, and one pass of its audio as the output
// carries it.
struct EngineFile {
    std::string path;
    std::vector<std::int8_t> stream;
    std::size_t soundBytes = 0;
    double chunkMs = 0;
    // The CPU goal holds for the default pictures and rate only.
    bool cpuGoalApplies = false;
};

// Writes the file. Every sample is non-zero, so that the output's silence
// stands apart from the sound.
bool writeEngineFile(EngineFile& engine, const PictureKind& picture)
{
    std::mt19937 generator(ENGINE_CHUNKS);
    std::ofstream file(engine.path, std::ios::binary | std::ios::trunc);
    std::uint32_t previousSize = 0;
    for (int index = 0; index < ENGINE_CHUNKS && file; ++index) {
        testing::ChunkPlan chunk;
        chunk.info = picture.info;
        chunk.frameNumber = static_cast<std::uint32_t>(index + 1);
        chunk.width = ENGINE_WIDTH;
        chunk.height = ENGINE_HEIGHT;
        chunk.planeCount = ENGINE_PLANES;
        for (std::size_t entry = 0; entry < picture.paletteEntries; ++entry)
            chunk.palette.push_back(static_cast<std::uint16_t>(generator() & 0x0FFF));
        chunk.planes = randomBytes(generator, std::size_t { ENGINE_WIDTH / 8 } * ENGINE_HEIGHT * ENGINE_PLANES);
        for (std::uint8_t byte : randomBytes(generator, engine.soundBytes))
            chunk.audio.push_back(static_cast<std::int8_t>(byte == 0 ? 1 : byte));
        const std::vector<std::int8_t> played = testing::playedStream({ chunk });
        engine.stream.insert(engine.stream.end(), played.begin(), played.end());
        const std::vector<std::uint8_t> bytes = testing::serializeChunk(chunk, previousSize);
        previousSize = static_cast<std::uint32_t>(bytes.size());
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    file.close();
    return !file.fail();
}

// One request handed to the audio output.
struct Send {
    const AudioRequest* request = nullptr;
    std::int64_t atNs = 0;
    std::int64_t heardStartNs = 0; // 0 while unknown
    const std::int8_t* data = nullptr;
    std::uint32_t frames = 0;
};

// The real output behind a device that notes every request on its way in.
// A request is sent again only after the player has taken its completion, so
// the time its first sample was heard is final by then.
class RecordingAudio final : public Device {
public:
    RecordingAudio(std::unique_ptr<AudioDevice> output, std::vector<Send>& sends) : output_(std::move(output)), sends_(sends) {}

    void beginIO(IoRequest& request) override
    {
        auto& audio = static_cast<AudioRequest&>(request);
        // The lead-in before the first chunk carries no frame's sound.
        if (audio.length == 0) {
            output_->beginIO(request);
            return;
        }
        // With at most a ring's worth of requests out, its previous send is
        // among the last PLAYER_MAX_BUFFERS.
        for (std::size_t back = 1; back <= PLAYER_MAX_BUFFERS && back <= sends_.size(); ++back) {
            Send& earlier = sends_[sends_.size() - back];
            if (earlier.request == &audio) {
                earlier.heardStartNs = audio.heardStartNs.load(std::memory_order_relaxed);
                break;
            }
        }
        const std::uint32_t frames = audio.type == AHIST_S8S ? audio.length / 2 : audio.length;
        sends_.push_back(Send { &audio, steadyNowNs(), 0, audio.data, frames });
        output_->beginIO(request);
    }
    void abortIO(IoRequest& request) override { output_->abortIO(request); }
    void pause() override { output_->pause(); }
    void resume() override { output_->resume(); }
    void setGain(std::int32_t gain) override { output_->setGain(gain); }

private:
    std::unique_ptr<AudioDevice> output_;
    std::vector<Send>& sends_;
};

struct Publication {
    std::int64_t atNs = 0;
    int index = 0;
};

// Notes every publication and every audio request. The player thread writes
// the logs; the bench reads them once the player has been stopped (and
// joined), and only counts publications meanwhile.
class BenchHost : public PlayerHost {
public:
    BenchHost(VideoAreaData& data, std::size_t expectedFrames) : data_(data)
    {
        // No reallocation on the player thread while it is measured.
        publications_.reserve(expectedFrames);
        sends_.reserve(expectedFrames + PLAYER_MAX_BUFFERS);
    }

    void requestRedraw() override
    {
        publications_.push_back(Publication { steadyNowNs(), data_.shownIndex.load(std::memory_order_acquire) });
        published_.fetch_add(1, std::memory_order_release);
    }
    void pushSetPlaying(int) override {}
    std::unique_ptr<Device> openAudio(std::uint32_t sampleRate, std::size_t maxRequests) override
    {
        std::unique_ptr<AudioDevice> output = AudioDevice::open(sampleRate, maxRequests, &why_);
        if (!output)
            return nullptr;
        bufferFrames_ = output->bufferFrames();
        return std::make_unique<RecordingAudio>(std::move(output), sends_);
    }

    [[nodiscard]] std::size_t published() const { return published_.load(std::memory_order_acquire); }
    // After the stop.
    [[nodiscard]] const std::vector<Publication>& publications() const { return publications_; }
    [[nodiscard]] const std::vector<Send>& sends() const { return sends_; }
    [[nodiscard]] bool audioOpened() const { return bufferFrames_ != 0; }
    [[nodiscard]] const std::string& why() const { return why_; }
    [[nodiscard]] std::uint32_t bufferFrames() const { return bufferFrames_; }

private:
    VideoAreaData& data_;
    std::atomic<std::size_t> published_ { 0 };
    std::vector<Publication> publications_;
    std::vector<Send> sends_;
    std::string why_;
    std::uint32_t bufferFrames_ = 0;
};

// One run of the player on the bench file through the SDL driver named.
class Run {
public:
    Run(const std::string& path, const char* driver, std::size_t expectedFrames) : host_(data_, expectedFrames)
    {
        setenv("SDL_AUDIODRIVER", driver, 1);
        data_.host = &host_;
        if (!attachAnimation(data_, openAnimation(path)))
            return;
        for (const FrameBuffer* buffer : data_.buffers)
            audioOf_.push_back(buffer->audioData);
        started_ = startPlayer(data_);
    }
    ~Run() { stop(); }

    [[nodiscard]] bool started() const { return started_; }
    [[nodiscard]] VideoAreaData& data() { return data_; }
    [[nodiscard]] const BenchHost& host() const { return host_; }
    [[nodiscard]] const std::int8_t* audioOf(int index) const { return audioOf_[static_cast<std::size_t>(index)]; }
    // Kept past the stop, which frees the ring.
    [[nodiscard]] std::size_t ringSize() const { return audioOf_.size(); }

    // Waits until count frames have been published; false after timeout.
    bool waitForFrames(std::size_t count, double timeoutSeconds)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
        while (host_.published() < count) {
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    void stop()
    {
        if (data_.animation)
            stopPlayer(data_);
    }

private:
    VideoAreaData data_;
    BenchHost host_;
    std::vector<const std::int8_t*> audioOf_;
    bool started_ = false;
};

double nsToMs(std::int64_t ns)
{
    return static_cast<double>(ns) / 1e6;
}

std::size_t framesFor(const EngineFile& engine, double seconds)
{
    return static_cast<std::size_t>(seconds * 1000.0 / engine.chunkMs * 1.2) + 64;
}

bool reportStartFailure(const char* what, Run& run)
{
    if (!run.started()) {
        std::fprintf(stderr, "engine_bench: %s: the player did not start\n", what);
        return true;
    }
    return false;
}

bool reportAudioFailure(const char* what, const Run& run)
{
    if (!run.host().audioOpened()) {
        std::fprintf(stderr, "engine_bench: %s: the audio output did not open: %s\n", what, run.host().why().c_str());
        return true;
    }
    return false;
}

// A/V: each publication against the moment the first sample of the request
// carrying that frame's audio is heard, as the audio layer reckons it. With
// audio in every chunk the n-th request sent carries the n-th frame shown.
bool measureAv(const EngineFile& engine, std::size_t chunks)
{
    Run run(engine.path, "dummy", chunks + PLAYER_MAX_BUFFERS + 16);
    if (reportStartFailure("A/V", run))
        return false;
    // The last N requests are still out at the stop, their times unknown.
    const double timeoutSeconds = 10 + 2 * static_cast<double>(chunks) * engine.chunkMs / 1000;
    const bool played = run.waitForFrames(chunks + run.ringSize(), timeoutSeconds);
    run.stop();
    if (reportAudioFailure("A/V", run))
        return false;
    const std::vector<Publication>& publications = run.host().publications();
    const std::vector<Send>& sends = run.host().sends();
    if (!played || publications.size() < chunks || sends.size() < chunks) {
        std::fprintf(stderr, "engine_bench: A/V: only %zu frames published\n", publications.size());
        return false;
    }
    std::vector<std::int64_t> offsets;
    for (std::size_t n = 0; n < chunks; ++n) {
        if (sends[n].data != run.audioOf(publications[n].index) || sends[n].heardStartNs == 0) {
            std::fprintf(stderr, "engine_bench: A/V: frame %zu and request %zu do not belong together\n", n, n);
            return false;
        }
        offsets.push_back(publications[n].atNs - sends[n].heardStartNs);
    }
    std::vector<std::int64_t> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    const std::int64_t median = sorted[sorted.size() / 2];
    const auto magnitude = [](std::int64_t a, std::int64_t b) { return std::abs(a) < std::abs(b); };
    const std::int64_t worst = *std::max_element(offsets.begin(), offsets.end(), magnitude);
    const std::int64_t worstAfterFirst =
        chunks > 1 ? *std::max_element(offsets.begin() + 1, offsets.end(), magnitude) : worst;
    // The first frame waits for the lead-in; every later one for a completion.
    std::printf("A/V: %zu chunks, publication minus its first sample heard: median %.3f ms, worst %.3f ms "
                "(the first frame %.3f ms, worst after it %.3f ms; SDL buffer %.1f ms)\n",
                chunks, nsToMs(median), nsToMs(worst), nsToMs(offsets.front()), nsToMs(worstAfterFirst),
                1000.0 * run.host().bufferFrames() / SAMPLE_RATE);
    const bool met = std::abs(nsToMs(median)) < GOAL_AV_MEDIAN_MS && std::abs(nsToMs(worst)) < engine.chunkMs;
    std::printf("     goal: median under %.0f ms, worst under one chunk (%.1f ms): %s\n", GOAL_AV_MEDIAN_MS,
                engine.chunkMs, met ? "met" : "MISSED");
    return met;
}

// Continuity: the disk driver writes what the output plays, at real pace;
// every chunk heard to its end must be there, in order, with no silence
// between two chunks. The requests' times show how close it came: how long
// before a request's last sample was heard its successor was handed over.
bool measureContinuity(const EngineFile& engine, double seconds)
{
    testing::TempDir dir;
    const std::string capture = dir.file("continuity.raw");
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    unsetenv("SDL_DISKAUDIODELAY");
    Run run(engine.path, "disk", framesFor(engine, seconds));
    if (reportStartFailure("continuity", run))
        return false;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    run.stop();
    if (reportAudioFailure("continuity", run))
        return false;
    const std::size_t published = run.host().publications().size();
    if (published < 2) {
        std::fprintf(stderr, "engine_bench: continuity: only %zu frames published\n", published);
        return false;
    }

    std::ifstream file(capture, std::ios::binary);
    const std::vector<std::int8_t> captured((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Every frame published but the last was heard to its end before it.
    const std::size_t heard = (published - 1) * engine.soundBytes;
    const testing::CaptureScan scan = testing::scanCapture(captured, engine.stream, heard);

    // How long before a request's last sample was heard its successor was
    // handed over. The callback that plays that last sample starts one SDL
    // buffer and up to one more before it is heard: the successor was in time
    // for certain with a lead above two buffers, late for certain below one.
    const std::vector<Send>& sends = run.host().sends();
    const auto leadOf = [&](std::size_t n) -> std::optional<std::int64_t> {
        if (n == 0 || n >= sends.size() || sends[n - 1].heardStartNs == 0)
            return std::nullopt;
        const Send& before = sends[n - 1];
        const std::int64_t endHeardNs =
            before.heardStartNs + static_cast<std::int64_t>(before.frames) * 1'000'000'000 / SAMPLE_RATE;
        return endHeardNs - sends[n].atNs;
    };
    // The ring's first requests all go out at the start; from then on each
    // is sent when a completion frees its buffer, and that is what counts.
    std::optional<std::int64_t> smallestLead;
    for (std::size_t n = std::max<std::size_t>(1, run.ringSize()); n < sends.size(); ++n)
        if (const std::optional<std::int64_t> lead = leadOf(n))
            smallestLead = std::min(smallestLead.value_or(*lead), *lead);
    const double bufferMs = 1000.0 * run.host().bufferFrames() / SAMPLE_RATE;
    std::printf("continuity: %.0f s, %zu chunks heard, %zu gaps in the output; smallest lead after the start "
                "%.1f ms (successor handed over before its predecessor's end was heard; in time for certain above "
                "%.1f ms, late for certain below %.1f ms)\n",
                seconds, published - 1, scan.gaps.size(), nsToMs(smallestLead.value_or(0)), 2 * bufferMs, bufferMs);
    for (const testing::CaptureGap& gap : scan.gaps) {
        const std::size_t chunk = gap.after / engine.soundBytes;
        const std::optional<std::int64_t> lead = leadOf(chunk);
        std::printf("            %.1f ms of silence %s chunk %zu; its lead %.1f ms\n",
                    1000.0 * static_cast<double>(gap.frames) / SAMPLE_RATE,
                    gap.after % engine.soundBytes == 0 ? "before" : "inside", chunk,
                    lead ? nsToMs(*lead) : 0.0);
    }
    if (scan.matched != scan.asked)
        std::printf("            the output is not every chunk in order: %s\n", testing::describeScan(scan).c_str());
    const bool met = scan.complete();
    std::printf("            goal: no gap: %s\n", met ? "met" : "MISSED");
    return met;
}

std::int64_t cpuNs(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return std::int64_t { now.tv_sec } * 1'000'000'000 + now.tv_nsec;
}

// Two busy threads for every core this process may run on, so that a run
// pinned with taskset loads its own cores: the player thread and SDL's then
// have to win the CPU from them on every wake-up.
std::size_t loadThreadCount()
{
    return 2 * std::size_t { usableCores() };
}

// Spinning threads for as long as the object lives; none without a count.
class BusyLoad {
public:
    explicit BusyLoad(std::size_t threads)
    {
        threads_.reserve(threads);
        for (std::size_t i = 0; i < threads; ++i)
            threads_.emplace_back([this] {
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~BusyLoad()
    {
        stop_.store(true, std::memory_order_relaxed);
        for (std::thread& thread : threads_)
            thread.join();
    }
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;

    // The threads' CPU time so far, so that the process's share can be told
    // apart from the load's.
    [[nodiscard]] std::int64_t spentNs()
    {
        std::int64_t total = 0;
        for (std::thread& thread : threads_) {
            clockid_t clock {};
            if (pthread_getcpuclockid(thread.native_handle(), &clock) == 0)
                total += cpuNs(clock);
        }
        return total;
    }

private:
    std::atomic<bool> stop_ { false };
    std::vector<std::thread> threads_;
};

// CPU: the player thread's own CPU time over a stretch of playing, as a share
// of one core.
bool measureCpu(const EngineFile& engine, double seconds, BusyLoad& load)
{
    Run run(engine.path, "dummy", framesFor(engine, seconds));
    if (reportStartFailure("CPU", run))
        return false;
    clockid_t playerClock {};
    if (pthread_getcpuclockid(run.data().thread.native_handle(), &playerClock) != 0) {
        std::fprintf(stderr, "engine_bench: CPU: no CPU clock for the player thread\n");
        return false;
    }
    const std::int64_t wallStart = steadyNowNs();
    const std::int64_t playerStart = cpuNs(playerClock);
    const std::int64_t processStart = cpuNs(CLOCK_PROCESS_CPUTIME_ID) - load.spentNs();
    const std::size_t publishedStart = run.host().published();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const std::int64_t player = cpuNs(playerClock) - playerStart;
    const std::int64_t process = cpuNs(CLOCK_PROCESS_CPUTIME_ID) - load.spentNs() - processStart;
    const std::int64_t wall = steadyNowNs() - wallStart;
    const std::size_t frames = run.host().published() - publishedStart;
    run.stop();
    if (reportAudioFailure("CPU", run))
        return false;
    const double share = 100.0 * static_cast<double>(player) / static_cast<double>(wall);
    std::printf("CPU: player thread %.2f%% of one core over %.0f s (%zu frames, %.3f ms a frame; "
                "whole process %.2f%%, the load apart)\n",
                share, seconds, frames, frames ? nsToMs(player) / static_cast<double>(frames) : 0.0,
                100.0 * static_cast<double>(process) / static_cast<double>(wall));
    if (!engine.cpuGoalApplies) {
        std::printf("     goal: under %.0f%% with palette8 at 25 chunks a second; not judged here\n", GOAL_CPU_PERCENT);
        return true;
    }
    const bool met = share < GOAL_CPU_PERCENT;
    std::printf("     goal: under %.0f%%: %s\n", GOAL_CPU_PERCENT, met ? "met" : "MISSED");
    return met;
}

template <std::size_t N, typename T>
const T* findNamed(const std::array<T, N>& table, const char* name)
{
    const auto found =
        std::find_if(table.begin(), table.end(), [&](const T& entry) { return std::strcmp(entry.name, name) == 0; });
    return found == table.end() ? nullptr : &*found;
}

std::optional<Options> parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--load") {
            options.load = true;
            continue;
        }
        if (i + 1 >= argc)
            return std::nullopt;
        const char* value = argv[++i];
        char* end = nullptr;
        const double number = std::strtod(value, &end);
        const bool isNumber = end != value && *end == '\0' && number > 0;
        const ChunkRate* rate = findNamed(ENGINE_CHUNK_RATES, value);
        const PictureKind* picture = findNamed(ENGINE_PICTURES, value);
        if (name == "--av-chunks" && isNumber)
            options.avChunks = static_cast<std::size_t>(number);
        else if (name == "--continuity-seconds" && isNumber)
            options.continuitySeconds = number;
        else if (name == "--cpu-seconds" && isNumber)
            options.cpuSeconds = number;
        else if (name == "--chunk-rate" && rate)
            options.rate = rate;
        else if (name == "--picture" && picture)
            options.picture = picture;
        else if (name == "--only" && (std::strcmp(value, "av") == 0 || std::strcmp(value, "continuity") == 0
                                      || std::strcmp(value, "cpu") == 0))
            options.only = value;
        else
            return std::nullopt;
    }
    return options;
}

std::size_t ringSizeOf(const std::string& path)
{
    std::unique_ptr<Animation> animation = openAnimation(path);
    const std::size_t size = animation ? frameRingSize(*animation) : 0;
    closeAnimation(std::move(animation));
    return size;
}

} // namespace
} // namespace zoetra::bench

int main(int argc, char** argv)
{
    using namespace zoetra::bench;
    const std::optional<Options> options = parseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: engine_bench [--av-chunks N] [--continuity-seconds S] [--cpu-seconds S] "
                             "[--only av|continuity|cpu] [--chunk-rate 12.5|25|50|100] [--picture palette8|ham8] "
                             "[--load]\n");
        return 2;
    }
    zoetra::testing::TempDir dir;
    EngineFile engine;
    engine.path = dir.file("engine.cdxl");
    engine.soundBytes = options->rate->soundBytes;
    engine.chunkMs = 1000.0 * static_cast<double>(engine.soundBytes) / zoetra::SAMPLE_RATE;
    const Options defaults;
    engine.cpuGoalApplies = options->rate == defaults.rate && options->picture == defaults.picture;
    if (!writeEngineFile(engine, *options->picture)) {
        std::fprintf(stderr, "engine_bench: cannot write %s\n", engine.path.c_str());
        return 1;
    }
    std::printf("file: %d chunks of %d x %d %s pictures, %zu bytes of sound a chunk at %u Hz: %.3f ms a chunk "
                "(%.1f a second), a ring of %zu buffers\n",
                ENGINE_CHUNKS, ENGINE_WIDTH, ENGINE_HEIGHT, options->picture->name, engine.soundBytes,
                zoetra::SAMPLE_RATE, engine.chunkMs, 1000.0 / engine.chunkMs, ringSizeOf(engine.path));
    const std::size_t loadThreads = options->load ? loadThreadCount() : 0;
    if (options->load)
        std::printf("load: %zu busy threads\n", loadThreads);
    std::fflush(stdout);

    struct Measurement {
        const char* name;
        std::function<bool(BusyLoad&)> measure;
    };
    const std::array<Measurement, 3> measurements { {
        { "av", [&](BusyLoad&) { return measureAv(engine, options->avChunks); } },
        { "continuity", [&](BusyLoad&) { return measureContinuity(engine, options->continuitySeconds); } },
        { "cpu", [&](BusyLoad& load) { return measureCpu(engine, options->cpuSeconds, load); } },
    } };
    bool met = true;
    for (const Measurement& measurement : measurements) {
        if (!options->only.empty() && options->only != measurement.name)
            continue;
        BusyLoad load(loadThreads);
        met = measurement.measure(load) && met;
        std::fflush(stdout);
    }
    return met ? 0 : 1;
}
