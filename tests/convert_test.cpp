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
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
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
    // The expected samples are micros * rate / 1,000,000 rounded to the nearest. 45 us gives 0.496
    // and so 0, 46 us gives 0.507 and so 1. In the last row both the time and the result are past
    // 32 bits, so a narrower step in the sum would show.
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
    // Starts and total are in microseconds, while a GifFrame holds the index of the chunk shown
    // and a delay in hundredths of a second. For 15 ms chunks the starts round to hundredths 0, 2,
    // 3, 5 and 6 and the end to 8. Chunks 2 and 4 come only one hundredth after a frame began, so
    // they get no frame; the frames start at 0, 2 and 5, and the delays 2, 3 and 3 still add up to
    // 8.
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
        // Fatal on purpose: the loop indexes both vectors by the same i.
        ASSERT_EQ(frames.size(), c.frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].chunk, c.frames[i].chunk) << "frame " << i;
            EXPECT_EQ(frames[i].delay, c.frames[i].delay) << "frame " << i;
        }
    }
}

// ---- FFmpeg's tools as children ------------------------------------------

struct ToolRun {
    // Stays -1 when no child was started because the pipe could not be made.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The same fixed paths that runTool is given, since execv makes no search of PATH.
bool haveTools()
{
    return access("/usr/bin/ffprobe", X_OK) == 0 && access("/usr/bin/ffmpeg", X_OK) == 0;
}

std::string readWhole(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, not as an error. decode() counts on
    // that for the sound file when it asked for no sound.
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Runs the tool with these arguments, no shell between; its output comes
// back through a pipe, its messages through a file beside errFile.
ToolRun runTool(const std::vector<std::string>& arguments, const std::string& errFile)
{
    // execv wants pointers to writable characters, so the words are copied here. argv points into
    // these strings, which therefore must not change or move until the child has started.
    std::vector<std::string> words = arguments;
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    int pipeEnds[2];
    ToolRun run;
    if (pipe(pipeEnds) != 0)
        return run;
    const pid_t pid = fork();
    if (pid == 0) {
        // The tool's standard output becomes the pipe's write end; both original descriptors are
        // then surplus in the child.
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        // The child leaves by _exit, not exit: it is a copy of the test process and must not run
        // that process's exit handlers or flush its buffered output a second time.
        if (!std::freopen(errFile.c_str(), "w", stderr))
            _exit(126);
        // execv returns only when it fails, so exit code 127 means that the tool could not be
        // started, and 126 that errFile could not be opened.
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent has to give up its own write end, or the read below would not see the end of the
    // output when the child exits.
    close(pipeEnds[1]);
    char block[65536];
    // The pipe is emptied before waitpid. The other way round, a child with more output than the
    // pipe holds would block in its write while the parent waited for it to exit. A read cut off
    // by a signal is tried again.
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
    // A child killed by a signal is reported as 128 plus the signal's number, as shells do: signal
    // 9 gives 137.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Read only once the child has ended, so that its last messages are in the file.
    run.err = readWhole(errFile);
    return run;
}

// What ffprobe says of a file: each stream's fields, and the times of the
// video's frames in seconds; one run of it.
struct Probe {
    // Keyed by ffprobe's field names, values kept as text. Looking up a field that ffprobe did not
    // give yields an empty string, which then fails the comparison.
    std::map<std::string, std::string> video, audio; // empty when there is none
    std::vector<double> videoTimes;
    std::optional<double> soundStart; // the first decoded sound's time, in seconds
    double duration = 0; // the container's, in seconds
};

// The compact writer prints one line for each stream, frame and format, with the section's name
// first: "stream|codec_name=ffv1|codec_type=video" becomes section "stream" and two fields. No
// stream fields are named in the request, so all of them come.
Probe probe(const std::string& path, const std::string& errFile)
{
    const ToolRun run = runTool({ "/usr/bin/ffprobe", "-v", "error", "-show_entries",
                                  "stream:frame=media_type,best_effort_timestamp_time:format=duration", "-of",
                                  "compact", path },
                                errFile);
    Probe found;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        std::map<std::string, std::string> fields;
        std::istringstream parts(line);
        std::string section;
        std::getline(parts, section, '|');
        for (std::string part; std::getline(parts, part, '|');)
            if (const std::size_t equals = part.find('='); equals != std::string::npos)
                fields[part.substr(0, equals)] = part.substr(equals + 1);
        // Stream lines carry codec_type and frame lines media_type, so one test serves both. A
        // line with neither counts as not video.
        const bool video = fields["codec_type"] == "video" || fields["media_type"] == "video";
        // The whole map is stored, so a second stream of the same kind would replace the first.
        // For sound frames only the first time is kept, and text that is not a number makes
        // std::stod throw, which fails the test.
        if (section == "stream")
            (video ? found.video : found.audio) = fields;
        else if (section == "frame" && video)
            found.videoTimes.push_back(std::stod(fields["best_effort_timestamp_time"]));
        else if (section == "frame" && !found.soundStart)
            found.soundStart = std::stod(fields["best_effort_timestamp_time"]);
        else if (section == "format")
            found.duration = std::stod(fields["duration"]);
    }
    return found;
}

// FFmpeg's options apply to the file named after them, so input goes before "-i", where it can
// describe a headerless source, and how goes after it, for the output. The final "-" sends the
// result to standard output, which runTool collects. The exit code is dropped: a failed run shows
// as missing bytes, so callers compare sizes.
std::string decodeRaw(const std::string& path, const std::vector<std::string>& how, const std::string& errFile,
                      const std::vector<std::string>& input = {})
{
    std::vector<std::string> arguments { "/usr/bin/ffmpeg", "-v", "error" };
    arguments.insert(arguments.end(), input.begin(), input.end());
    arguments.insert(arguments.end(), { "-i", path });
    arguments.insert(arguments.end(), how.begin(), how.end());
    arguments.push_back("-");
    return runTool(arguments, errFile).out;
}

// The video's pictures in rgb24 and the sound in signed 16-bit samples,
// from one run of ffmpeg.
struct Decoded {
    std::string pictures;
    std::vector<std::int16_t> sound;
};

std::vector<std::int16_t> samplesOf(const std::string& bytes)
{
    // The bytes come as s16le and are copied unswapped, so this relies on a little-endian host. An
    // odd byte at the end is dropped. The empty case skips memcpy, as an empty vector's data may
    // be null.
    std::vector<std::int16_t> samples(bytes.size() / 2);
    if (!samples.empty())
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

Decoded decode(const std::string& path, const std::string& errFile, bool withSound)
{
    // One run writes two outputs, which cannot share standard output, so each gets a file beside
    // errFile. Both are removed at the end, which keeps them out of the folder listings that the
    // tests compare.
    const std::string pictures = errFile + ".rgb", sound = errFile + ".s16";
    // Passthrough hands out each stored frame once. Without it ffmpeg may repeat or drop frames to
    // reach an even rate, and the pictures would no longer match the chunks one to one.
    std::vector<std::string> arguments { "/usr/bin/ffmpeg", "-v", "error", "-y", "-i", path, "-map", "0:v",
                                         "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", pictures };
    // Asked for only when there is sound, because mapping a stream that the file lacks makes
    // ffmpeg fail the whole run, pictures included.
    if (withSound)
        arguments.insert(arguments.end(), { "-map", "0:a", "-f", "s16le", sound });
    runTool(arguments, errFile);
    Decoded decoded { readWhole(pictures), samplesOf(readWhole(sound)) };
    std::filesystem::remove(pictures);
    std::filesystem::remove(sound);
    return decoded;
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

// Builds what a lossless output must contain, using the project's reader and none of the
// converter. rowRepeat and rates have to match the options given to the conversion. A file that
// does not open gives an Expected with no pictures and width 0.
Expected decodeExpected(const std::string& path, int rowRepeat, RateOverride rates = {})
{
    Expected expected;
    std::array<FrameBuffer*, 2> buffers {};
    std::unique_ptr<Animation> animation = openForReading(path, buffers);
    if (!animation)
        return expected;
    // Before buildTimeline, so that the chunks' starts, and the sound positions worked out from
    // them, follow the overridden rates.
    applyRateOverride(*animation, rates);
    EXPECT_TRUE(buildTimeline(*animation, expected.timeline));
    expected.width = animation->width;
    expected.height = animation->height * rowRepeat;
    expected.rate = animation->sampleRate;
    // The count is for the file as a whole: one chunk may still be mono in a stereo file, which
    // the copy of the sound below allows for.
    expected.channels = (animation->flags & ANIMF_AUDIO) ? (hasStereoAudio(*animation) ? 2 : 1) : 0;
    // Declared outside the loop so that it outlives a chunk: when a read fails it still holds the
    // last good picture, or black if there was none.
    std::string picture(std::size_t(expected.width) * expected.height * 3, '\0');
    for (std::size_t i = 0; i < animation->chunks.size(); ++i) {
        // Chunks alternate between the two buffers, so a chunk is read while the other buffer
        // still holds its predecessor.
        FrameBuffer& buffer = *buffers[i % 2];
        if (readChunkAt(*animation, i, buffer) == READ_OK) {
            // Back to black first, or a smaller picture would leave the edges of a larger one
            // before it showing.
            std::fill(picture.begin(), picture.end(), '\0');
            for (int y = 0; y < buffer.height * rowRepeat; ++y)
                for (int x = 0; x < buffer.width; ++x) {
                    // Rows in the buffer lie animation->width pixels apart even when this chunk's
                    // picture is narrower. With rowRepeat 2, output rows 4 and 5 both come from
                    // row 2.
                    const std::uint32_t pixel = buffer.pixels[std::size_t(y / rowRepeat) * animation->width + x];
                    char* out = &picture[(std::size_t(y) * expected.width + x) * 3];
                    // The pixel holds red, green and blue from bit 16 down; the casts keep the low
                    // eight bits of each shift.
                    out[0] = static_cast<char>(pixel >> 16);
                    out[1] = static_cast<char>(pixel >> 8);
                    out[2] = static_cast<char>(pixel);
                }
            if (expected.channels > 0) {
                // Fills with silence up to this chunk's start, which covers an earlier chunk that
                // had no sound, too little of it, or failed. At 11025 Hz a start of 40,000 us is
                // sample 441, so 882 values in stereo. Taking the larger size keeps sound that
                // already runs past this start from being cut.
                expected.sound.resize(
                    std::max(expected.sound.size(),
                             sampleAtMicros(expected.timeline.startMicros[i], expected.rate) * expected.channels));
                for (int frame = 0; frame < buffer.audioLength; ++frame)
                    for (int channel = 0; channel < expected.channels; ++channel) {
                        // In a stereo file a mono chunk has only channel 0, so the clamp sends its
                        // one sample to both sides.
                        const int from = std::min(channel, buffer.audioChannels - 1);
                        // Widens 8 bits to 16 by scale alone: 127 becomes 32,512 and -128 becomes
                        // -32,768, so the result fits without clipping.
                        expected.sound.push_back(static_cast<std::int16_t>(
                            buffer.audioData[frame * buffer.audioChannels + from] * 256));
                    }
            }
        }
        // Pushed for failed chunks too, so that there is one picture for each chunk and the
        // indexes agree with the timeline.
        expected.pictures.push_back(picture);
    }
    // Silence again up to the end of the last chunk, so that sound and pictures cover the same
    // time.
    if (expected.channels > 0)
        expected.sound.resize(std::max(expected.sound.size(),
                                       sampleAtMicros(expected.timeline.totalMicros, expected.rate)
                                           * expected.channels));
    return expected;
}

std::string joined(const std::vector<std::string>& pictures)
{
    // Raw video has nothing between its frames, so plain joining gives the same layout as ffmpeg's
    // rawvideo output.
    std::string all;
    for (const std::string& picture : pictures)
        all += picture;
    return all;
}

std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order; sorting lets two listings be compared directly.
    std::sort(names.begin(), names.end());
    return names;
}

// ---- Fixtures --------------------------------------------------------------

std::vector<std::uint16_t> rampPalette(std::size_t entries)
{
    // Colours are 12-bit values, four bits a channel, and the mask wraps the ramp into that range:
    // entry 0 is 0x421, entry 1 is 0x558, and entry 10 reaches 0x1047 and wraps to 0x047.
    std::vector<std::uint16_t> palette(entries);
    for (std::size_t i = 0; i < entries; ++i)
        palette[i] = static_cast<std::uint16_t>((i * 0x0137 + 0x0421) & 0x0FFF);
    return palette;
}

// Pens of every plane and, read as HAM, every control value.
std::vector<std::uint8_t> mixedPens(int width, int height, int planeCount, int seed)
{
    // 37 is odd, so its steps run through every value the mask allows, and i / 7 shifts the
    // pattern so that it does not simply repeat. With four planes and seed 0, pixel 1 gets 37 & 15
    // = 5 and pixel 7 gets 260 & 15 = 4.
    std::vector<std::uint8_t> pens(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < pens.size(); ++i)
        pens[i] = static_cast<std::uint8_t>((i * 37 + i / 7 + seed * 11) & ((1u << planeCount) - 1));
    return pens;
}

// Pens in wide bands that move from chunk to chunk: a picture a lossy codec
// keeps well.
std::vector<std::uint8_t> bandPens(int width, int height, int planeCount, int seed)
{
    // Bands are 8 pixels wide and step on by one pen every 8 rows. Each seed shifts them 3 pixels
    // to the left: pixel 5 of row 0 has pen 0 at seed 0 and (5 + 3) / 8 = 1 at seed 1.
    std::vector<std::uint8_t> pens(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pens[std::size_t(y) * width + x] = static_cast<std::uint8_t>(((x + seed * 3) / 8 + y / 8)
                                                                         & ((1 << planeCount) - 1));
    return pens;
}

std::vector<std::int8_t> tone(std::size_t samples, int seed)
{
    // The phase starts at seed * samples, so chunks of equal length with seeds 0, 1, 2 form one
    // unbroken sine, which a lossy encoder handles without clicks. The peak of 100 stays inside a
    // signed byte.
    std::vector<std::int8_t> audio(samples);
    for (std::size_t i = 0; i < samples; ++i)
        audio[i] = static_cast<std::int8_t>(std::lround(100 * std::sin(double(i + seed * samples) * 0.07)));
    return audio;
}

// Makes a whole chunk from its seed, which picks the pens, the sound's phase and the frame number,
// so that chunks of one file differ and a swapped or lost one is noticed. soundSamples counts each
// channel; 0 makes a chunk without sound.
ChunkPlan pictureChunk(int width, int height, int planeCount, std::uint8_t encoding, int seed,
                       std::size_t soundSamples, bool stereo = false, bool bands = false)
{
    const std::vector<std::uint8_t> pens = bands ? bandPens(width, height, planeCount, seed)
                                                 : mixedPens(width, height, planeCount, seed);
    // HAM sets colours from a base palette, 64 entries with eight planes and 16 with six, because
    // two bits of each pen are the control value. A plain palette gets 2 to the power of its
    // planes, at most 32.
    ChunkPlan chunk = paletteChunk(width, height, planeCount,
                                   rampPalette(encoding == ENC_HAM ? (planeCount == 8 ? 64 : 16)
                                                                   : std::size_t { 1 } << std::min(planeCount, 5)),
                                   pens);
    // The info byte holds the encoding and, as 0x10, the stereo mark. Stereo also doubles the
    // number of sound bytes below.
    chunk.info = static_cast<std::uint8_t>(encoding | (stereo ? 0x10 : 0));
    chunk.frameNumber = static_cast<std::uint32_t>(seed + 1);
    std::vector<std::int8_t> audio = tone(soundSamples * (stereo ? 2 : 1), seed);
    chunk.audio = audio;
    return chunk;
}

// Calls make with 0, 1, 2 and so on; the tests pass that index on as the seed.
std::vector<ChunkPlan> run(int count, const std::function<ChunkPlan(int)>& make)
{
    std::vector<ChunkPlan> chunks;
    for (int i = 0; i < count; ++i)
        chunks.push_back(make(i));
    return chunks;
}

// Each test gets a new fixture and so an empty folder of its own. write() puts a file there,
// convert() runs the converter on it, and errFile() is where the tools' messages go.
class Convert : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test's body from running.
        if (!haveTools())
            GTEST_SKIP() << "ffprobe and ffmpeg are not installed";
    }

    std::string write(const std::vector<ChunkPlan>& chunks, const std::string& name = "in.cdxl")
    {
        const std::string path = dir.file(name);
        EXPECT_TRUE(testing::writeBytes(path, serializeFile(chunks)));
        return path;
    }

    // messages is replaced by each call, so it holds what the latest conversion said; tests look
    // at it before they convert again.
    ConvertEnd convert(const std::string& in, const std::string& out, ConvertOptions options = {},
                       const std::atomic<bool>* cancel = nullptr, const ConvertProgressFn& progress = {})
    {
        std::ostringstream err;
        const ConvertEnd end = convertFile(in, out, options, cancel, progress, err);
        messages = err.str();
        return end;
    }

    // Appears in the folder once a tool has run, so a listing taken after that includes
    // "tool.err".
    std::string errFile() const { return dir.file("tool.err"); }

    testing::TempDir dir;
    std::string messages;
};

// ---- Matroska: FFV1 and FLAC -------------------------------------------------

TEST_F(Convert, MatroskaKeepsEveryPixelEverySampleAndEachChunksTime)
{
    // square and pixelShape are separate matters: square repeats rows to make the pixels even,
    // while pixelShape only changes the ratio the stream declares and leaves the pixels as they
    // are.
    struct Case {
        const char* name;
        std::vector<ChunkPlan> chunks;
        const char* aspect; // the stream's sample aspect ratio
        bool square = false;
        PixelShapeChoice pixelShape = PixelShapeChoice::FROM_FILE;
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
        { "hires chosen for lores", run(2, [](int i) { return pictureChunk(8, 3, 3, ENC_PALETTE, i, 200); }), "1:2",
          false, PixelShapeChoice::HIRES },
        { "super-hires chosen for hires", run(2, [](int i) {
              return testing::withResolution(pictureChunk(8, 3, 3, ENC_PALETTE, i, 200), RESOLUTION_HIRES);
          }),
          "1:4", false, PixelShapeChoice::SUPER_HIRES },
        { "square chosen for hires", run(2, [](int i) {
              return testing::withResolution(pictureChunk(8, 3, 3, ENC_PALETTE, i, 200), RESOLUTION_HIRES);
          }),
          "1:1", false, PixelShapeChoice::SQUARE },
        { "stereo beside mono", run(3, [](int i) { return pictureChunk(8, 2, 2, ENC_PALETTE, i, 150, i != 1); }),
          "1:1" },
        { "a chunk without sound",
          run(3, [](int i) { return pictureChunk(8, 2, 2, ENC_PALETTE, i, i == 1 ? 0 : 150); }), "1:1" },
        { "pictures of two sizes", run(3, [](int i) {
              // Neither picture covers the other, 12 by 3 against 8 by 5, so black is needed both
              // to the right and below.
              return i == 1 ? pictureChunk(12, 3, 3, ENC_PALETTE, i, 100) : pictureChunk(8, 5, 3, ENC_PALETTE, i, 100);
          }),
          "1:1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = write(c.chunks), out = dir.file("out.mkv");
        // The cases share one output name, and without force the converter refuses an OUT that
        // exists.
        std::filesystem::remove(out);
        ConvertOptions options;
        options.square = c.square;
        options.pixelShape = c.pixelShape;
        ASSERT_EQ(convert(in, out, options), ConvertEnd::DONE) << messages;
        EXPECT_EQ(messages, "");
        // Two rows for one suits the single case that sets square, which is hires: its pixels are
        // half as wide as high, so 3 rows become 6 and the ratio 1:1.
        const int rows = c.square ? 2 : 1;
        const Expected expected = decodeExpected(in, rows);

        Probe probed = probe(out, errFile());
        std::map<std::string, std::string>& video = probed.video;
        EXPECT_EQ(video["codec_name"], "ffv1");
        EXPECT_EQ(video["width"], std::to_string(expected.width));
        EXPECT_EQ(video["height"], std::to_string(expected.height));
        EXPECT_EQ(video["sample_aspect_ratio"], c.aspect);
        const std::vector<double>& times = probed.videoTimes;
        ASSERT_EQ(times.size(), expected.timeline.chunkCount());
        // Matroska's times are commonly kept in whole milliseconds, so a start may be off by half
        // of one: 27,211 us would read back as 0.027 s.
        for (std::size_t i = 0; i < times.size(); ++i)
            EXPECT_NEAR(times[i], double(expected.timeline.startMicros[i]) / 1e6, 0.0005) << "frame " << i;
        const Decoded decoded = decode(out, errFile(), expected.channels > 0);
        EXPECT_EQ(decoded.pictures, joined(expected.pictures));
        // The last frame's own length counts here, which the frame times alone would not show.
        EXPECT_NEAR(probed.duration, double(expected.timeline.totalMicros) / 1e6, 0.001);

        std::map<std::string, std::string>& audio = probed.audio;
        // A file without sound must get no sound stream at all, not a silent one; there is then
        // nothing more to compare.
        if (expected.channels == 0) {
            EXPECT_TRUE(audio.empty());
            continue;
        }
        EXPECT_EQ(audio["codec_name"], "flac");
        EXPECT_EQ(audio["channels"], std::to_string(expected.channels));
        EXPECT_EQ(audio["sample_rate"], std::to_string(expected.rate));
        // Exact, sample for sample, including the silence that decodeExpected puts in the gaps.
        EXPECT_EQ(decoded.sound, expected.sound);
    }
}

// ---- MPEG-4 and WebM ---------------------------------------------------------

// Peak signal-to-noise ratio of two pictures' bytes, in dB.
double psnr(std::string_view a, std::string_view b)
{
    // Both views must be of equal size, which the callers assert first: the loop runs to a's end
    // and reads b at the same places. The bytes go through unsigned char, since a signed char
    // would turn 255 into -1.
    double squares = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double difference = double(static_cast<unsigned char>(a[i])) - static_cast<unsigned char>(b[i]);
        squares += difference * difference;
    }
    // Equal pictures would divide by zero, the true ratio being infinite; 100 is simply above any
    // limit tested here.
    if (squares == 0)
        return 100;
    return 10 * std::log10(255.0 * 255.0 * double(a.size()) / squares);
}

TEST_F(Convert, LossyFormatsAreBt709Yuv420CloseToTheExactFrames)
{
    struct Case {
        VideoFormat format;
        const char* file;
        const char* video;
        const char* audio;
        int audioFrame; // the sound encoder's frame, which bounds its delay and padding
    } cases[] = {
        { VideoFormat::MP4, "out.mp4", "h264", "aac", 1024 },
        { VideoFormat::WEBM, "out.webm", "vp9", "opus", 960 },
    };
    // Odd sizes, so that a column and a row are added; hires, so that the
    // shape is the stream's; stereo beside mono.
    const std::string in = write(run(6, [](int i) {
        return testing::withResolution(pictureChunk(33, 17, 5, ENC_PALETTE, i, 441, i % 2 == 0, true),
                                       RESOLUTION_HIRES);
    }));
    const Expected expected = decodeExpected(in, 1);
    // Builds the picture the encoder should have been given: a black pixel after each of the 17
    // rows and a black row below, 34 by 18, because yuv420p shares each colour sample among 2 by 2
    // pixels.
    std::string padded;
    for (const std::string& picture : expected.pictures) {
        for (int y = 0; y < 18; ++y)
            padded += y < 17 ? picture.substr(std::size_t(y) * 33 * 3, 33 * 3) + std::string(3, '\0')
                             : std::string(34 * 3, '\0');
    }
    const std::string reference = dir.file("reference.rgb");
    {
        // The inner block closes the file, so all its bytes are written out before ffmpeg reads
        // it.
        std::ofstream out(reference, std::ios::binary);
        out << padded;
    }
    // The exact frames go through FFmpeg's own conversion to BT.709 limited range, so the
    // comparison below is made in the video's own format and needs no way back to RGB. Raw input
    // has no header, hence the explicit format and size.
    const std::string referenceYuv = decodeRaw(
        reference, { "-vf", "scale=out_color_matrix=bt709:out_range=tv:flags=bilinear+accurate_rnd+full_chroma_int",
                     "-pix_fmt", "yuv420p", "-f", "rawvideo" },
        errFile(), { "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "34x18" });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string out = dir.file(c.file);
        ConvertOptions options;
        options.format = c.format;
        options.threads = 2;
        ASSERT_EQ(convert(in, out, options), ConvertEnd::DONE) << messages;
        Probe probed = probe(out, errFile());
        std::map<std::string, std::string>& video = probed.video;
        EXPECT_EQ(video["codec_name"], c.video);
        EXPECT_EQ(video["pix_fmt"], "yuv420p");
        EXPECT_EQ(video["width"], "34");
        EXPECT_EQ(video["height"], "18");
        EXPECT_EQ(video["sample_aspect_ratio"], "1:2");
        EXPECT_EQ(video["color_space"], "bt709");
        EXPECT_EQ(video["color_primaries"], "bt709");
        EXPECT_EQ(video["color_transfer"], "bt709");
        EXPECT_EQ(video["color_range"], "tv");
        const std::vector<double>& times = probed.videoTimes;
        ASSERT_EQ(times.size(), expected.timeline.chunkCount());
        for (std::size_t i = 0; i < times.size(); ++i)
            EXPECT_NEAR(times[i], double(expected.timeline.startMicros[i]) / 1e6, 0.0005) << "frame " << i;

        const std::string yuv = decodeRaw(out, { "-map", "0:v", "-fps_mode", "passthrough", "-f", "rawvideo",
                                                 "-pix_fmt", "yuv420p" },
                                          errFile());
        ASSERT_EQ(yuv.size(), referenceYuv.size());
        // In yuv420p a 34 by 18 frame takes 612 bytes of brightness and 306 of colour, 918 in all.
        const std::size_t frameBytes = yuv.size() / expected.pictures.size();
        // Each frame is judged alone, so that one bad frame cannot hide in a good average. 40 dB
        // allows a mean squared error of about 6.5, some 2.5 steps out of 255.
        for (std::size_t i = 0; i < expected.pictures.size(); ++i)
            EXPECT_GE(psnr(std::string_view(yuv).substr(i * frameBytes, frameBytes),
                           std::string_view(referenceYuv).substr(i * frameBytes, frameBytes)),
                      40.0)
                << "frame " << i;

        std::map<std::string, std::string>& audio = probed.audio;
        EXPECT_EQ(audio["codec_name"], c.audio);
        EXPECT_EQ(audio["channels"], "2");
        // The sound starts with the pictures, whatever the encoder's delay.
        EXPECT_NEAR(probed.soundStart.value_or(-1), 0, 0.001);
        // Taken from the output, since the encoder may run at another rate than the source.
        const int rate = std::stoi(audio["sample_rate"]);
        const double seconds = double(expected.timeline.totalMicros) / 1e6;
        // Divided by the two channels, as the decoded samples are interleaved.
        const double samples = double(decode(out, errFile(), true).sound.size()) / 2;
        // The encoder works in whole frames, so the length may differ by its padding, two frames
        // at most: 0.24 s at 48,000 Hz is 11,520 samples, allowed to be 1,920 off for Opus.
        EXPECT_NEAR(samples, seconds * rate, 2.0 * c.audioFrame);
    }
}

TEST_F(Convert, SoundGoesAtTheFilesRateOrTheNextTheEncoderTakes)
{
    // AAC takes a fixed list of rates: 11025 and 64000 are on it, while 12345 goes up to the next,
    // 16000. FLAC takes 12345 as it is. FFmpeg reports Opus at 48000 whatever the source had.
    struct Case {
        VideoFormat format;
        const char* file;
        std::uint32_t rate;
        const char* encoded;
    } cases[] = {
        { VideoFormat::MKV, "out.mkv", 12345, "12345" },
        { VideoFormat::MP4, "out.mp4", 11025, "11025" },
        { VideoFormat::MP4, "out.mp4", 12345, "16000" },
        { VideoFormat::MP4, "out.mp4", 64000, "64000" },
        { VideoFormat::WEBM, "out.webm", 11025, "48000" },
    };
    const std::string in = write(run(2, [](int i) { return pictureChunk(2, 2, 1, ENC_PALETTE, i, 441); }));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.rate));
        const std::string out = dir.file(c.file);
        // Three cases write out.mp4, and an OUT left by the one before would be refused.
        std::filesystem::remove(out);
        ConvertOptions options;
        options.format = c.format;
        options.rateOverride.sampleRate = c.rate;
        ASSERT_EQ(convert(in, out, options), ConvertEnd::DONE) << messages;
        EXPECT_EQ(probe(out, errFile()).audio["sample_rate"], c.encoded);
    }
}

