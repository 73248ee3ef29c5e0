// Damaged files through every headless command: each must end with a defined
// exit code and a message, never a crash or a sanitizer report.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "anim/animation.h"
#include "anim/frame_reader.h"
#include "cli/command_line.h"
#include "tests/support/cdxl_writer.h"
#include "tests/support/temp_dir.h"
#include "texts/open_failure.h"

namespace zoetra {
namespace {

using testing::ChunkPlan;

// Builds the undamaged starting point that the tests alter: a 20 x 6 picture in 8 planes with 256
// palette entries and 64 bytes of sound. The palette entries are all the same colour, so these
// tests can judge sizes, results and messages but not decoded colours.
ChunkPlan goodChunk(std::uint8_t info = 0)
{
    std::vector<std::uint8_t> pens(20 * 6);
    // The cast keeps the low 8 bits, so pen 36 is 252 and pen 37 wraps from 259 to 3. As 7 shares
    // no factor with 256, the 120 pens are all different.
    for (std::size_t i = 0; i < pens.size(); ++i)
        pens[i] = static_cast<std::uint8_t>(i * 7);
    ChunkPlan chunk = testing::paletteChunk(20, 6, 8, std::vector<std::uint16_t>(256, 0x0ABC), pens);
    // An even length, so the same sound also divides evenly between two channels when info carries
    // the stereo bit 0x10; the odd stereo case below shortens it to 63 to break this.
    chunk.audio.assign(64, 3);
    chunk.info = info;
    return chunk;
}

// Puts the damaged chunk between two good ones, so a command has already accepted a chunk when it
// meets the damage and has more data behind it. The callback changes the plan after it is
// complete, which leaves the fields it doesn't touch describing the original picture.
std::vector<std::uint8_t> fileWith(const std::function<void(ChunkPlan&)>& damage)
{
    ChunkPlan bad = goodChunk();
    damage(bad);
    return testing::serializeFile({ goodChunk(), bad, goodChunk(1) });
}

TEST(DamagedFiles, EveryCommandEndsCleanly)
{
    // The three plans differ only in info, so a third of the bytes is one chunk, and the first
    // case's cut 10 bytes further on falls inside the second chunk's header.
    const std::vector<std::uint8_t> good = testing::serializeFile({ goodChunk(), goodChunk(1), goodChunk(0x11) });
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        { "truncated in a header", std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 3 + 10) },
        { "truncated in a picture", std::vector<std::uint8_t>(good.begin(), good.end() - 100) },
        { "chunk size 0", fileWith([](ChunkPlan& c) { c.chunkSize = 0; }) },
        { "chunk size 16", fileWith([](ChunkPlan& c) { c.chunkSize = 16; }) },
        { "chunk size 32", fileWith([](ChunkPlan& c) { c.chunkSize = 32; }) },
        { "huge chunk size", fileWith([](ChunkPlan& c) { c.chunkSize = 0xFFFFFFF0; }) },
        { "nine planes", fileWith([](ChunkPlan& c) { c.headerPlaneCount = 9; }) },
        { "31 planes", fileWith([](ChunkPlan& c) { c.headerPlaneCount = 31; }) },
        { "255 planes", fileWith([](ChunkPlan& c) { c.headerPlaneCount = 255; }) },
        { "palette too short", fileWith([](ChunkPlan& c) { c.paletteSize = 3; }) },
        { "palette past the block", fileWith([](ChunkPlan& c) { c.paletteSize = 0xFFFF; }) },
        { "planes past the block", fileWith([](ChunkPlan& c) { c.planes.resize(c.planes.size() / 2); }) },
        { "sound larger than the chunk", fileWith([](ChunkPlan& c) { c.soundSize = 0xFFFF; }) },
        { "odd stereo sound", fileWith([](ChunkPlan& c) { c.info = 0x10; c.audio.resize(63); }) },
        { "width 0", fileWith([](ChunkPlan& c) { c.width = 0; }) },
        { "height 0", fileWith([](ChunkPlan& c) { c.height = 0; }) },
        { "HAM with one plane", fileWith([](ChunkPlan& c) { c.info = 1; c.headerPlaneCount = 1; }) },
        { "wide but empty", fileWith([](ChunkPlan& c) { c.width = 0xFFFF; c.height = 1; }) },
        { "only headers", std::vector<std::uint8_t>(good.begin(), good.begin() + 32) },
        { "all bytes 0xFF", std::vector<std::uint8_t>(4096, 0xFF) },
        { "many header-only chunks claiming a picture", [] {
              // No plane data is supplied, yet 320 x 256 in 8 planes would need 81920 bytes. Over
              // 2000 chunks that is a claim of about 164 million bytes from a small file, so sizes
              // must not be taken from the headers alone.
              ChunkPlan chunk;
              chunk.width = 320;
              chunk.height = 256;
              chunk.planeCount = 8;
              return testing::serializeFile(std::vector<ChunkPlan>(2000, chunk));
          }() },
    };
    testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("damaged.cdxl");
        ASSERT_TRUE(testing::writeBytes(path, c.bytes));
        // The order matters: the comparison after the loop takes codes[1] as the result of --check
        // and codes[2] as that of --export.
        const std::vector<std::vector<std::string>> commands
            = { { "--info", path }, { "--check", path }, { "--export", dir.file("out"), path } };
        std::vector<int> codes;
        for (const auto& arguments : commands) {
            SCOPED_TRACE(arguments[0]);
            // The views point into the strings held by commands, which has to outlive the call.
            std::vector<std::string_view> views(arguments.begin(), arguments.end());
            std::ostringstream out, err;
            const int code = runCommandLine(views, nullptr, out, err);
            codes.push_back(code);
            // A non-fatal check, so that the remaining commands still run and codes gets its three
            // entries for the comparison below.
            EXPECT_TRUE(code == EXIT_CLI_OK || code == EXIT_CLI_NO_FILE || code == EXIT_CLI_DAMAGED) << code;
            if (code == EXIT_CLI_NO_FILE) {
                // Searching backwards from position 0 can match only at the very start, so the
                // result is 0 if the message begins with the prefix and npos otherwise.
                EXPECT_EQ(err.str().rfind("zoetra: ", 0), 0u);
            } else if (arguments[0] != "--export") {
                EXPECT_FALSE(out.str().empty());
            }
        }
        // No chunk here lacks a decoder: what --check finds, --export finds too.
        EXPECT_EQ(codes[2], codes[1]) << "--export and --check";
    }
}

