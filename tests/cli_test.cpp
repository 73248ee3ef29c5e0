#include "gui/cli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <zlib.h>

#include "tests/support/cdxl_writer.h"
#include "tests/support/temp_dir.h"

namespace zoetra {
namespace {

using testing::ChunkSpec;
using testing::paletteChunk;
using testing::serializeFile;

struct CliRun {
    int code;
    std::string out, err;
};

CliRun run(std::vector<std::string> arguments)
{
    std::vector<std::string_view> views(arguments.begin(), arguments.end());
    std::ostringstream out, err;
    const int code = runCommandLine(views, nullptr, out, err);
    return { code, out.str(), err.str() };
}

std::vector<std::uint8_t> readAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

std::uint32_t be32(const std::uint8_t* p) { return std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
std::uint32_t le32(const std::uint8_t* p) { return std::uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0]; }

// The pixels of a PNG as this program writes it (one IDAT, RGB, no filter),
// as 0x00RRGGBB, with its size.
struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

Picture readPng(const std::string& path)
{
    const std::vector<std::uint8_t> png = readAll(path);
    Picture picture;
    if (png.size() < 8 || std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8) != 0)
        return picture;
    std::vector<std::uint8_t> packed;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t size = be32(&png[at]);
        const std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
        const std::uint8_t* data = &png[at + 8];
        if (type == "IHDR") {
            picture.width = be32(data);
            picture.height = be32(data + 4);
            EXPECT_EQ(data[8], 8) << "bit depth";
            EXPECT_EQ(data[9], 2) << "colour type";
        } else if (type == "IDAT") {
            packed.insert(packed.end(), data, data + size);
        }
        EXPECT_EQ(be32(data + size), crc32(0, &png[at + 4], size + 4)) << type;
        at += 12 + size;
    }
    const std::size_t rowSize = 1 + picture.width * 3;
    std::vector<std::uint8_t> raw(rowSize * picture.height);
    uLongf rawSize = raw.size();
    EXPECT_EQ(uncompress(raw.data(), &rawSize, packed.data(), packed.size()), Z_OK);
    for (std::uint32_t y = 0; y < picture.height; ++y)
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = &raw[y * rowSize + 1 + 3 * x];
            picture.pixels.push_back(std::uint32_t(p[0]) << 16 | p[1] << 8 | p[2]);
        }
    return picture;
}

ChunkSpec solid(std::uint16_t word, int width, int height, std::vector<std::int8_t> audio = {}, std::uint8_t info = 0)
{
    ChunkSpec chunk = paletteChunk(width, height, 1, { 0, word }, std::vector<std::uint8_t>(width * height, 1));
    chunk.audio = std::move(audio);
    chunk.info = info;
    return chunk;
}

class CommandLine : public ::testing::Test {
protected:
    std::string write(const std::vector<ChunkSpec>& chunks, const std::string& name = "anim.cdxl")
    {
        const std::string path = dir.file(name);
        EXPECT_TRUE(testing::writeBytes(path, serializeFile(chunks)));
        return path;
    }
    testing::TempDir dir;
};