// ---- GIF -----------------------------------------------------------------------

TEST_F(Convert, GifKeepsAPalettesColoursAndMergesShortChunks)
{
    // At 10 ms a chunk the starts are hundredths 0 to 4 and the end is 5. Chunk 2 opens the second
    // frame at 2; chunk 4 would last only one hundredth, so that frame runs on to the end. Hence
    // chunks 0 and 2, at 0 and 0.02 s.
    struct Case {
        const char* name;
        std::vector<ChunkPlan> chunks;
        RateOverride rates;
        int rowRepeat;
        std::vector<std::size_t> shown; // the chunks the frames show
        std::vector<double> times;
    } cases[] = {
        { "40 ms chunks", run(3, [](int i) { return pictureChunk(8, 6, 4, ENC_PALETTE, i, 441); }), {}, 1,
          { 0, 1, 2 }, { 0, 0.04, 0.08 } },
        { "10 ms chunks, two or three a frame", run(5, [](int i) { return pictureChunk(8, 6, 5, ENC_PALETTE, i, 0); }),
          { 0, 100 }, 1, { 0, 2 }, { 0, 0.02 } },
        { "hires rows repeated", run(2, [](int i) {
              return testing::withResolution(pictureChunk(8, 3, 4, ENC_PALETTE, i, 441), RESOLUTION_HIRES);
          }),
          {}, 2, { 0, 1 }, { 0, 0.04 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = write(c.chunks), out = dir.file("out.gif");
        std::filesystem::remove(out);
        ConvertOptions options;
        options.format = VideoFormat::GIF;
        options.rateOverride = c.rates;
        ASSERT_EQ(convert(in, out, options), ConvertEnd::DONE) << messages;
        // Given the same rates as the conversion, or the total time compared below would be that
        // of the file's own speed.
        const Expected expected = decodeExpected(in, c.rowRepeat, c.rates);
        Probe probed = probe(out, errFile());
        EXPECT_EQ(probed.video["codec_name"], "gif");
        EXPECT_EQ(probed.video["height"], std::to_string(expected.height));
        EXPECT_TRUE(probed.audio.empty());
        const std::vector<double>& times = probed.videoTimes;
        ASSERT_EQ(times.size(), c.times.size());
        for (std::size_t i = 0; i < times.size(); ++i)
            EXPECT_NEAR(times[i], c.times[i], 0.001) << "frame " << i;
        // GIF counts in hundredths, so the total may be off by half of one.
        EXPECT_NEAR(probed.duration, double(expected.timeline.totalMicros) / 1e6, 0.005);
        std::string shown;
        for (std::size_t chunk : c.shown)
            shown += expected.pictures[chunk];
        // Exact: these palettes have at most 32 colours, which a GIF's 256 can hold without
        // dithering.
        EXPECT_EQ(decode(out, errFile(), false).pictures, shown);
    }
}

TEST_F(Convert, GifOfHamIsDitheredToAPaletteOfItsOwn)
{
    const std::string in = write(run(2, [](int i) { return pictureChunk(40, 20, 8, ENC_HAM, i, 441); }));
    const std::string out = dir.file("out.gif");
    ConvertOptions options;
    options.format = VideoFormat::GIF;
    ASSERT_EQ(convert(in, out, options), ConvertEnd::DONE) << messages;
    const Expected expected = decodeExpected(in, 1);
    std::set<std::string> colours;
    for (std::size_t i = 0; i < expected.pictures[0].size(); i += 3)
        colours.insert(expected.pictures[0].substr(i, 3));
    // Guards the test itself: with 256 colours or fewer a palette could hold the picture exactly
    // and nothing would need dithering.
    ASSERT_GT(colours.size(), 256u);
    const std::string pictures = decode(out, errFile(), false).pictures;
    ASSERT_EQ(pictures.size(), joined(expected.pictures).size());
    // A loose limit, since dithering scatters errors over single pixels; 20 dB is a root mean
    // square error of 25.5 out of 255.
    EXPECT_GT(psnr(pictures, joined(expected.pictures)), 20.0);
}


// ---- Failures ------------------------------------------------------------------

TEST_F(Convert, RefusalsWriteNothing)
{
    const std::string good = write(run(2, [](int i) { return pictureChunk(8, 4, 2, ENC_PALETTE, i, 100); }));
    struct Case {
        const char* name;
        // Run at the start of its own case, not when the table is built, so that files made for
        // one case are not there in those before it.
        std::function<void()> prepare;
        std::string in, out;
        VideoFormat format;
        bool force;
        ConvertEnd end;
        const char* said;
    } cases[] = {
        { "a picture wider than H.264 takes",
          [&] { write({ paletteChunk(8200, 1, 1, { 0x0000, 0x0FFF }) }, "wide.cdxl"); }, dir.file("wide.cdxl"),
          dir.file("out.mp4"), VideoFormat::MP4, false, ConvertEnd::NOT_SUPPORTED, "FFV1 in .mkv holds it" },
        { "a GIF of more rows than it holds",
          [&] {
              // 16,400 rows would fit GIF's 16-bit height. Super-hires pixels are a quarter as
              // wide as high, so making them square takes four times the rows, 65,600, past the
              // limit of 65,535.
              write({ testing::withResolution(paletteChunk(8, 16400, 1, { 0x0000, 0x0FFF }), RESOLUTION_SUPERHIRES) },
                    "tall.cdxl");
          },
          dir.file("tall.cdxl"), dir.file("out.gif"), VideoFormat::GIF, false, ConvertEnd::NOT_SUPPORTED,
          "FFV1 in .mkv holds it" },
        { "OUT exists", [&] { testing::writeBytes(dir.file("out.mkv"), { 'o', 'l', 'd' }); }, good,
          dir.file("out.mkv"), VideoFormat::MKV, false, ConvertEnd::CANNOT_WRITE,
          "exists (give --force to replace it)" },
        { "a symbolic link at OUT",
          [&] {
              // force is set here, yet the link must still be refused; the loop then checks that
              // the file it points to keeps its old bytes.
              testing::writeBytes(dir.file("target"), { 'o', 'l', 'd' });
              std::filesystem::create_symlink(dir.file("target"), dir.file("link.mkv"));
          },
          good, dir.file("link.mkv"), VideoFormat::MKV, true, ConvertEnd::CANNOT_WRITE, "link" },
        { "OUT is the input", [] {}, good, good, VideoFormat::MKV, true, ConvertEnd::CANNOT_WRITE, "in.cdxl" },
        { "a folder that is not there", [] {}, good, dir.file("none/out.mkv"), VideoFormat::MKV, true,
          ConvertEnd::CANNOT_WRITE, "none" },
        { "a small file that claims huge pictures",
          [&] {
              // With no planes a chunk needs no picture data, so the file stays small while its 17
              // pictures claim 64 megapixels each, 1,088 in all.
              write(std::vector<ChunkPlan>(17, paletteChunk(8000, 8000, 0, { 0x0F00 })), "huge.cdxl");
          },
          dir.file("huge.cdxl"), dir.file("out.mkv"), VideoFormat::MKV, false, ConvertEnd::CANNOT_OPEN, "megapixels" },
        { "a file without pictures", [&] { write({ paletteChunk(0, 0, 0, { 0x0F00 }) }, "empty.cdxl"); },
          dir.file("empty.cdxl"), dir.file("out.mkv"), VideoFormat::MKV, false, ConvertEnd::CANNOT_OPEN,
          "no picture" },
        { "an input that is not there", [] {}, dir.file("missing.cdxl"), dir.file("out.mkv"), VideoFormat::MKV, true,
          ConvertEnd::CANNOT_OPEN, "missing.cdxl" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        // Listed after prepare, so that what the case itself put there is expected, and an OUT or
        // temporary file that the converter leaves shows as a difference.
        const std::vector<std::string> before = namesIn(dir.path());
        const std::string inputBytes = readWhole(good);
        ConvertOptions options;
        options.format = c.format;
        options.force = c.force;
        EXPECT_EQ(convert(c.in, c.out, options), c.end);
        EXPECT_NE(messages.find(c.said), std::string::npos) << messages;
        // rfind from position 0 can match only at the start, so this checks that the message
        // begins with the program's name.
        EXPECT_EQ(messages.rfind("zoetra: ", 0), 0u) << messages;
        EXPECT_EQ(namesIn(dir.path()), before);
        EXPECT_EQ(readWhole(good), inputBytes);
        if (std::filesystem::exists(dir.file("target")))
            EXPECT_EQ(readWhole(dir.file("target")), "old");
        // Clears away the case's OUT, link and target for the next one. The .cdxl files stay,
        // because later cases still read the good input.
        for (const std::string& name : before)
            if (!name.ends_with(".cdxl") && name != "tool.err")
                std::filesystem::remove(dir.file(name));
    }
}

TEST_F(Convert, EveryFormatTakesAPictureOfOnePixel)
{
    // One pixel is an odd size both ways, the smallest case of the padding that yuv420p needs.
    const std::string in = write(run(2, [](int i) { return pictureChunk(1, 1, 1, ENC_PALETTE, i, 441); }));
    // Goes through the converter's own table, so a format added there is tested here without a
    // change.
    for (const VideoFormatRow& row : VIDEO_FORMATS) {
        SCOPED_TRACE(std::string(row.name));
        const std::string out = dir.file("out" + std::string(row.extension));
        ConvertOptions options;
        options.format = row.format;
        ASSERT_EQ(convert(in, out, options), ConvertEnd::DONE) << messages;
        EXPECT_EQ(probe(out, errFile()).videoTimes.size(), 2u);
    }
}

TEST_F(Convert, ConversionsOnThreadsOfTheirOwnShareNothing)
{
    const std::string in = write(run(3, [](int i) { return pictureChunk(40, 20, 8, ENC_HAM, i, 441); }));
    const std::string expected = joined(decodeExpected(in, 1).pictures);
    std::vector<std::thread> threads;
    // Sized before the threads start: each writes only its own element, so no lock is needed and
    // nothing may make the vector grow meanwhile.
    std::vector<ConvertEnd> ends(VIDEO_FORMATS.size());
    for (std::size_t i = 0; i < VIDEO_FORMATS.size(); ++i)
        threads.emplace_back([&, i] {
            // Calls convertFile directly with its own stream, because the fixture's convert()
            // would have all threads write to the one messages member. i is captured by value as
            // the loop goes on changing it.
            std::ostringstream err;
            ConvertOptions options;
            options.format = VIDEO_FORMATS[i].format;
            options.threads = 2;
            ends[i] = convertFile(in, dir.file("out" + std::string(VIDEO_FORMATS[i].extension)), options, nullptr, {},
                                  err);
        });
    // The results may be read only after every thread has been joined.
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < VIDEO_FORMATS.size(); ++i)
        EXPECT_EQ(ends[i], ConvertEnd::DONE) << VIDEO_FORMATS[i].name;
    // Only the Matroska output is lossless and can be compared byte for byte with the source's
    // pictures.
    EXPECT_EQ(decode(dir.file("out.mkv"), errFile(), true).pictures, expected);
}

TEST_F(Convert, ForceReplacesAnOutThatExists)
{
    const std::string in = write(run(2, [](int i) { return pictureChunk(8, 4, 2, ENC_PALETTE, i, 100); }));
    const std::string out = dir.file("out.mkv");
    ASSERT_TRUE(testing::writeBytes(out, { 'o', 'l', 'd' }));
    ConvertOptions options;
    options.force = true;
    ASSERT_EQ(convert(in, out, options), ConvertEnd::DONE) << messages;
    EXPECT_EQ(probe(out, errFile()).video["codec_name"], "ffv1");
    // tool.err comes from the probe above; beyond that only the input and the new OUT may be
    // there.
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string> { "in.cdxl", "out.mkv", "tool.err" }));
}