struct InfoRun {
    int code;
    std::string out;
    std::string err;
};

// Runs --info inside the test process with its two output streams captured apart, so that a
// warning on stderr can't be mistaken for part of the summary.
InfoRun runInfo(const std::string& path)
{
    const std::vector<std::string_view> arguments { "--info", path };
    std::ostringstream out, err;
    const int code = runCommandLine(arguments, nullptr, out, err);
    return { code, out.str(), err.str() };
}

// Which chunks of the file at path read, in order.
std::vector<ReadResult> readEveryChunk(const std::string& path)
{
    std::array<FrameBuffer*, 2> buffers {};
    std::unique_ptr<Animation> animation = openForReading(path, buffers);
    std::vector<ReadResult> results;
    // If the file doesn't open, the loop is skipped and the result is empty, so callers check the
    // size before they rely on the entries. Reads alternate between the two buffers, and a failed
    // read doesn't end the loop.
    for (std::size_t i = 0; animation && i < animation->chunks.size(); ++i)
        results.push_back(readChunkAt(*animation, i, *buffers[i % 2]));
    return results;
}

// A chunk whose parts do not fit in its own size is left out of the picture's
// size by every way of opening, and fails to read; the others read, with the
// maxima the file has without it.
TEST(DamagedFiles, ChunksThatCannotBeReadLeaveThePictureToTheOthers)
{
    ChunkPlan stereoTooLong = goodChunk(0x10);
    stereoTooLong.soundSize = 0x4000;
    ChunkPlan veryWide = goodChunk();
    // The planes were laid out for a width of 20. At 32767 pixels, 6 rows of 8 planes need at
    // least 196602 bytes, far more than the chunk holds.
    veryWide.width = 32767;
    ChunkPlan tallHam = goodChunk(1);
    tallHam.height = 0xFFFF;
    struct Case {
        const char* name;
        std::vector<ChunkPlan> chunks;
        std::vector<ChunkPlan> readable; // the chunks that set the maxima
        std::string warning;             // after "zoetra: PATH: " on --info's stderr
    } cases[] = {
        { "a chunk claiming 32767 x 6 among good ones", { goodChunk(), veryWide, goodChunk(1) },
          { goodChunk(), goodChunk(1) }, "1 chunk cannot be read and is left out of the picture's size\n" },
        { "a stereo chunk whose sound does not fit", { goodChunk(), stereoTooLong }, { goodChunk() },
          "1 chunk cannot be read and is left out of the picture's size\n" },
        { "two of them, the first chunk among them", { veryWide, goodChunk(), tallHam }, { goodChunk() },
          "2 chunks cannot be read and are left out of the picture's size\n" },
        { "none of them", { goodChunk(), goodChunk(0x11) }, { goodChunk(), goodChunk(0x11) }, "" },
    };
    testing::TempDir dir;
    const std::string path = dir.file("damaged.cdxl");
    const std::string readablePath = dir.file("readable.cdxl");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testing::writeBytes(path, testing::serializeFile(c.chunks)));
        // The reference file holds just the readable chunks; opening it gives the expected maxima
        // without working them out by hand here.
        ASSERT_TRUE(testing::writeBytes(readablePath, testing::serializeFile(c.readable)));
        std::unique_ptr<Animation> expected = openAnimation(readablePath);
        ASSERT_TRUE(expected);
        // Valid because readable is chunks with the bad ones taken out: the third case gives 3 - 1
        // = 2.
        const std::size_t unreadable = c.chunks.size() - c.readable.size();

        FileSummary summary = summariseFile(path);
        std::unique_ptr<Animation> opened[] = { openAnimation(path), openFirstChunks(path, c.chunks.size()),
                                                std::move(summary.animation) };
        for (const std::unique_ptr<Animation>& animation : opened) {
            ASSERT_TRUE(animation);
            EXPECT_EQ(animation->width, expected->width);
            EXPECT_EQ(animation->height, expected->height);
            EXPECT_EQ(animation->planeCount, expected->planeCount);
            // In the third case the sole chunk with info 1 is an unreadable one, so nothing it
            // would contribute may show in the flags.
            EXPECT_EQ(animation->flags, expected->flags);
            EXPECT_EQ(animation->maxSoundSize, expected->maxSoundSize);
            EXPECT_EQ(animation->maxDecodedBytes, expected->maxDecodedBytes);
            EXPECT_EQ(animation->unreadableChunks, unreadable);
        }

        const std::vector<ReadResult> results = readEveryChunk(path);
        // Unreadable chunks keep their place in the index and yield a result too, so the size
        // matches all chunks, not just the readable ones.
        ASSERT_EQ(results.size(), c.chunks.size());
        EXPECT_EQ(std::count(results.begin(), results.end(), READ_OK), std::ptrdiff_t(c.readable.size()));

        const InfoRun info = runInfo(path);
        EXPECT_EQ(info.code, EXIT_CLI_OK);
        // Both outputs are cut at the position of " (" in the damaged file's output, and what
        // follows is not compared. If " (" is absent, find gives npos and the whole texts are
        // compared.
        EXPECT_EQ(info.out.substr(0, info.out.find(" (")), runInfo(readablePath).out.substr(0, info.out.find(" (")));
        EXPECT_EQ(info.err, c.warning.empty() ? "" : "zoetra: " + path + ": " + c.warning);
    }
}