TEST(CommandLineOptions, VersionHelpAndUsage)
{
    const CliRun version = run({ "--version" });
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "zoetra 1.1 (" ZOETRA_RELEASE_DATE ")\n");

    const CliRun help = run({ "--help" });
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("--export DIR FILE"), std::string::npos);

    const std::vector<std::vector<std::string>> wrong = {
        {}, { "--bogus" }, { "--info" }, { "--info", "a", "b" }, { "--check" }, { "--export", "dir" },
        { "--version", "x" }, { "file.cdxl" },
    };
    for (const auto& arguments : wrong) {
        SCOPED_TRACE(arguments.empty() ? "(none)" : arguments[0]);
        const CliRun usage = run(arguments);
        EXPECT_EQ(usage.code, EXIT_CLI_USAGE);
        EXPECT_EQ(usage.err.rfind("usage: zoetra", 0), 0u);
        EXPECT_EQ(usage.out, "");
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

// 64000 mono samples: one second at the highest rate, 5.8 s at SAMPLE_RATE.
ChunkSpec audioChunk(std::uint16_t sampleRate = 0, std::uint8_t framesPerSecond = 0)
{
    return withRates(solid(0x0F00, 4, 2, std::vector<std::int8_t>(64000, 1)), sampleRate, framesPerSecond);
}

// 100 chunks without audio: two seconds at SILENT_CHUNK_MS.
std::vector<ChunkSpec> silentChunks(std::uint16_t sampleRate = 0, std::uint8_t framesPerSecond = 0)
{
    return std::vector<ChunkSpec>(100, withRates(solid(0x0F00, 4, 2), sampleRate, framesPerSecond));
}

constexpr const char* RATE_MESSAGE = "zoetra: --rate wants a sample rate from 1000 to 64000 Hz\n";
constexpr const char* FPS_MESSAGE = "zoetra: --fps wants a frame rate from 1 to 100\n";

TEST_F(CommandLine, RateOptionsAreTakenAnywhereAndCheckedForRange)
{
    const std::string path = write({ audioChunk() });
    const std::string usage = run({}).err;
    ASSERT_EQ(usage.rfind("usage: zoetra", 0), 0u);
    struct Case {
        const char* name;
        std::vector<std::string> arguments; // "F" stands for the file
        int code;
        std::string out;
        const char* message; // before the usage line, for a wrong value
    } cases[] = {
        { "none", { "--info", "F" }, 0, "4 x 2 (2 colors) with audio (length 0:05)\n", nullptr },
        { "--rate first", { "--rate", "22050", "--info", "F" }, 0, "4 x 2 (2 colors) with audio (length 0:02)\n",
          nullptr },
        { "--fps last", { "--info", "F", "--fps", "10" }, 0, "4 x 2 (2 colors) with audio (length 0:05)\n", nullptr },
        { "--rate=", { "--rate=8000", "--info", "F" }, 0, "4 x 2 (2 colors) with audio (length 0:08)\n", nullptr },
        { "lowest and highest", { "--rate=1000", "--fps=100", "--info", "F" }, 0,
          "4 x 2 (2 colors) with audio (length 1:04)\n", nullptr },
        { "between the operands", { "--info", "--rate", "64000", "F" }, 0,
          "4 x 2 (2 colors) with audio (length 0:01)\n", nullptr },
        { "missing value", { "--info", "F", "--rate" }, EXIT_CLI_USAGE, "", RATE_MESSAGE },
        { "missing value before an option", { "--fps", "--info", "F" }, EXIT_CLI_USAGE, "", FPS_MESSAGE },
        { "999", { "--rate", "999", "--info", "F" }, EXIT_CLI_USAGE, "", RATE_MESSAGE },
        { "64001", { "--rate", "64001", "--info", "F" }, EXIT_CLI_USAGE, "", RATE_MESSAGE },
        { "rate 0", { "--rate", "0", "--info", "F" }, EXIT_CLI_USAGE, "", RATE_MESSAGE },
        { "fps 0", { "--fps", "0", "--info", "F" }, EXIT_CLI_USAGE, "", FPS_MESSAGE },
        { "101", { "--fps", "101", "--info", "F" }, EXIT_CLI_USAGE, "", FPS_MESSAGE },
        { "not a number", { "--rate", "abc", "--info", "F" }, EXIT_CLI_USAGE, "", RATE_MESSAGE },
        { "trailing letters", { "--rate", "22050x", "--info", "F" }, EXIT_CLI_USAGE, "", RATE_MESSAGE },
        { "negative", { "--rate", "-5", "--info", "F" }, EXIT_CLI_USAGE, "", RATE_MESSAGE },
        { "beyond 32 bits", { "--rate", "4294989346", "--info", "F" }, EXIT_CLI_USAGE, "", RATE_MESSAGE },
        { "empty after =", { "--info", "F", "--fps=" }, EXIT_CLI_USAGE, "", FPS_MESSAGE },
        { "a rate is no command", { "--rate", "22050" }, EXIT_CLI_USAGE, "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = c.arguments;
        std::replace(arguments.begin(), arguments.end(), std::string("F"), path);
        const CliRun result = run(arguments);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.message ? c.message + usage : "");
    }
}

TEST_F(CommandLine, InfoFollowsTheFirstChunksRatesWithinBounds)
{
    struct Case {
        const char* name;
        std::vector<ChunkSpec> chunks;
        std::vector<std::string> options;
        const char* length;
    } cases[] = {
        { "no frame rate: 20 ms a chunk", silentChunks(), {}, "0:02" },
        { "25 fps", silentChunks(0, 25), {}, "0:04" },
        { "1 fps", silentChunks(0, 1), {}, "1:40" },
        { "100 fps", silentChunks(0, 100), {}, "0:01" },
        { "101 fps is none", silentChunks(0, 101), {}, "0:02" },
        { "255 fps is none", silentChunks(0, 255), {}, "0:02" },
        { "--fps over the header's", silentChunks(0, 25), { "--fps", "10" }, "0:10" },
        { "--rate leaves the frame rate", silentChunks(0, 25), { "--rate", "8000" }, "0:04" },
        { "no sample rate: 11025 Hz", { audioChunk() }, {}, "0:05" },
        { "1000 Hz", { audioChunk(1000) }, {}, "1:04" },
        { "64000 Hz", { audioChunk(64000) }, {}, "0:01" },
        { "999 Hz is none", { audioChunk(999) }, {}, "0:05" },
        { "64001 Hz is none", { audioChunk(64001) }, {}, "0:05" },
        { "65535 Hz is none", { audioChunk(65535) }, {}, "0:05" },
        { "--rate over the header's", { audioChunk(32000) }, { "--rate", "8000" }, "0:08" },
        { "--fps leaves the sample rate", { audioChunk(32000) }, { "--fps", "1" }, "0:02" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), { "--info", write(c.chunks) });
        const CliRun info = run(arguments);
        EXPECT_EQ(info.code, 0) << info.err;
        const std::string audio = c.chunks[0].audio.empty() ? "without" : "with";
        EXPECT_EQ(info.out, "4 x 2 (2 colors) " + audio + " audio (length " + c.length + ")\n");
    }
}