TEST_F(Convert, AFullDiskOrACancelLeavesNeitherOutNorATemporaryFile)
{
    // Pictures of many colours, which no encoder squeezes into a few KB.
    const std::string in = write(run(6, [](int i) { return pictureChunk(64, 32, 8, ENC_HAM, i, 441); }));
    for (const VideoFormatRow& row : VIDEO_FORMATS) {
        SCOPED_TRACE(std::string(row.name));
        const std::string out = dir.file("out" + std::string(row.extension));
        ConvertOptions options;
        options.format = row.format;
        {
            // The limit holds for this block only, so the cancelled conversion below fails for no
            // other reason than the cancel. The input was written before it and is not affected.
            const testing::FileSizeLimit limit(4096);
            EXPECT_EQ(convert(in, out, options), ConvertEnd::CANNOT_WRITE);
        }
        // The system's text for a write past the size limit, so the message has to carry the cause
        // and not only the failure.
        EXPECT_NE(messages.find("File too large"), std::string::npos) << messages;
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string> { "in.cdxl" }));

        std::atomic<bool> cancel { false };
        std::size_t calls = 0;
        // Sets the flag from inside the conversion, which makes the stopping point the same on
        // each run. 441 samples at 11025 Hz last 40 ms, so even the GIF merges no chunks and every
        // format counts 6 frames.
        const ConvertProgressFn stopAtTheThird = [&](const ConvertProgress& progress) {
            ++calls;
            EXPECT_EQ(progress.frameCount, 6u);
            if (progress.framesDone == 3)
                cancel = true;
        };
        EXPECT_EQ(convert(in, out, options, &cancel, stopAtTheThird), ConvertEnd::CANCELLED);
        EXPECT_EQ(calls, 4u); // before the first frame, and after each of three
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string> { "in.cdxl" }));
    }
}