TEST(DamagedFiles, AFileOfChunksThatCannotBeReadDoesNotOpen)
{
    ChunkPlan veryWide = goodChunk();
    veryWide.width = 32767;
    ChunkPlan stereoTooLong = goodChunk(0x10);
    stereoTooLong.soundSize = 0x4000;
    testing::TempDir dir;
    const std::string path = dir.file("damaged.cdxl");
    ASSERT_TRUE(testing::writeBytes(path, testing::serializeFile({ veryWide, stereoTooLong })));

    // One record for each way of opening, so a reason set by one call can't hide that another left
    // its own unset.
    OpenFailure failures[3];
    EXPECT_FALSE(openAnimation(path, &failures[0]));
    EXPECT_FALSE(openFirstChunks(path, 2, &failures[1]));
    EXPECT_FALSE(summariseFile(path, &failures[2]).animation);
    for (const OpenFailure& failure : failures)
        EXPECT_EQ(failure.reason, OpenFailure::NO_READABLE_CHUNKS);
    EXPECT_EQ(openFailureMessage(nullptr, "a.cdxl", failures[0]), "No chunk of a.cdxl can be read");

    const InfoRun info = runInfo(path);
    // The file exists, but with no readable chunk it gets the same exit code as one that can't be
    // opened. A single readable chunk is enough for EXIT_CLI_OK, as the test above shows.
    EXPECT_EQ(info.code, EXIT_CLI_NO_FILE);
    EXPECT_EQ(info.out, "");
    EXPECT_EQ(info.err, "zoetra: " + path + ": no chunk of it can be read\n");
}

