// The program's time and memory on files made to cost them: each command runs
// as a child of the test, and its CPU time and largest resident size come
// from the child's resource usage, so that a loaded machine slows it without
// failing it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/cdxl_writer.h"
#include "tests/support/temp_dir.h"

namespace zoetra {
namespace {

using testing::ChunkPlan;

constexpr double BUDGET_CPU_SECONDS = 1.0;
constexpr long BUDGET_RSS_KIB = 64 * 1024;

struct ChildRun {
    int exitCode = -1; // -1 unless it exited
    double cpuSeconds = 0;
    long maxRssKiB = 0;
    std::string output; // its standard output and error
};

// Runs the program with arguments, its output into outputPath, within an
// address space of addressSpace bytes when that is not 0. The test's own
// buffers stay small: a child's largest resident size starts from its
// parent's at the fork.
ChildRun runProgram(const std::vector<std::string>& arguments, const std::string& outputPath,
                    rlim_t addressSpace = 0)
{
    std::vector<std::string> words = { ZOETRA_PROGRAM };
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit limit { addressSpace, addressSpace };
        const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (output < 0 || dup2(output, STDOUT_FILENO) < 0 || dup2(output, STDERR_FILENO) < 0
            || (addressSpace != 0 && setrlimit(RLIMIT_AS, &limit) != 0))
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ChildRun run;
    if (pid < 0)
        return run;
    int status = 0;
    rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.maxRssKiB = usage.ru_maxrss;
    std::ifstream file(outputPath);
    run.output.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return run;
}

// A file of times copies of a chunk's bytes, followed by tail bytes of
// pattern when tail is not 0, written a piece at a time.
void writeFile(const std::string& path, const ChunkPlan& chunk, std::size_t times, std::size_t tail = 0)
{
    const std::vector<std::uint8_t> one = testing::serializeChunk(chunk);
    std::vector<std::uint8_t> piece;
    for (std::size_t i = 0; i < std::min<std::size_t>(times, 32768); ++i)
        piece.insert(piece.end(), one.begin(), one.end());
    std::ofstream file(path, std::ios::binary);
    for (std::size_t written = 0; written < times; written += piece.size() / one.size())
        file.write(reinterpret_cast<const char*>(piece.data()),
                   static_cast<std::streamsize>(std::min(piece.size(), (times - written) * one.size())));
    std::vector<char> pattern(1 << 20);
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<char>(i * 131 + i / 4093);
    for (std::size_t left = tail; left > 0; left -= std::min(left, pattern.size()))
        file.write(pattern.data(), static_cast<std::streamsize>(std::min(left, pattern.size())));
    ASSERT_TRUE(file.good());
}

// A chunk that claims a picture of width x height with no planes over a
// picture block of one byte: 33 bytes in all.
ChunkPlan claimingChunk(std::uint16_t width, std::uint16_t height)
{
    ChunkPlan chunk;
    chunk.width = width;
    chunk.height = height;
    chunk.padding = { 0, 1, 0 };
    return chunk;
}

// The header and palette of a valid 8000 x 8000 picture of 8 planes, whose
// 64,000,000 plane bytes follow.
constexpr std::size_t LARGE_PLANE_BYTES = 8u * 1000u * 8000u;

ChunkPlan largePicture()
{
    ChunkPlan chunk = claimingChunk(8000, 8000);
    chunk.padding = {};
    chunk.planeCount = 8;
    for (std::uint16_t i = 0; i < 256; ++i)
        chunk.palette.push_back(static_cast<std::uint16_t>(i * 0x0123 & 0x0FFF));
    chunk.chunkSize = static_cast<std::uint32_t>(32 + 512 + LARGE_PLANE_BYTES);
    return chunk;
}

class CommandBudget : public ::testing::Test {
protected:
    testing::TempDir dir;
};

TEST_F(CommandBudget, AThumbnailOfAnyFileTakesUnderASecondAnd64MB)
{
    struct Case {
        const char* name;
        std::function<void(const std::string&)> write;
        int exitCode;
    } cases[] = {
        { "one 33-byte chunk claiming 8000 x 8000", [](const std::string& path) {
              writeFile(path, claimingChunk(8000, 8000), 1);
          }, 0 },
        { "50 of those", [](const std::string& path) { writeFile(path, claimingChunk(8000, 8000), 50); }, 0 },
        { "65535 x 1024", [](const std::string& path) { writeFile(path, claimingChunk(65535, 1024), 1); }, 0 },
        { "a million chunks of 32 bytes", [](const std::string& path) { writeFile(path, ChunkPlan {}, 1000000); },
          1 },
        { "a valid 8000 x 8000 picture of 8 planes", [](const std::string& path) {
              writeFile(path, largePicture(), 1, LARGE_PLANE_BYTES);
          }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("hostile.cdxl");
        c.write(file);
        const ChildRun run = runProgram({ "--thumbnail", file, dir.file("thumb.png") }, dir.file("output.txt"));
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_LT(run.cpuSeconds, BUDGET_CPU_SECONDS);
        EXPECT_LT(run.maxRssKiB, BUDGET_RSS_KIB);
    }
}

TEST_F(CommandBudget, InfoHoldsNeitherTheIndexNorAPicture)
{
    const std::string many = dir.file("many.cdxl");
    writeFile(many, ChunkPlan {}, 1000000);
    const ChildRun manyRun = runProgram({ "--info", many }, dir.file("output.txt"));
    EXPECT_EQ(manyRun.exitCode, 0) << manyRun.output;
    EXPECT_EQ(manyRun.output, "0 x 0 (1 colors) without audio (length 333:20)\n");
    EXPECT_LT(manyRun.cpuSeconds, BUDGET_CPU_SECONDS);
    EXPECT_LT(manyRun.maxRssKiB, BUDGET_RSS_KIB);

    const std::string large = dir.file("large.cdxl");
    writeFile(large, largePicture(), 1, LARGE_PLANE_BYTES);
    const ChildRun largeRun = runProgram({ "--info", large }, dir.file("output.txt"), rlim_t { 100 } << 20);
    EXPECT_EQ(largeRun.exitCode, 0) << largeRun.output;
    EXPECT_EQ(largeRun.output, "8000 x 8000 (256 colors) without audio (length 0:00)\n");
}

} // namespace
} // namespace zoetra