TEST_F(Convert, ProgressCountsFramesAndTime)
{
    const std::string in = write(run(3, [](int i) { return pictureChunk(8, 4, 2, ENC_PALETTE, i, 441); }));
    std::vector<ConvertProgress> seen;
    ASSERT_EQ(convert(in, dir.file("out.mkv"), {}, nullptr, [&](const ConvertProgress& p) { seen.push_back(p); }),
              ConvertEnd::DONE);
    // One call more than there are frames: the first comes before any frame is done, with
    // framesDone 0.
    ASSERT_EQ(seen.size(), 4u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].framesDone, i);
        EXPECT_EQ(seen[i].frameCount, 3u);
        // 441 samples at 11025 Hz are 40,000 us, so the time done runs 0, 40,000, 80,000, 120,000
        // and ends at the total.
        EXPECT_EQ(seen[i].microsDone, i * 40'000);
        EXPECT_EQ(seen[i].totalMicros, 120'000u);
    }
}

TEST_F(Convert, DamagedFilesConvertAsTheyPlayAndSaySo)
{
    const std::vector<ChunkPlan> chunks = run(4, [](int i) { return pictureChunk(8, 4, 3, ENC_PALETTE, i, 441); });
    std::vector<ChunkPlan> shortPlanes = chunks;
    // Index 1 is the chunk that the message calls "chunk 2"; with half its plane bytes its picture
    // can no longer be read, but the chunks after it can.
    shortPlanes[1].planes.resize(shortPlanes[1].planes.size() / 2);
    std::vector<std::uint8_t> cutShort = serializeFile(chunks);
    // The last chunk alone has 441 bytes of sound, so taking 100 off the end cuts into chunk 4 and
    // leaves the first three whole.
    cutShort.resize(cutShort.size() - 100);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::size_t frames;
        const char* said;
    } cases[] = {
        { "a chunk that fails", serializeFile(shortPlanes), 4, "chunk 2: cannot be read: its picture does not fit in the chunk" },
        { "a file that ends inside a chunk", cutShort, 3, "ends inside chunk 4" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.file("in.cdxl"), out = dir.file("out.mkv");
        ASSERT_TRUE(testing::writeBytes(in, c.bytes));
        std::filesystem::remove(out);
        // DAMAGED still leaves a complete OUT, unlike the other failures; the rest of the loop
        // reads it back.
        ASSERT_EQ(convert(in, out), ConvertEnd::DAMAGED);
        EXPECT_NE(messages.find(c.said), std::string::npos) << messages;
        const Expected expected = decodeExpected(in, 1);
        ASSERT_EQ(expected.pictures.size(), c.frames);
        // Says something only in the four-frame case, where the failed chunk must repeat the
        // picture before it; the other case compares the picture with itself.
        EXPECT_EQ(expected.pictures[1], c.frames == 4 ? expected.pictures[0] : expected.pictures[1]);
        // Decodes everything and throws the result away. At this message level any output at all
        // is an error, so err must be empty as well as the exit code 0.
        const ToolRun check = runTool({ "/usr/bin/ffmpeg", "-v", "error", "-i", out, "-f", "null", "-" }, errFile());
        EXPECT_EQ(check.exitCode, 0);
        EXPECT_EQ(check.err, "");
        const Decoded decoded = decode(out, errFile(), true);
        EXPECT_EQ(decoded.pictures, joined(expected.pictures));
        EXPECT_EQ(decoded.sound, expected.sound);
    }
}


