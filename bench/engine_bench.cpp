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
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_files.h"
#include "decode/colour.h"
#include "platform/audio_device.h"
#include "player/player.h"
#include "tests/support/audio_stream.h"
#include "tests/support/cdxl_writer.h"
#include "tests/support/temp_dir.h"

namespace zoetra::bench {
namespace {

// The file played: 320 x 256 HAM8 pictures with 441 bytes of mono audio a
// chunk, 25 chunks a second; ten seconds a pass.
constexpr int ENGINE_CHUNKS = 250;
constexpr int ENGINE_WIDTH = 320;
constexpr int ENGINE_HEIGHT = 256;
constexpr int ENGINE_PLANES = 8;
constexpr int ENGINE_HAM8_BASE_COLOURS = 64;
constexpr std::size_t ENGINE_SOUND_BYTES = 441;
constexpr double ENGINE_CHUNK_MS = 1000.0 * ENGINE_SOUND_BYTES / SAMPLE_RATE;

constexpr double GOAL_AV_MEDIAN_MS = 5.0;
constexpr double GOAL_CPU_PERCENT = 2.0;

struct Options {
    std::size_t avChunks = 500;
    double continuitySeconds = 600;
    double cpuSeconds = 60;
    std::string only; // empty: every measurement
};

// Writes the file; stream receives one pass of its audio as the output
// carries it. Every sample is non-zero, so that the output's silence stands
// apart from the sound.
bool writeEngineFile(const std::string& path, std::vector<std::int8_t>& stream)
{
    std::mt19937 generator(ENGINE_CHUNKS);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    std::uint32_t previousSize = 0;
    for (int index = 0; index < ENGINE_CHUNKS && file; ++index) {
        testing::ChunkSpec chunk;
        chunk.info = ENC_HAM;
        chunk.frameNumber = static_cast<std::uint32_t>(index + 1);
        chunk.width = ENGINE_WIDTH;
        chunk.height = ENGINE_HEIGHT;
        chunk.planeCount = ENGINE_PLANES;
        for (int entry = 0; entry < ENGINE_HAM8_BASE_COLOURS; ++entry)
            chunk.palette.push_back(static_cast<std::uint16_t>(generator() & 0x0FFF));
        chunk.planes = randomBytes(generator, std::size_t { ENGINE_WIDTH / 8 } * ENGINE_HEIGHT * ENGINE_PLANES);
        for (std::uint8_t byte : randomBytes(generator, ENGINE_SOUND_BYTES))
            chunk.audio.push_back(static_cast<std::int8_t>(byte == 0 ? 1 : byte));
        const std::vector<std::int8_t> played = testing::playedStream({ chunk });
        stream.insert(stream.end(), played.begin(), played.end());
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
        // With at most two requests out, its previous send is one of the last two.
        for (std::size_t back = 1; back <= 2 && back <= sends_.size(); ++back) {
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
        publications_.reserve(expectedFrames);
        sends_.reserve(expectedFrames);
    }

    void requestRedraw() override
    {
        publications_.push_back(Publication { steadyNowNs(), data_.shownIndex.load(std::memory_order_acquire) });
        published_.fetch_add(1, std::memory_order_release);
    }
    void pushSetPlaying(int) override {}
    std::unique_ptr<Device> openAudio(std::uint32_t sampleRate) override
    {
        std::unique_ptr<AudioDevice> output = AudioDevice::open(sampleRate, &why_);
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
        data_.animation = openAnimation(path);
        if (!data_.animation)
            return;
        data_.buffers = { allocFrameBuffer(*data_.animation), allocFrameBuffer(*data_.animation) };
        for (int i = 0; i < 2; ++i)
            audioOf_[i] = data_.buffers[i]->audioData;
        started_ = startPlayer(data_);
    }
    ~Run() { stop(); }

    [[nodiscard]] bool started() const { return started_; }
    [[nodiscard]] VideoAreaData& data() { return data_; }
    [[nodiscard]] const BenchHost& host() const { return host_; }
    [[nodiscard]] const std::int8_t* audioOf(int index) const { return audioOf_[index]; }

    // Waits until count frames have been published; false after timeout.
    bool waitForFrames(std::size_t count, std::chrono::seconds timeout)
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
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
    std::array<const std::int8_t*, 2> audioOf_ {};
    bool started_ = false;
};

double nsToMs(std::int64_t ns)
{
    return static_cast<double>(ns) / 1e6;
}

std::size_t framesFor(double seconds)
{
    return static_cast<std::size_t>(seconds * 1000.0 / ENGINE_CHUNK_MS * 1.2) + 64;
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
bool measureAv(const std::string& path, std::size_t chunks)
{
    Run run(path, "dummy", chunks + 16);
    if (reportStartFailure("A/V", run))
        return false;
    // The last two requests are still out at the stop, their times unknown.
    const bool played = run.waitForFrames(chunks + 2, std::chrono::seconds(10 + chunks / 10));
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
    // The first frame is published before its audio is even queued.
    std::printf("A/V: %zu chunks, publication minus its first sample heard: median %.3f ms, worst %.3f ms "
                "(the first frame %.3f ms, worst after it %.3f ms; SDL buffer %.1f ms)\n",
                chunks, nsToMs(median), nsToMs(worst), nsToMs(offsets.front()), nsToMs(worstAfterFirst),
                1000.0 * run.host().bufferFrames() / SAMPLE_RATE);
    const bool met = std::abs(nsToMs(median)) < GOAL_AV_MEDIAN_MS && std::abs(nsToMs(worst)) < ENGINE_CHUNK_MS;
    std::printf("     goal: median under %.0f ms, worst under one chunk (%.1f ms): %s\n", GOAL_AV_MEDIAN_MS,
                ENGINE_CHUNK_MS, met ? "met" : "MISSED");
    return met;
}

// Continuity: the disk driver writes what the output plays, at real pace;
// every chunk heard to its end must be there, in order, with no silence
// between two chunks. The requests' times show how close it came: how long
// before a request's last sample was heard its successor was handed over.
bool measureContinuity(const std::string& path, const std::vector<std::int8_t>& stream, double seconds)
{
    testing::TempDir dir;
    const std::string capture = dir.file("continuity.raw");
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    unsetenv("SDL_DISKAUDIODELAY");
    Run run(path, "disk", framesFor(seconds));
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
    const std::size_t heard = (published - 1) * ENGINE_SOUND_BYTES;
    const testing::CaptureScan scan = testing::scanCapture(captured, stream, heard);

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
    std::optional<std::int64_t> smallestLead;
    for (std::size_t n = 1; n < sends.size(); ++n)
        if (const std::optional<std::int64_t> lead = leadOf(n))
            smallestLead = std::min(smallestLead.value_or(*lead), *lead);
    const double bufferMs = 1000.0 * run.host().bufferFrames() / SAMPLE_RATE;
    std::printf("continuity: %.0f s, %zu chunks heard, %zu gaps in the output; smallest lead %.1f ms "
                "(successor handed over before its predecessor's end was heard; in time for certain above "
                "%.1f ms, late for certain below %.1f ms)\n",
                seconds, published - 1, scan.gaps.size(), nsToMs(smallestLead.value_or(0)), 2 * bufferMs, bufferMs);
    for (const testing::CaptureGap& gap : scan.gaps) {
        const std::size_t chunk = gap.after / ENGINE_SOUND_BYTES;
        const std::optional<std::int64_t> lead = leadOf(chunk);
        std::printf("            %.1f ms of silence %s chunk %zu; its lead %.1f ms\n",
                    1000.0 * static_cast<double>(gap.frames) / SAMPLE_RATE,
                    gap.after % ENGINE_SOUND_BYTES == 0 ? "before" : "inside", chunk,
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

// CPU: the player thread's own CPU time over a stretch of playing, as a share
// of one core.
bool measureCpu(const std::string& path, double seconds)
{
    Run run(path, "dummy", framesFor(seconds));
    if (reportStartFailure("CPU", run))
        return false;
    clockid_t playerClock {};
    if (pthread_getcpuclockid(run.data().thread.native_handle(), &playerClock) != 0) {
        std::fprintf(stderr, "engine_bench: CPU: no CPU clock for the player thread\n");
        return false;
    }
    const std::int64_t wallStart = steadyNowNs();
    const std::int64_t playerStart = cpuNs(playerClock);
    const std::int64_t processStart = cpuNs(CLOCK_PROCESS_CPUTIME_ID);
    const std::size_t publishedStart = run.host().published();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const std::int64_t player = cpuNs(playerClock) - playerStart;
    const std::int64_t process = cpuNs(CLOCK_PROCESS_CPUTIME_ID) - processStart;
    const std::int64_t wall = steadyNowNs() - wallStart;
    const std::size_t frames = run.host().published() - publishedStart;
    run.stop();
    if (reportAudioFailure("CPU", run))
        return false;
    const double share = 100.0 * static_cast<double>(player) / static_cast<double>(wall);
    std::printf("CPU: player thread %.2f%% of one core over %.0f s (%zu frames, %.3f ms a frame; "
                "whole process %.2f%%)\n",
                share, seconds, frames, frames ? nsToMs(player) / static_cast<double>(frames) : 0.0,
                100.0 * static_cast<double>(process) / static_cast<double>(wall));
    const bool met = share < GOAL_CPU_PERCENT;
    std::printf("     goal: under %.0f%%: %s\n", GOAL_CPU_PERCENT, met ? "met" : "MISSED");
    return met;
}

std::optional<Options> parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc)
            return std::nullopt;
        const char* value = argv[++i];
        char* end = nullptr;
        const double number = std::strtod(value, &end);
        const bool isNumber = end != value && *end == '\0' && number > 0;
        if (name == "--av-chunks" && isNumber)
            options.avChunks = static_cast<std::size_t>(number);
        else if (name == "--continuity-seconds" && isNumber)
            options.continuitySeconds = number;
        else if (name == "--cpu-seconds" && isNumber)
            options.cpuSeconds = number;
        else if (name == "--only" && (std::strcmp(value, "av") == 0 || std::strcmp(value, "continuity") == 0
                                      || std::strcmp(value, "cpu") == 0))
            options.only = value;
        else
            return std::nullopt;
    }
    return options;
}

} // namespace
} // namespace zoetra::bench

int main(int argc, char** argv)
{
    using namespace zoetra::bench;
    const std::optional<Options> options = parseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: engine_bench [--av-chunks N] [--continuity-seconds S] [--cpu-seconds S] "
                             "[--only av|continuity|cpu]\n");
        return 2;
    }
    zoetra::testing::TempDir dir;
    const std::string path = dir.file("engine.cdxl");
    std::vector<std::int8_t> stream;
    if (!writeEngineFile(path, stream)) {
        std::fprintf(stderr, "engine_bench: cannot write %s\n", path.c_str());
        return 1;
    }
    const auto wanted = [&](const char* name) { return options->only.empty() || options->only == name; };
    bool met = true;
    if (wanted("av"))
        met = measureAv(path, options->avChunks) && met;
    if (wanted("continuity"))
        met = measureContinuity(path, stream, options->continuitySeconds) && met;
    if (wanted("cpu"))
        met = measureCpu(path, options->cpuSeconds) && met;
    return met ? 0 : 1;
}