// The chunks of callnow.xl are 15304 bytes each; the width is at byte 14 of a
// chunk's header.
TEST(DamagedFiles, RealFileWithOneChunkClaimingAWidePicture)
{
    const std::filesystem::path sample = "/work/shared/samples/callnow.xl";
    if (!std::filesystem::exists(sample))
        GTEST_SKIP() << "sample file not present: " << sample;
    std::ifstream in(sample, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. Stream buffer iterators also keep bytes that look like whitespace, which
    // formatted reading would skip.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr std::size_t CHUNK_BYTES = 15304;
    // Counted from 0, so this is the 21st chunk, starting at byte 20 * 15304 = 306080.
    constexpr std::size_t DAMAGED = 20;
    ASSERT_GE(bytes.size(), (DAMAGED + 1) * CHUNK_BYTES);
    testing::TempDir dir;
    const std::string good = dir.file("good.xl");
    const std::string damaged = dir.file("damaged.xl");
    ASSERT_TRUE(testing::writeBytes(good, bytes));
    // The width is stored high byte first, so 0x7F then 0xFF claims 32767 pixels. The good copy
    // has to be written before these two bytes change.
    bytes[DAMAGED * CHUNK_BYTES + 14] = 0x7F;
    bytes[DAMAGED * CHUNK_BYTES + 15] = 0xFF;
    ASSERT_TRUE(testing::writeBytes(damaged, bytes));

    const InfoRun info = runInfo(damaged);
    EXPECT_EQ(info.code, EXIT_CLI_OK);
    // Here the complete output must match, since both files have the same number of chunks and
    // differ in two bytes.
    EXPECT_EQ(info.out, runInfo(good).out);
    EXPECT_EQ(info.err, "zoetra: " + damaged + ": 1 chunk cannot be read and is left out of the picture's size\n");

    const std::vector<ReadResult> results = readEveryChunk(damaged);
    // Guards the indexing below: index 21 needs at least 22 results, and a file that failed to
    // open would give none.
    ASSERT_GT(results.size(), DAMAGED + 1);
    EXPECT_EQ(results[DAMAGED - 1], READ_OK);
    EXPECT_EQ(results[DAMAGED], READ_ERROR);
    // The chunk after the damaged one must still read, so one failure may not upset the position
    // or state used for the next read.
    EXPECT_EQ(results[DAMAGED + 1], READ_OK);
}

} // namespace
} // namespace zoetra