TEST_F(CommandLine, RatesComeFromTheFirstChunkOnly)
{
    // 50 silent chunks and 64000 samples. From the first chunk: 50 x 20 ms
    // + 5.8 s; a later chunk's 64000 Hz and 1 fps would make 0:51 of it.
    std::vector<ChunkSpec> chunks = { solid(0x0F00, 4, 2), audioChunk(64000, 1) };
    chunks.insert(chunks.end(), 49, withRates(solid(0x0F00, 4, 2), 64000, 1));
    const std::string path = write(chunks);
    const CliRun info = run({ "--info", path });
    EXPECT_EQ(info.out, "4 x 2 (2 colors) with audio (length 0:06)\n");

    const std::string out = dir.file("export");
    ASSERT_EQ(run({ "--export", out, path }).code, 0);
    const std::vector<std::uint8_t> wav = readAll(out + "/audio.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(le32(&wav[24]), SAMPLE_RATE);
}

TEST_F(CommandLine, ExportWritesTheSoundAtTheRateItPlaysAt)
{
    struct Case {
        const char* name;
        std::uint16_t headerRate;
        std::vector<std::string> options;
        std::uint32_t wavRate;
    } cases[] = {
        { "the header's", 32000, {}, 32000 },
        { "--rate over none", 0, { "--rate", "22050" }, 22050 },
        { "--rate over the header's", 32000, { "--rate", "22050" }, 22050 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write({ withRates(solid(0x0F00, 2, 1, { 1, 2, 3 }), c.headerRate, 0) });
        const std::string out = dir.file(std::string("export-") + std::to_string(c.wavRate));
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), { "--export", out, path });
        ASSERT_EQ(run(arguments).code, 0);
        const std::vector<std::uint8_t> wav = readAll(out + "/audio.wav");
        ASSERT_GE(wav.size(), 44u);
        EXPECT_EQ(le32(&wav[24]), c.wavRate);
        EXPECT_EQ(le32(&wav[28]), c.wavRate) << "bytes a second, mono 8-bit";
    }
}

TEST_F(CommandLine, InfoPrintsTheDescriptionLine)
{
    const std::string path = write({ solid(0x0F00, 320, 200, std::vector<std::int8_t>(11025)) });
    const CliRun info = run({ "--info", path });
    EXPECT_EQ(info.code, 0);
    EXPECT_EQ(info.out, "320 x 200 (2 colors) with audio (length 0:01)\n");
}

