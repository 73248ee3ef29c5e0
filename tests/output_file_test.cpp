/*
 * Checks writing into a folder held open as an OutputFolder, run against real files in a temporary
 * directory. Each test plants files, links or folders by path, acts through the folder object,
 * then reads the directory back by path, so that what the object reports and what is on disk are
 * compared separately. Files are written in one call, or through an OutputFile that has to be
 * closed before its text appears under the final name. Failures come back as an OutputError whose
 * reason, path and description are checked along with the files left behind.
 */
#include "platform/output_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace zoetra {
namespace {

// A file that can't be opened reads as an empty string, so a missing file and an empty one look
// the same here; tests that care which it is also compare the directory's names.
std::string contents(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

void plant(const std::string& path, const std::string& text)
{
    // The temporary stream is flushed and closed at the end of this statement, so the text is on
    // disk when plant returns. An existing file is truncated first.
    std::ofstream(path, std::ios::binary) << text;
}

// The names in a folder.
std::set<std::string> namesIn(const std::string& dir)
{
    std::set<std::string> names;
    // The iterator skips "." and ".." but yields entries of any kind, so a temporary file left
    // behind shows up in the comparison. The set makes the directory's own order irrelevant.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// Reports a failed open with its description and still returns the null pointer. A fatal ASSERT
// can't be used in a function that returns a value, so each caller asserts the result before using
// it.
std::unique_ptr<OutputFolder> openFolder(const std::string& path)
{
    OutputError error;
    std::unique_ptr<OutputFolder> folder = OutputFolder::open(path, &error);
    EXPECT_TRUE(folder) << describeOutputError(error);
    return folder;
}

TEST(OutputFile, WritesANewFileOrReplacesARegularOne)
{
    testing::TempDir dir;
    // The old text is longer than the three bytes that replace it; if the file were overwritten
    // without being cut, the tail would show in the contents check.
    plant(dir.file("old"), "a much longer old text");
    const std::unique_ptr<OutputFolder> folder = openFolder(dir.path().string());
    ASSERT_TRUE(folder);
    for (const std::string name : { "fresh", "old" }) {
        SCOPED_TRACE(name);
        const OutputError error = folder->writeWholeFile(name, "new", 3);
        EXPECT_EQ(error.reason, OutputError::NONE);
        // The path is filled in on success too, not just beside a failure.
        EXPECT_EQ(error.path, dir.file(name));
        EXPECT_EQ(contents(dir.file(name)), "new");
    }
    EXPECT_EQ(namesIn(dir.path().string()), (std::set<std::string> { "fresh", "old" })) << "no temporary file stays";
}

// Until it is closed the file is elsewhere: the final name keeps what it
// held, and a file dropped unclosed leaves nothing behind.
TEST(OutputFile, TheFinalNameGetsTheFileOnlyWhenItIsWhole)
{
    testing::TempDir dir;
    plant(dir.file("out"), "old");
    const std::unique_ptr<OutputFolder> folder = openFolder(dir.path().string());
    ASSERT_TRUE(folder);
    OutputError error;
    std::unique_ptr<OutputFile> file = folder->create("out", &error);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write("....", 4));
    ASSERT_TRUE(file->writeAt(1, "xy", 2));
    // The write after writeAt goes on at the end of the file, not behind the patched bytes: "...."
    // becomes ".xy." and then ".xy.!". Had writeAt moved the position, "!" would have landed on
    // offset 3.
    ASSERT_TRUE(file->write("!", 1));
    EXPECT_EQ(contents(dir.file("out")), "old");
    ASSERT_TRUE(file->close());
    EXPECT_EQ(contents(dir.file("out")), ".xy.!");

    std::unique_ptr<OutputFile> dropped = folder->create("dropped", &error);
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(dropped->write("half", 4));
    // Destroying the object without close() is what abandons the file; neither "dropped" nor a
    // temporary name may remain.
    dropped.reset();
    EXPECT_EQ(namesIn(dir.path().string()), std::set<std::string> { "out" });
}

// Whatever stands in the file's place that is no regular file, or is the
// protected file, is refused without being touched or waited for, and the
// error names the path.
TEST(OutputFile, RefusesWhatIsNoRegularFileAndTheProtectedFile)
{
    testing::TempDir dir;
    const std::string target = dir.file("target");
    plant(target, "precious");
    struct Case {
        const char* name;
        // Puts the obstacle at the given path. An ASSERT inside one of these lambdas leaves just
        // the lambda, not the test.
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
        { "a hard link to the protected file",
          [&](const std::string& path) { std::filesystem::create_hard_link(target, path); },
          OutputError::INPUT_FILE },
        { "the protected file itself", [](const std::string&) {}, OutputError::INPUT_FILE },
    };
    const std::unique_ptr<OutputFolder> folder = openFolder(dir.path().string());
    ASSERT_TRUE(folder);
    // Protection goes by the file's identity rather than its name, which is why the hard link
    // under another name must be refused as well. The target has to exist by now for its identity
    // to be taken.
    folder->protect(identityOf(target));
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = "planted" + std::to_string(number++);
        // The last case plants nothing and asks for "target" itself. The hard link case shares its
        // reason but its name begins differently, so it still gets planted under its own number,
        // as "planted4".
        if (c.reason == OutputError::INPUT_FILE && std::string_view(c.name).starts_with("the protected"))
            name = "target";
        else
            c.plant(dir.file(name));
        OutputError error;
        EXPECT_FALSE(folder->create(name, &error));
        EXPECT_EQ(error.reason, c.reason);
        EXPECT_EQ(error.path, dir.file(name));
        EXPECT_FALSE(describeOutputError(error).empty());
        EXPECT_EQ(contents(target), "precious");
        // Creating a file through the dangling link would have made its destination appear, so
        // this catches a link that was followed.
        EXPECT_FALSE(std::filesystem::exists(dir.file("nothing")));
    }
}

TEST(OutputFile, AFailedWriteSaysWhyNamesTheFileAndLeavesNothing)
{
    testing::TempDir dir;
    plant(dir.file("big"), "old");
    const std::unique_ptr<OutputFolder> folder = openFolder(dir.path().string());
    ASSERT_TRUE(folder);
    // Twice the limit set below, so the data can't fit whatever part of it is accepted first.
    const std::vector<char> bytes(8192, 'x');
    OutputError error;
    {
        // The limit lives just for this block, so that the checks and any failure output after it
        // don't run while it is in force.
        const testing::FileSizeLimit limit(4096);
        error = folder->writeWholeFile("big", bytes.data(), bytes.size());
    }
    EXPECT_EQ(error.reason, OutputError::SYSTEM);
    EXPECT_EQ(error.systemError, EFBIG);
    EXPECT_EQ(error.path, dir.file("big"));
    EXPECT_EQ(describeOutputError(error), std::strerror(EFBIG));
    // The failed write had an old file to replace; that file keeps its text, and the names show no
    // partial file beside it.
    EXPECT_EQ(contents(dir.file("big")), "old");
    EXPECT_EQ(namesIn(dir.path().string()), std::set<std::string> { "big" });
}

// Once open, the folder is the one written into, whatever its path names
// later; a symbolic link in its place is refused at opening.
TEST(OutputFolder, StaysTheFolderItOpened)
{
    testing::TempDir dir;
    const std::string out = dir.file("out"), moved = dir.file("moved"), elsewhere = dir.file("elsewhere");
    std::filesystem::create_directories(out);
    std::filesystem::create_directories(elsewhere);
    plant(elsewhere + "/stale", "keep");
    OutputError error;
    std::filesystem::create_symlink(elsewhere, dir.file("link"));
    EXPECT_FALSE(OutputFolder::open(dir.file("link"), &error));
    EXPECT_EQ(error.reason, OutputError::SYMBOLIC_LINK);

    const std::unique_ptr<OutputFolder> folder = openFolder(out);
    ASSERT_TRUE(folder);
    // From here the path "out" leads through a link to another folder, while the opened one is
    // called "moved". Code that went back to the path would work in "elsewhere".
    std::filesystem::rename(out, moved);
    std::filesystem::create_symlink(elsewhere, out);
    // Both folders now hold a "stale" with different text, so removing the wrong one would succeed
    // silently and be noticed just by the checks at the end.
    plant(moved + "/stale", "old");
    EXPECT_EQ(folder->writeWholeFile("new", "n", 1).reason, OutputError::NONE);
    EXPECT_EQ(folder->removeFile("stale").reason, OutputError::NONE);
    std::vector<std::string> names;
    EXPECT_EQ(folder->listNames(names).reason, OutputError::NONE);
    EXPECT_EQ(names, std::vector<std::string> { "new" });
    EXPECT_EQ(namesIn(moved), std::set<std::string> { "new" });
    EXPECT_EQ(namesIn(elsewhere), std::set<std::string> { "stale" });
    EXPECT_EQ(contents(elsewhere + "/stale"), "keep");
}

TEST(OutputFolder, TheParentOfAPathNamesItsFileAsThePathDoes)
{
    testing::TempDir dir;
    std::filesystem::create_directories(dir.file("sub"));
    const std::string path = dir.file("sub/picture.png");
    std::string name;
    OutputError error;
    // The parent folder must exist, but the picture itself does not yet; the last part of the path
    // comes back in name.
    const std::unique_ptr<OutputFolder> folder = OutputFolder::openParent(path, &name, &error);
    ASSERT_TRUE(folder) << describeOutputError(error);
    EXPECT_EQ(name, "picture.png");
    EXPECT_EQ(folder->pathOf(name), path);
    EXPECT_EQ(folder->writeWholeFile(name, "p", 1).reason, OutputError::NONE);
    EXPECT_EQ(contents(path), "p");

    EXPECT_FALSE(OutputFolder::openParent(dir.file("missing/x.png"), &name, &error));
    EXPECT_EQ(error.reason, OutputError::SYSTEM);
    // The error names the whole path that was asked for, not the missing folder that caused the
    // failure.
    EXPECT_EQ(error.path, dir.file("missing/x.png"));
}

} // namespace
} // namespace zoetra
