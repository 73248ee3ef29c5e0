// zoetra --convert as a child, through zoetra-convert: what a whole run of
// several files shows (the names of the videos, the exit code of all), an
// existing video kept without --force, an input never written over, a
// signal that cancels every conversion and leaves nothing behind, and the
// progress drawn on a terminal only. Each waits for a point it can see (a
// temporary file appearing, the program's end), never for a length of time.
#include <gtest/gtest.h>


#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/child_process.h"
#include "tests/support/cdxl_writer.h"
#include "tests/support/temp_dir.h"

namespace zoetra {
namespace {

using testing::ChunkPlan;
using testing::contents;
using testing::paletteChunk;
using testing::serializeFile;
using testing::waitForExit;

// Matroska's first four bytes, its EBML header's id.
const std::string MATROSKA_START = "\x1a\x45\xdf\xa3";

std::set<std::string> namesIn(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// chunks small pictures with a little sound each.
std::vector<ChunkPlan> smallChunks(std::size_t chunks)
{
    ChunkPlan chunk = paletteChunk(16, 8, 1, { 0x0000, 0x0F80 }, std::vector<std::uint8_t>(16 * 8, 1));
    chunk.audio.assign(200, 5);
    return std::vector<ChunkPlan>(chunks, chunk);
}

class ConvertProcess : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::vector<ChunkPlan>& chunks)
    {
        const std::string path = dir.file(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        EXPECT_TRUE(testing::writeBytes(path, serializeFile(chunks)));
        return path;
    }

    // Runs zoetra with these arguments to its end; its exit code, with its
    // standard error in err.
    int convert(const std::vector<std::string>& arguments)
    {
        const std::string logs = dir.file("run");
        const pid_t pid = testing::startProgram(ZOETRA_PROGRAM, arguments, logs);
        EXPECT_GT(pid, 0);
        const int code = waitForExit(pid);
        err = contents(logs + ".err");
        std::filesystem::remove(logs + ".err");
        return code;
    }

