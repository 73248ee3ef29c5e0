// The converter on small fixtures and on the real samples, its output read
// back with FFmpeg's own tools (ffprobe and ffmpeg as children, with
// argument lists): codecs, pixel shape, each frame's time, the pixels and
// the sound; and its failures, which leave neither OUT nor a temporary file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "anim/animation.h"
#include "anim/frame_reader.h"
#include "anim/timeline.h"
#include "convert/convert.h"
#include "convert/frame_timing.h"
#include "decode/colour.h"
#include "tests/support/cdxl_writer.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace zoetra {
namespace {

using testing::ChunkPlan;
using testing::paletteChunk;
using testing::serializeFile;

// ---- The pure timing rules ------------------------------------------------

TEST(FrameTiming, SampleAtMicrosRoundsToTheNearestWithoutOverflow)
{
    struct Case {
        std::uint64_t micros;
        std::uint32_t rate;
        std::uint64_t sample;
    } cases[] = {
        { 0, 11025, 0 },
        { 20'000, 11025, 221 },            // 220.5 rounds up
        { 40'000, 11025, 441 },
        { 1'000'000, 11025, 11025 },
        { 45, 11025, 0 },                  // under half a sample
        { 46, 11025, 1 },
        { 3'600'000'000'000ull, 64000, 230'400'000'000ull }, // a thousand hours
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.micros) + " us at " + std::to_string(c.rate));
        EXPECT_EQ(sampleAtMicros(c.micros, c.rate), c.sample);
    }
}

TEST(FrameTiming, GifFramesLastAtLeastTwoHundredthsWithoutDrift)
{
    struct Case {
        const char* name;
        std::vector<std::uint64_t> starts;
        std::uint64_t total;
        std::vector<GifFrame> frames;
    } cases[] = {
        { "40 ms chunks", { 0, 40'000, 80'000 }, 120'000, { { 0, 4 }, { 1, 4 }, { 2, 4 } } },
        { "10 ms chunks merge in pairs", { 0, 10'000, 20'000, 30'000 }, 40'000, { { 0, 2 }, { 2, 2 } } },
        { "remainders carry: 15 ms", { 0, 15'000, 30'000, 45'000, 60'000 }, 75'000,
          { { 0, 2 }, { 1, 3 }, { 3, 3 } } },
        // 33.3 ms chunks: 3 or 4 hundredths, 10 in all after three frames.
        { "33.3 ms chunks", { 0, 33'333, 66'667 }, 100'000, { { 0, 3 }, { 1, 4 }, { 2, 3 } } },
        { "a short last chunk goes to the frame before", { 0, 40'000 }, 45'000, { { 0, 5 } } },
        { "one short chunk still lasts the least delay", { 0 }, 5'000, { { 0, 2 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkTimeline timeline;
        timeline.startMicros = c.starts;
        timeline.totalMicros = c.total;
        const std::vector<GifFrame> frames = gifFrames(timeline);
        ASSERT_EQ(frames.size(), c.frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].chunk, c.frames[i].chunk) << "frame " << i;
            EXPECT_EQ(frames[i].delay, c.frames[i].delay) << "frame " << i;
        }
    }
}

// ---- FFmpeg's tools as children ------------------------------------------

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

bool haveTools()
{
    return access("/usr/bin/ffprobe", X_OK) == 0 && access("/usr/bin/ffmpeg", X_OK) == 0;
}

std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Runs the tool with these arguments, no shell between; its output comes
// back through a pipe, its messages through a file beside errFile.
ToolRun runTool(const std::vector<std::string>& arguments, const std::string& errFile)
{
    std::vector<std::string> words = arguments;
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int pipeEnds[2];
    ToolRun run;
    if (pipe(pipeEnds) != 0)
        return run;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        if (!std::freopen(errFile.c_str(), "w", stderr))
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    char block[65536];
    for (;;) {
        const ssize_t got = read(pipeEnds[0], block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        run.out.append(block, static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.err = readWhole(errFile);
    return run;
}

// key=value lines of ffprobe's flat "default" output without wrappers.
std::map<std::string, std::string> probeStream(const std::string& path, const char* stream, const std::string& errFile)
{
    const ToolRun run = runTool({ "/usr/bin/ffprobe", "-v", "error", "-select_streams", stream, "-show_streams",
                                  "-of", "default=noprint_wrappers=1", path },
                                errFile);
    std::map<std::string, std::string> fields;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        if (const std::size_t equals = line.find('='); equals != std::string::npos)
            fields[line.substr(0, equals)] = line.substr(equals + 1);
    return fields;
}

// The times of the stream's frames, in seconds, as ffprobe gives them.
std::vector<double> frameTimes(const std::string& path, const char* stream, const std::string& errFile)
{
    const ToolRun run = runTool({ "/usr/bin/ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                                  "frame=best_effort_timestamp_time", "-of", "csv=p=0", path },
                                errFile);
    std::vector<double> times;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            times.push_back(std::stod(line));
    return times;
}

std::string decodeRaw(const std::string& path, const std::vector<std::string>& how, const std::string& errFile)
{
    std::vector<std::string> arguments { "/usr/bin/ffmpeg", "-v", "error", "-i", path };
    arguments.insert(arguments.end(), how.begin(), how.end());
    arguments.push_back("-");
    return runTool(arguments, errFile).out;
}

std::string decodePictures(const std::string& path, const std::string& errFile)
{
    return decodeRaw(path, { "-map", "0:v", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24" },
                     errFile);
}

std::string decodeSound(const std::string& path, const std::string& errFile)
{
    return decodeRaw(path, { "-map", "0:a", "-f", "s16le" }, errFile);
}

// ---- What the project's own reader decodes -------------------------------

// Each chunk's picture as the video shows it (the file's largest size, top
// left, the rest black, rows repeated; a failed chunk keeps the picture
// before it) in rgb24, and the sound as 16-bit samples at each chunk's start.
struct Expected {
    int width = 0, height = 0;
    std::vector<std::string> pictures;
    std::vector<std::int16_t> sound;
    int channels = 0;
    std::uint32_t rate = 0;
    ChunkTimeline timeline;
};

Expected decodeExpected(const std::string& path, int rowRepeat, RateOverride rates = {})
{
    Expected expected;
    std::array<FrameBuffer*, 2> buffers {};
    std::unique_ptr<Animation> animation = openForReading(path, buffers);
    if (!animation)
        return expected;
    applyRateOverride(*animation, rates);
    EXPECT_TRUE(buildTimeline(*animation, expected.timeline));
    expected.width = animation->width;
    expected.height = animation->height * rowRepeat;
    expected.rate = animation->sampleRate;
    expected.channels = (animation->flags & ANIMF_AUDIO) ? (hasStereoAudio(*animation) ? 2 : 1) : 0;
    std::string picture(std::size_t(expected.width) * expected.height * 3, '\0');
    for (std::size_t i = 0; i < animation->chunks.size(); ++i) {
        FrameBuffer& buffer = *buffers[i % 2];
        if (readChunkAt(*animation, i, buffer) == READ_OK) {
            std::fill(picture.begin(), picture.end(), '\0');
            for (int y = 0; y < buffer.height * rowRepeat; ++y)
                for (int x = 0; x < buffer.width; ++x) {
                    const std::uint32_t pixel = buffer.pixels[std::size_t(y / rowRepeat) * animation->width + x];
                    char* out = &picture[(std::size_t(y) * expected.width + x) * 3];
                    out[0] = static_cast<char>(pixel >> 16);
                    out[1] = static_cast<char>(pixel >> 8);
                    out[2] = static_cast<char>(pixel);
                }
            if (expected.channels > 0) {
                expected.sound.resize(
                    std::max(expected.sound.size(),
                             sampleAtMicros(expected.timeline.startMicros[i], expected.rate) * expected.channels));
                for (int frame = 0; frame < buffer.audioLength; ++frame)
                    for (int channel = 0; channel < expected.channels; ++channel) {
                        const int from = std::min(channel, buffer.audioChannels - 1);
                        expected.sound.push_back(static_cast<std::int16_t>(
                            buffer.audioData[frame * buffer.audioChannels + from] * 256));
                    }
            }
        }
        expected.pictures.push_back(picture);
    }
    if (expected.channels > 0)
        expected.sound.resize(std::max(expected.sound.size(),
                                       sampleAtMicros(expected.timeline.totalMicros, expected.rate)
                                           * expected.channels));
    return expected;
}

std::string joined(const std::vector<std::string>& pictures)
{
    std::string all;
    for (const std::string& picture : pictures)
        all += picture;
    return all;
}

std::vector<std::int16_t> samplesOf(const std::string& bytes)
{
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// ---- Fixtures --------------------------------------------------------------

std::vector<std::uint16_t> rampPalette(std::size_t entries)
{
    std::vector<std::uint16_t> palette(entries);
    for (std::size_t i = 0; i < entries; ++i)
        palette[i] = static_cast<std::uint16_t>((i * 0x0137 + 0x0421) & 0x0FFF);
    return palette;
}

// Pens of every plane and, read as HAM, every control value.
std::vector<std::uint8_t> mixedPens(int width, int height, int planeCount, int seed)
{
    std::vector<std::uint8_t> pens(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < pens.size(); ++i)
        pens[i] = static_cast<std::uint8_t>((i * 37 + i / 7 + seed * 11) & ((1u << planeCount) - 1));
    return pens;
}

// Pens in wide bands that move from chunk to chunk: a picture a lossy codec
// keeps well.
std::vector<std::uint8_t> bandPens(int width, int height, int planeCount, int seed)
{
    std::vector<std::uint8_t> pens(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pens[std::size_t(y) * width + x] = static_cast<std::uint8_t>(((x + seed * 3) / 8 + y / 8)
                                                                         & ((1 << planeCount) - 1));
    return pens;
}

std::vector<std::int8_t> tone(std::size_t samples, int seed)
{
    std::vector<std::int8_t> audio(samples);
    for (std::size_t i = 0; i < samples; ++i)
        audio[i] = static_cast<std::int8_t>(std::lround(100 * std::sin(double(i + seed * samples) * 0.07)));
    return audio;
}

ChunkPlan pictureChunk(int width, int height, int planeCount, std::uint8_t encoding, int seed,
                       std::size_t soundSamples, bool stereo = false, bool bands = false)
{
    const std::vector<std::uint8_t> pens = bands ? bandPens(width, height, planeCount, seed)
                                                 : mixedPens(width, height, planeCount, seed);
    ChunkPlan chunk = paletteChunk(width, height, planeCount,
                                   rampPalette(encoding == ENC_HAM ? (planeCount == 8 ? 64 : 16)
                                                                   : std::size_t { 1 } << std::min(planeCount, 5)),
                                   pens);
    chunk.info = static_cast<std::uint8_t>(encoding | (stereo ? 0x10 : 0));
    chunk.frameNumber = static_cast<std::uint32_t>(seed + 1);
    std::vector<std::int8_t> audio = tone(soundSamples * (stereo ? 2 : 1), seed);
    chunk.audio = audio;
    return chunk;
}

std::vector<ChunkPlan> run(int count, const std::function<ChunkPlan(int)>& make)
{
    std::vector<ChunkPlan> chunks;
    for (int i = 0; i < count; ++i)
        chunks.push_back(make(i));
    return chunks;
}

class Convert : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveTools())
            GTEST_SKIP() << "ffprobe and ffmpeg are not installed";
    }

    std::string write(const std::vector<ChunkPlan>& chunks, const std::string& name = "in.cdxl")
    {
        const std::string path = dir.file(name);
        EXPECT_TRUE(testing::writeBytes(path, serializeFile(chunks)));
        return path;
    }

    ConvertEnd convert(const std::string& in, const std::string& out, ConvertOptions options = {},
                       const std::atomic<bool>* cancel = nullptr, const ConvertProgressFn& progress = {})
    {
        std::ostringstream err;
        const ConvertEnd end = convertFile(in, out, options, cancel, progress, err);
        messages = err.str();
        return end;
    }

    std::string errFile() const { return dir.file("tool.err"); }

    testing::TempDir dir;
    std::string messages;
};

// ---- Matroska: FFV1 and FLAC -------------------------------------------------

TEST_F(Convert, MatroskaKeepsEveryPixelEverySampleAndEachChunksTime)
{
    struct Case {
        const char* name;
        std::vector<ChunkPlan> chunks;
        const char* aspect; // the stream's sample aspect ratio
        bool square = false;
    } cases[] = {
        { "palette, mono sound", run(3, [](int i) { return pictureChunk(8, 6, 4, ENC_PALETTE, i, 441); }), "1:1" },
        { "HAM6, mono sound", run(3, [](int i) { return pictureChunk(9, 5, 6, ENC_HAM, i, 300); }), "1:1" },
        { "HAM8 without sound", run(3, [](int i) { return pictureChunk(16, 4, 8, ENC_HAM, i, 0); }), "1:1" },
        { "hires", run(2, [](int i) { return testing::withResolution(pictureChunk(8, 3, 3, ENC_PALETTE, i, 200),
                                                                     RESOLUTION_HIRES); }),
          "1:2" },
        { "super-hires", run(2, [](int i) {
              return testing::withResolution(pictureChunk(8, 3, 3, ENC_PALETTE, i, 200), RESOLUTION_SUPERHIRES);
          }),
          "1:4" },
        { "hires with square pixels", run(2, [](int i) {
              return testing::withResolution(pictureChunk(8, 3, 3, ENC_PALETTE, i, 200), RESOLUTION_HIRES);
          }),
          "1:1", true },
        { "stereo beside mono", run(3, [](int i) { return pictureChunk(8, 2, 2, ENC_PALETTE, i, 150, i != 1); }),
          "1:1" },
        { "a chunk without sound", run(3, [](int i) { return pictureChunk(8, 2, 2, ENC_PALETTE, i, i == 1 ? 0 : 150); }),
          "1:1" },
        { "pictures of two sizes", run(3, [](int i) {
              return i == 1 ? pictureChunk(12, 3, 3, ENC_PALETTE, i, 100) : pictureChunk(8, 5, 3, ENC_PALETTE, i, 100);
          }),
          "1:1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = write(c.chunks), out = dir.file("out.mkv");
        std::filesystem::remove(out);
        ConvertOptions options;
        options.square = c.square;
        ASSERT_EQ(convert(in, out, options), ConvertEnd::DONE) << messages;
        EXPECT_EQ(messages, "");
        const int rows = c.square ? 2 : 1;
        const Expected expected = decodeExpected(in, rows);

        std::map<std::string, std::string> video = probeStream(out, "v:0", errFile());
        EXPECT_EQ(video["codec_name"], "ffv1");
        EXPECT_EQ(video["width"], std::to_string(expected.width));
        EXPECT_EQ(video["height"], std::to_string(expected.height));
        EXPECT_EQ(video["sample_aspect_ratio"], c.aspect);
        const std::vector<double> times = frameTimes(out, "v:0", errFile());
        ASSERT_EQ(times.size(), expected.timeline.chunkCount());
        for (std::size_t i = 0; i < times.size(); ++i)
            EXPECT_NEAR(times[i], double(expected.timeline.startMicros[i]) / 1e6, 0.0005) << "frame " << i;
        EXPECT_EQ(decodePictures(out, errFile()), joined(expected.pictures));

        std::map<std::string, std::string> audio = probeStream(out, "a:0", errFile());
        if (expected.channels == 0) {
            EXPECT_TRUE(audio.empty());
            continue;
        }
        EXPECT_EQ(audio["codec_name"], "flac");
        EXPECT_EQ(audio["channels"], std::to_string(expected.channels));
        EXPECT_EQ(audio["sample_rate"], std::to_string(expected.rate));
        EXPECT_EQ(samplesOf(decodeSound(out, errFile())), expected.sound);
    }
}

} // namespace
} // namespace zoetra