TEST_F(CommandLine, FilesThatDoNotOpenSayWhy)
{
    const std::string missing = dir.file("missing.cdxl");
    const std::string notCdxl = dir.file("short.cdxl");
    ASSERT_TRUE(testing::writeBytes(notCdxl, { 1, 2, 3 }));
    struct Case {
        std::string path, reason;
    } cases[] = { { missing, "No such file or directory" }, { notCdxl, "not a CDXL animation" } };
    for (const Case& c : cases) {
        for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>> {
                 { "--info", c.path }, { "--check", c.path }, { "--export", dir.file("out"), c.path } }) {
            SCOPED_TRACE(arguments[0] + " " + c.path);
            const CliRun result = run(arguments);
            EXPECT_EQ(result.code, EXIT_CLI_NO_FILE);
            EXPECT_EQ(result.err.rfind("zoetra: " + c.path + ": " + c.reason, 0), 0u) << result.err;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
}

TEST(WindowRequest, ArgumentsForTheWindowOrTheCommandLine)
{
    struct Case {
        const char* name;
        std::vector<std::string_view> arguments;
        bool window;
        std::optional<std::string_view> file;
        RateOverride rates;
    } cases[] = {
        { "nothing: an empty window", {}, true, std::nullopt, {} },
        { "a file", { "anim.cdxl" }, true, "anim.cdxl", {} },
        { "rates beside a file", { "--rate", "22050", "anim.cdxl", "--fps=10" }, true, "anim.cdxl", { 22050, 10 } },
        { "rates alone", { "--fps", "5" }, true, std::nullopt, { 0, 5 } },
        { "an option", { "--info", "anim.cdxl" }, false, std::nullopt, {} },
        { "two files", { "a.cdxl", "b.cdxl" }, false, std::nullopt, {} },
        { "a wrong rate is the command line's to report", { "--rate", "999", "anim.cdxl" }, false, std::nullopt, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<WindowRequest> request = windowRequestFor(c.arguments);
        ASSERT_EQ(request.has_value(), c.window);
        if (!request)
            continue;
        EXPECT_EQ(request->file, c.file);
        EXPECT_EQ(request->rateOverride.sampleRate, c.rates.sampleRate);
        EXPECT_EQ(request->rateOverride.framesPerSecond, c.rates.framesPerSecond);
    }
}

TEST_F(CommandLine, CheckCountsFailedAndUndecodedChunks)
{
    ChunkSpec damaged = solid(0x00F0, 4, 2);
    damaged.headerPlaneCount = 9;
    ChunkSpec unknownEncoding = solid(0x00F0, 4, 2, {}, 2);
    struct Case {
        const char* name;
        std::vector<ChunkSpec> chunks;
        std::string line;
        int code;
    } cases[] = {
        { "all good", { solid(0x0F00, 4, 2), solid(0x00F0, 4, 2) }, "2 chunks, 0 failed, 0 not decoded\n", 0 },
        { "one damaged", { solid(0x0F00, 4, 2), damaged, solid(0x000F, 4, 2) }, "3 chunks, 1 failed, 0 not decoded\n",
          EXIT_CLI_DAMAGED },
        { "no decoder", { solid(0x0F00, 4, 2), unknownEncoding },
          "2 chunks, 0 failed, 1 not decoded\n  1 chunk in colour encoding 2, which has no decoder\n",
          EXIT_CLI_DAMAGED },
        { "layouts without a decoder, named by value",
          { solid(0x0F00, 4, 2, {}, 0x20), solid(0x0F00, 4, 2, {}, 0x21), solid(0x0F00, 4, 2, {}, 0xC0),
            solid(0x0F00, 4, 2, {}, 0x80) },
          "4 chunks, 0 failed, 3 not decoded\n  2 chunks in picture layout 0x20, which has no decoder\n"
          "  1 chunk in picture layout 0xC0, which has no decoder\n",
          EXIT_CLI_DAMAGED },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun check = run({ "--check", write(c.chunks) });
        EXPECT_EQ(check.out, c.line);
        EXPECT_EQ(check.code, c.code);
    }
}

TEST_F(CommandLine, ExportWritesPicturesListAndSound)
{
    ChunkSpec damaged = solid(0x0FFF, 2, 2, { 9, 9 });
    damaged.headerPlaneCount = 9;
    const std::string path = write({ solid(0x0F00, 3, 2, { 10, 20 }), solid(0x00F0, 2, 1, { 30 }), damaged,
                                     paletteChunk(0, 0, 0, {}) });
    const std::string out = dir.file("export");
    std::filesystem::create_directories(out);
    testing::writeBytes(out + "/keep.txt", { 'k' });
    testing::writeBytes(out + "/frames.txt", { 'o', 'l', 'd' });

    const CliRun exported = run({ "--export", out, path });
    ASSERT_EQ(exported.code, 0) << exported.err;

    std::ifstream list(out + "/frames.txt");
    std::stringstream lines;
    lines << list.rdbuf();
    // The third read fails and leaves buffer 0 (the first chunk) as it was;
    // the fourth goes to buffer 1 and starts over: it is the first chunk.
    EXPECT_EQ(lines.str(), "frame00000.png READ_OK 3 2 2 1\n"
                           "frame00001.png READ_OK 2 1 1 1\n"
                           "frame00002.png READ_ERROR 3 2 2 1\n"
                           "frame00003.png READ_OK 3 2 2 1\n");
    const Picture first = readPng(out + "/frame00000.png");
    EXPECT_EQ(first.width, 3u);
    EXPECT_EQ(first.height, 2u);
    EXPECT_EQ(first.pixels, std::vector<std::uint32_t>(6, 0xFF0000));
    const Picture second = readPng(out + "/frame00001.png");
    EXPECT_EQ(second.width, 2u);
    EXPECT_EQ(second.pixels, std::vector<std::uint32_t>(2, 0x00FF00));

    const std::vector<std::uint8_t> wav = readAll(out + "/audio.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(le32(&wav[4]), wav.size() - 8);
    EXPECT_EQ(wav[22], 1) << "mono";
    EXPECT_EQ(le32(&wav[24]), 11025u);
    EXPECT_EQ(wav[34], 8) << "bits";
    // Slices as the player sends them, the old one again after the failure,
    // as unsigned samples; one pad byte ends an odd data chunk.
    const std::vector<std::uint8_t> samples(wav.begin() + 44, wav.begin() + 44 + le32(&wav[40]));
    EXPECT_EQ(samples, (std::vector<std::uint8_t> { 138, 148, 158, 138, 148, 138, 148 }));
    EXPECT_EQ(readAll(out + "/keep.txt"), std::vector<std::uint8_t> { 'k' });
}

TEST_F(CommandLine, ExportOfStereoPutsMonoSlicesOnBothChannels)
{
    const std::string path = write({ solid(0x0F00, 1, 1, { 1, 2, -1, -2 }, 0x10), solid(0x0F00, 1, 1, { 5 }) });
    const std::string out = dir.file("export");
    ASSERT_EQ(run({ "--export", out, path }).code, 0);
    const std::vector<std::uint8_t> wav = readAll(out + "/audio.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav[22], 2) << "stereo";
    const std::vector<std::uint8_t> samples(wav.begin() + 44, wav.end());
    EXPECT_EQ(samples, (std::vector<std::uint8_t> { 129, 127, 130, 126, 133, 133 }));
}

TEST_F(CommandLine, ExportOfAnEmptyPictureWritesNoPng)
{
    const std::string path = write({ paletteChunk(0, 4, 0, { 0x0FFF }) });
    const std::string out = dir.file("export");
    ASSERT_EQ(run({ "--export", out, path }).code, 0);
    std::ifstream list(out + "/frames.txt");
    std::string line;
    std::getline(list, line);
    EXPECT_EQ(line, "- READ_OK 0 4 0 0");
    EXPECT_FALSE(std::filesystem::exists(out + "/frame00000.png"));
}

TEST_F(CommandLine, ExportIntoSomethingThatIsNoDirectoryFails)
{
    const std::string path = write({ solid(0x0F00, 1, 1) });
    const std::string blocker = dir.file("file");
    testing::writeBytes(blocker, { 'x' });
    const CliRun result = run({ "--export", blocker, path });
    EXPECT_EQ(result.code, EXIT_CLI_NO_FILE);
    EXPECT_EQ(result.err.rfind("zoetra: " + blocker + ": ", 0), 0u);
}

} // namespace
} // namespace zoetra