    testing::TempDir dir;
    std::string err;
};

TEST_F(ConvertProcess, AnExistingVideoIsReplacedOnlyWithForce)
{
    const std::string input = write("anim.cdxl", smallChunks(10));
    const std::string out = dir.file("out.mkv");
    ASSERT_TRUE(testing::writeBytes(out, { 'm', 'i', 'n', 'e' }));
    EXPECT_EQ(convert({ "--convert", out, input }), 1);
    EXPECT_EQ(contents(out), "mine");
    EXPECT_NE(err.find("zoetra: " + out + ": exists"), std::string::npos) << err;

    EXPECT_EQ(convert({ "--convert", "--force", out, input }), 0) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(contents(out).substr(0, 4), MATROSKA_START);
    EXPECT_EQ(namesIn(dir.path().string()), (std::set<std::string> { "anim.cdxl", "out.mkv" }));
}

// Two files of one name into a folder: a video each, the longer file's
// the larger; one already there is kept without --force and the other
// still written.
TEST_F(ConvertProcess, FilesOfTheSameNameGetVideosOfTheirOwn)
{
    const std::string longer = write("x/anim.cdxl", smallChunks(60));
    const std::string shorter = write("y/anim.cdxl", smallChunks(1));
    const std::string out = dir.file("videos");
    std::filesystem::create_directory(out);
    EXPECT_EQ(convert({ "--convert", out, longer, shorter }), 0) << err;
    EXPECT_EQ(namesIn(out), (std::set<std::string> { "anim.mkv", "anim-2.mkv" }));
    EXPECT_EQ(contents(out + "/anim.mkv").substr(0, 4), MATROSKA_START);
    EXPECT_GT(std::filesystem::file_size(out + "/anim.mkv"), std::filesystem::file_size(out + "/anim-2.mkv"));

    std::filesystem::remove(out + "/anim-2.mkv");
    ASSERT_TRUE(testing::writeBytes(out + "/anim.mkv", { 'm', 'i', 'n', 'e' }));
    EXPECT_EQ(convert({ "--convert", out + "/", longer, shorter }), 1);
    EXPECT_EQ(contents(out + "/anim.mkv"), "mine");
    EXPECT_EQ(namesIn(out), (std::set<std::string> { "anim.mkv", "anim-2.mkv" }));
}

// Every file is tried; the run ends with the worst of their codes, and one
// that does not open is named.
TEST_F(ConvertProcess, TheRunEndsWithTheWorstExitCodeOfItsFiles)
{
    const std::string good = write("good.cdxl", smallChunks(5));
    std::vector<std::uint8_t> cut = serializeFile(smallChunks(5));
    cut.resize(cut.size() - 20);
    const std::string damaged = dir.file("damaged.cdxl");
    ASSERT_TRUE(testing::writeBytes(damaged, cut));
    const std::string missing = dir.file("missing.cdxl");
    struct Case {
        const char* what;
        std::vector<std::string> files;
        int code;
        std::set<std::string> videos;
    } cases[] = {
        { "good ones", { good, good }, 0, { "good.mkv", "good-2.mkv" } },
        { "a damaged one", { good, damaged }, 3, { "good.mkv", "damaged.mkv" } },
        { "a missing one among good ones", { good, missing, good }, 1, { "good.mkv", "good-2.mkv" } },
        { "a missing and a damaged one", { missing, damaged }, 1, { "damaged.mkv" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = dir.file(std::string("into ") + c.what);
        std::filesystem::create_directory(out);
        std::vector<std::string> arguments { "--convert", out };
        arguments.insert(arguments.end(), c.files.begin(), c.files.end());
        EXPECT_EQ(convert(arguments), c.code) << err;
        EXPECT_EQ(namesIn(out), c.videos);
        const bool named = err.find("zoetra: " + missing + ": No such file or directory\n") != std::string::npos;
        EXPECT_EQ(named, c.code == 1) << err;
    }
}

// A picture that the format asked for cannot hold is the wrong choice of
// format, as an unknown extension is: 2, nothing written, and the format
// that holds it named.
TEST_F(ConvertProcess, APictureTheFormatCannotHoldIsAUsageError)
{
    const std::string wide = write("wide.cdxl", { testing::paletteChunk(8200, 1, 1, { 0x0000, 0x0FFF }) });
    EXPECT_EQ(convert({ "--convert", dir.file("wide.mp4"), wide }), 2);
    EXPECT_NE(err.find("FFV1 in .mkv holds it"), std::string::npos) << err;
    EXPECT_EQ(namesIn(dir.path().string()), (std::set<std::string> { "wide.cdxl" }));
}

// The video of one file is never another file being converted (nor itself),
// whatever --force says.
TEST_F(ConvertProcess, NoVideoIsWrittenOverAnInput)
{
    const std::string input = write("videos/clip.mkv", smallChunks(3));
    const std::string other = write("clip.cdxl", smallChunks(3));
    const std::string before = contents(input);
    EXPECT_EQ(convert({ "--convert", "--force", input, input }), 1);
    EXPECT_EQ(convert({ "--convert", "--force", dir.file("videos"), input, other }), 1);
    EXPECT_NE(err.find("zoetra: " + input + ": is one of the files to convert"), std::string::npos) << err;
    EXPECT_EQ(contents(input), before);
    EXPECT_EQ(namesIn(dir.file("videos")), (std::set<std::string> { "clip.mkv", "clip-2.mkv" }));
}

// Chunks that take a while to convert: 320 x 256 pictures of noise in 256
// colours, which the encoder cannot make small quickly, so that there is a
// temporary video to wait for long before the last chunk.
constexpr std::size_t SLOW_CHUNKS = 300;


// SIGINT or SIGTERM while two files convert at once: both are cancelled,
// neither video nor a temporary file is left, and the program ends as the
// signal would have.
TEST_F(ConvertProcess, ASignalCancelsEveryConversionAndLeavesNothing)
{
    const std::string input = dir.file("slow.cdxl");
    ASSERT_TRUE(testing::writeBytes(input, serializeFile(std::vector<ChunkPlan>(SLOW_CHUNKS,
                                                                                testing::noiseChunk(320, 256, 7)))));
    for (const int signal : { SIGINT, SIGTERM }) {
        SCOPED_TRACE(strsignal(signal));
        const std::string out = dir.file("videos-" + std::to_string(signal));
        std::filesystem::create_directory(out);
        const pid_t pid = testing::startProgram(ZOETRA_PROGRAM, { "--convert", out, input, input }, out);
        ASSERT_GT(pid, 0);
        const bool begun = testing::waitUntil(
            pid, [&out] { return !std::filesystem::is_empty(out); }, "a temporary video appeared");
        if (!begun)
            continue;
        kill(pid, signal);
        EXPECT_EQ(waitForExit(pid), 128 + signal) << contents(out + ".err");
        EXPECT_EQ(namesIn(out), std::set<std::string> {});
        EXPECT_NE(contents(out + ".err").find("stopped by a signal"), std::string::npos) << contents(out + ".err");
    }
}

TEST_F(ConvertProcess, ProgressIsDrawnOnATerminalOnly)
{
    const std::string input = write("anim.cdxl", smallChunks(10));
    EXPECT_EQ(convert({ "--convert", dir.file("quiet.mkv"), input }), 0);
    EXPECT_EQ(err, "");

    // Wide enough for the path of the test's file.
    const testing::TerminalRun run = testing::runOnTerminal(ZOETRA_PROGRAM, { "--convert", dir.file("shown.mkv"), input },
                                                            300);
    EXPECT_EQ(run.code, 0) << run.text;
    EXPECT_NE(run.text.find(input + "  10 of 10 frames  "), std::string::npos) << run.text;
    EXPECT_NE(run.text.find("x  done\r\n"), std::string::npos) << run.text;
    EXPECT_EQ(contents(dir.file("shown.mkv")).substr(0, 4), MATROSKA_START);
}

} // namespace
} // namespace zoetra
