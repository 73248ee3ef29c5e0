// The zoetra program as a child, for what only a whole process shows: an
// export stopped by a signal, its folder swapped for a symbolic link while
// it runs, and an export under an address-space limit. Each test waits for
// a point it can see (a frame file appearing), never for a length of time.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "tests/child_process.h"
#include "tests/support/cdxl_writer.h"
#include "tests/support/temp_dir.h"

namespace zoetra {
namespace {

using testing::ChunkPlan;
using testing::paletteChunk;
using testing::serializeFile;

using testing::ChildLimits;
using testing::contents;
using testing::waitForExit;
using testing::waitForFile;

pid_t startProgram(const std::vector<std::string>& arguments, const std::string& logs, ChildLimits limits = {})
{
    return testing::startProgram(ZOETRA_PROGRAM, arguments, logs, limits);
}

std::set<std::string> namesIn(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// Whether the file is a PNG to its last chunk: the signature, and IEND with
// its CRC as the last twelve bytes.
bool isWholePng(const std::string& path)
{
    const std::string png = contents(path);
    return png.size() >= 8 + 12 && png.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0
        && png.compare(png.size() - 12, 12, std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12)) == 0;
}

std::uint32_t le32(const std::string& bytes, std::size_t at)
{
    return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8
        | std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
}

// What an export folder must hold whatever stopped the export: frames.txt
// naming exactly the frame files there, each a whole PNG, an audio.wav
// whose header gives its sizes, and no temporary file. The frames listed.
std::size_t expectAWholeExport(const std::string& out)
{
    std::set<std::string> listed;
    std::size_t lines = 0;
    std::istringstream list(contents(out + "/frames.txt"));
    for (std::string line; std::getline(list, line); ++lines) {
        const std::string name = line.substr(0, line.find(' '));
        if (name != "-")
            listed.insert(name);
    }
    std::set<std::string> frames;
    for (const std::string& name : namesIn(out)) {
        EXPECT_NE(name[0], '.') << name << " is left behind";
        if (name.starts_with("frame") && name.ends_with(".png")) {
            frames.insert(name);
            EXPECT_TRUE(isWholePng(out + "/" + name)) << name;
        }
    }
    EXPECT_EQ(frames, listed);
    const std::string wav = contents(out + "/audio.wav");
    EXPECT_GE(wav.size(), 44u);
    if (wav.size() >= 44) {
        const std::uint32_t data = le32(wav, 40);
        EXPECT_EQ(le32(wav, 4), wav.size() - 8);
        EXPECT_EQ(wav.size() - 44, data + (data & 1));
    }
    return lines;
}

// Chunks that export slowly for their size: a large picture of one plane,
// each with a little sound, so that there is a frame file to wait for long
// before the last.
constexpr std::size_t SLOW_CHUNKS = 400;

class ExportProcess : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::mt19937 random(3);
        std::vector<std::uint8_t> pens(512 * 256);
        for (std::uint8_t& pen : pens)
            pen = static_cast<std::uint8_t>(random() & 1);
        ChunkPlan chunk = paletteChunk(512, 256, 1, { 0x0000, 0x0FFF }, pens);
        chunk.audio.assign(441, 3);
        files_ = new testing::TempDir;
        slowFile_ = files_->file("slow.cdxl");
        ASSERT_TRUE(testing::writeBytes(slowFile_, serializeFile(std::vector<ChunkPlan>(SLOW_CHUNKS, chunk))));
    }
    static void TearDownTestSuite()
    {
        delete files_;
        files_ = nullptr;
    }

    static testing::TempDir* files_;
    static std::string slowFile_;
    testing::TempDir dir;
};

testing::TempDir* ExportProcess::files_ = nullptr;
std::string ExportProcess::slowFile_;

TEST_F(ExportProcess, ASignalStopsItWithTheFramesWrittenWholeAndListed)
{
    for (const int signal : { SIGINT, SIGTERM }) {
        SCOPED_TRACE(strsignal(signal));
        const std::string out = dir.file(std::string("export-") + std::to_string(signal));
        const pid_t pid = startProgram({ "--export", out, slowFile_ }, out, { .oneCore = true });
        ASSERT_GT(pid, 0);
        if (!waitForFile(pid, out + "/frame00003.png"))
            continue;
        kill(pid, signal);
        EXPECT_EQ(waitForExit(pid), 128 + signal);
        const std::size_t listed = expectAWholeExport(out);
        EXPECT_GE(listed, 4u);
        EXPECT_LT(listed, SLOW_CHUNKS);
        EXPECT_NE(contents(out + ".err").find("stopped by a signal"), std::string::npos) << contents(out + ".err");
    }
}

// The folder renamed and a symbolic link put in its place while the export
// runs: the export goes on in the folder it opened, and the link's target,
// with a frame of its own there, is neither written nor cleaned up.
TEST_F(ExportProcess, AFolderSwappedForASymbolicLinkKeepsTheExportWhereItBegan)
{
    const std::string out = dir.file("out"), moved = dir.file("out.old"), elsewhere = dir.file("elsewhere");
    std::filesystem::create_directories(elsewhere);
    ASSERT_TRUE(testing::writeBytes(elsewhere + "/frame09999.png", { 'm', 'i', 'n', 'e' }));
    const pid_t pid = startProgram({ "--export", out, slowFile_ }, dir.file("swap"), { .oneCore = true });
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitForFile(pid, out + "/frame00003.png"));
    std::filesystem::rename(out, moved);
    std::filesystem::create_symlink(elsewhere, out);
    EXPECT_EQ(waitForExit(pid), 0) << contents(dir.file("swap.err"));
    EXPECT_EQ(namesIn(elsewhere), std::set<std::string> { "frame09999.png" });
    EXPECT_EQ(contents(elsewhere + "/frame09999.png"), "mine");
    EXPECT_EQ(expectAWholeExport(moved), SLOW_CHUNKS);
}

#ifndef ZOETRA_SANITIZED
// Under an address-space limit that leaves room for the export but not for
// a thread a core, or for no thread at all (each would reserve a stack of
// 1 GiB): it goes on with the threads it could start, or encodes on the one
// that reads. (Sanitizers neither run under such a limit nor use memory as
// the plain build does.)
TEST_F(ExportProcess, ExportsUnderAnAddressSpaceLimit)
{
    const std::string path = dir.file("noise.cdxl");
    ASSERT_TRUE(testing::writeBytes(path, serializeFile(std::vector<ChunkPlan>(60, testing::noiseChunk(320, 256, 5)))));
    const struct {
        const char* name;
        ChildLimits limits;
    } cases[] = {
        { "100 MB", { .addressSpace = rlim_t { 100 } << 20 } },
        { "200 MB", { .addressSpace = rlim_t { 200 } << 20 } },
        { "200 MB, no room for a thread", { .addressSpace = rlim_t { 200 } << 20, .stack = rlim_t { 1 } << 30 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.file(std::string("export-") + c.name);
        const pid_t pid = startProgram({ "--export", out, path }, out, c.limits);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(waitForExit(pid), 0) << contents(out + ".err");
        EXPECT_EQ(expectAWholeExport(out), 60u);
    }
}
#endif

} // namespace
} // namespace zoetra