// ---- The real samples ----------------------------------------------------------

TEST_F(Convert, RealSamplesConvertLosslesslyAtTheirShape)
{
    const std::filesystem::path samples = testing::samplesDir();
    // No samples folder is a reason to skip, but a folder that lacks one of the named files is a
    // failure.
    if (samples.empty())
        GTEST_SKIP() << "no samples folder on this machine";
    struct Case {
        const char* file;
        const char* aspect;
    } cases[] = {
        { "Fruit.CDXL", "1:1" },
        { "callnow.xl", "1:1" },
        { "agaconv/e3_aga3_hires_w640_mono_8000_fps8.cdxl", "1:2" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string in = (samples / c.file).string();
        if (!std::filesystem::exists(in)) {
            ADD_FAILURE() << in << " is missing from the samples folder";
            continue;
        }
        const std::string out = dir.file("out.mkv");
        std::filesystem::remove(out);
        ConvertOptions options;
        options.threads = 2;
        ASSERT_EQ(convert(in, out, options), ConvertEnd::DONE) << messages;
        const Expected expected = decodeExpected(in, 1);
        Probe probed = probe(out, errFile());
        EXPECT_EQ(probed.video["sample_aspect_ratio"], c.aspect);
        ASSERT_EQ(probed.videoTimes.size(), expected.timeline.chunkCount());
        // Checks the last frame only: an error that builds up from frame to frame is largest
        // there.
        EXPECT_NEAR(probed.videoTimes.back(), double(expected.timeline.startMicros.back()) / 1e6, 0.0005);
        const Decoded decoded = decode(out, errFile(), expected.channels > 0);
        // EXPECT_TRUE on a comparison, not EXPECT_EQ, so that a mismatch does not print whole
        // videos into the log.
        EXPECT_TRUE(decoded.pictures == joined(expected.pictures));
        EXPECT_TRUE(decoded.sound == expected.sound);
    }
}

} // namespace
} // namespace zoetra
