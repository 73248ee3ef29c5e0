#include "platform/output_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace zoetra {
namespace {

std::string contents(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

void plant(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

TEST(OutputFile, WritesANewFileOrReplacesARegularOne)
{
    testing::TempDir dir;
    const std::string fresh = dir.file("fresh"), old = dir.file("old");
    plant(old, "a much longer old text");
    for (const std::string& path : { fresh, old }) {
        SCOPED_TRACE(path);
        const OutputError error = writeWholeFile(path, "new", 3);
        EXPECT_EQ(error.reason, OutputError::NONE);
        EXPECT_EQ(contents(path), "new");
    }
}

TEST(OutputFile, WriteAtFillsInWithoutMovingTheEnd)
{
    testing::TempDir dir;
    OutputError error;
    std::unique_ptr<OutputFile> file = OutputFile::create(dir.file("out"), &error);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write("....", 4));
    ASSERT_TRUE(file->writeAt(1, "xy", 2));
    ASSERT_TRUE(file->write("!", 1));
    ASSERT_TRUE(file->close());
    EXPECT_EQ(contents(dir.file("out")), ".xy.!");
}

// Whatever stands in the file's place that is no regular file is refused
// without being touched or waited for, and the error names the path.
TEST(OutputFile, RefusesWhatIsNoRegularFile)
{
    testing::TempDir dir;
    const std::string target = dir.file("target");
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> plant;
        OutputError::Reason reason;
    } cases[] = {
        { "a symbolic link to a file", [&](const std::string& path) { std::filesystem::create_symlink(target, path); },
          OutputError::SYMBOLIC_LINK },
        { "a symbolic link to nothing",
          [&](const std::string& path) { std::filesystem::create_symlink(dir.file("nothing"), path); },
          OutputError::SYMBOLIC_LINK },
        { "a FIFO without a reader", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
          OutputError::NOT_A_FILE },
        { "a directory", [](const std::string& path) { std::filesystem::create_directory(path); },
          OutputError::SYSTEM },
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plant(target, "precious");
        const std::string path = dir.file("planted" + std::to_string(number++));
        c.plant(path);
        OutputError error;
        EXPECT_FALSE(OutputFile::create(path, &error));
        EXPECT_EQ(error.reason, c.reason);
        EXPECT_EQ(error.path, path);
        EXPECT_FALSE(describeOutputError(error).empty());
        EXPECT_EQ(contents(target), "precious");
        EXPECT_FALSE(std::filesystem::exists(dir.file("nothing")));
    }
}

TEST(OutputFile, AFailedWriteSaysWhyAndNamesTheFile)
{
    testing::TempDir dir;
    const std::string path = dir.file("big");
    const std::vector<char> bytes(8192, 'x');
    OutputError error;
    {
        const testing::FileSizeLimit limit(4096);
        error = writeWholeFile(path, bytes.data(), bytes.size());
    }
    EXPECT_EQ(error.reason, OutputError::SYSTEM);
    EXPECT_EQ(error.systemError, EFBIG);
    EXPECT_EQ(error.path, path);
    EXPECT_EQ(describeOutputError(error), std::strerror(EFBIG));
}

} // namespace
} // namespace zoetra
