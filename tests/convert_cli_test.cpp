// --convert on the command line without converting: its words checked into
// the request that zoetra-convert is given (through a converter that only
// keeps it), the names of the videos written into a folder, the exit code of
// several files, and the progress line with its redraws, from given times.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/convert_command.h"
#include "cli/video_formats.h"
#include "convert/many_files.h"
#include "convert/progress_line.h"
#include "tests/support/temp_dir.h"

namespace zoetra {
namespace {

using namespace std::chrono_literals;

// What a converter was given, kept as values.
struct KeptRequest {
    // The defaults stand for a command line with no options, so a row below names only what it
    // changes. MKV is also what a folder as OUT gets without --format, where no extension tells
    // the format.
    VideoFormat format = VideoFormat::MKV;
    bool force = false, square = false;
    // Empty when no --quality was given, which is not the same as a quality of 0.
    std::optional<std::uint32_t> quality {};
    std::uint32_t sampleRate = 0;
    std::string out {};
    bool intoFolder = false;
    std::vector<std::string> files {};
    PixelShapeChoice pixelShape = PixelShapeChoice::FROM_FILE;
    // Compares each field, so one added here takes part at once, but it holds its default until
    // the converter in runConvert copies it too.
    bool operator==(const KeptRequest&) const = default;
};

struct ConvertRun {
    int code;
    std::string out, err;
    std::optional<KeptRequest> request; // none: the converter was not called
};

// Runs the command line in this process with a converter that stores the request and reports
// success, so no video is made. Code, both streams and the request come back together for a test
// to compare.
ConvertRun runConvert(const std::vector<std::string>& arguments)
{
    std::vector<std::string_view> views(arguments.begin(), arguments.end());
    std::ostringstream out, err;
    std::optional<KeptRequest> kept;
    const CliConverter converter = [&kept](const ConvertRequest& request, std::ostream&) {
        kept = KeptRequest { request.format, request.force, request.square, request.quality,
                             request.rateOverride.sampleRate, std::string(request.out), request.intoFolder,
                             std::vector<std::string>(request.files.begin(), request.files.end()),
                             request.pixelShape };
        return 0;
    };
    const int code = runCommandLine(views, nullptr, out, err, converter);
    return { code, out.str(), err.str(), kept };
}

// Takes the usage text from reportUsage itself, so that the tests need no copy of it to keep up to
// date.
std::string usageLine()
{
    std::ostringstream err;
    EXPECT_EQ(reportUsage(err), EXIT_CLI_USAGE);
    return err.str();
}

// The request for each form, the options in any order and anywhere among
// the operands, repeated (the last counts), joined by '=', and after "--"
// taken as files.
TEST(ConvertCommand, TheWordsBecomeTheRequest)
{
    testing::TempDir dir;
    const std::string folder = dir.file("videos");
    // Has to be there before the runs: the rows with this folder expect intoFolder, and a path
    // with a trailing slash that names no folder is refused.
    std::filesystem::create_directory(folder);
    struct Case {
        std::vector<std::string> arguments;
        KeptRequest request;
    } cases[] = {
        { { "--convert", "out.mkv", "a.cdxl" }, { .out = "out.mkv", .files = { "a.cdxl" } } },
        { { "--convert", "--format=mp4", "--force", "--square", "--quality", "20", "OUT.MP4", "a.cdxl" },
          { VideoFormat::MP4, true, true, 20, 0, "OUT.MP4", false, { "a.cdxl" } } },
        { { "--convert", "--quality=0", "--format", "webm", "out.webm", "a.cdxl" },
          { .format = VideoFormat::WEBM, .quality = 0, .out = "out.webm", .files = { "a.cdxl" } } },
        { { "--convert", "--format", "mp4", "--format", "gif", "out.gif", "a.cdxl" },
          { .format = VideoFormat::GIF, .out = "out.gif", .files = { "a.cdxl" } } },
        { { "--rate", "8000", "--convert", "out.mkv", "a.cdxl" },
          { .sampleRate = 8000, .out = "out.mkv", .files = { "a.cdxl" } } },
        { { "--convert", "out.mkv", "--", "--force" }, { .out = "out.mkv", .files = { "--force" } } },
        { { "--convert", "out.mp4", "--force", "a.cdxl", "--format", "mp4" },
          { .format = VideoFormat::MP4, .force = true, .out = "out.mp4", .files = { "a.cdxl" } } },
        { { "--convert", "--pixel-shape", "hires", "out.mkv", "a.cdxl" },
          { .out = "out.mkv", .files = { "a.cdxl" }, .pixelShape = PixelShapeChoice::HIRES } },
        { { "--convert", "out.gif", "a.cdxl", "--pixel-shape=square", "--square" },
          { .format = VideoFormat::GIF, .square = true, .out = "out.gif", .files = { "a.cdxl" },
            .pixelShape = PixelShapeChoice::SQUARE } },
        { { "--convert", "--", "--format", "x" }, {} }, // "--format" is OUT, and names no format
        { { "--convert", folder, "a.cdxl", "b/a.cdxl" },
          { .out = folder, .intoFolder = true, .files = { "a.cdxl", "b/a.cdxl" } } },
        { { "--convert", "--format", "gif", folder + "/", "a.cdxl" },
          { .format = VideoFormat::GIF, .out = folder + "/", .intoFolder = true, .files = { "a.cdxl" } } },
    };
    for (const Case& c : cases) {
        // Reads the second and third word, so a row needs at least three.
        SCOPED_TRACE(c.arguments[1] + " " + c.arguments[2]);
        const ConvertRun run = runConvert(c.arguments);
        // A row with an empty request is a refusal. After --, the word --format is taken as OUT;
        // it ends in no known extension, so the run must end in the usage code without calling the
        // converter.
        if (c.request.out.empty()) {
            EXPECT_EQ(run.code, EXIT_CLI_USAGE);
            EXPECT_EQ(run.request, std::nullopt);
            continue;
        }
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        ASSERT_TRUE(run.request);
        EXPECT_EQ(*run.request, c.request);
    }
}

// A wrong --convert is said before anything converts or is written: the
// message in the command line's style, then the usage, exit 2; a folder
// that is not there, exit 1.
TEST(ConvertCommand, WrongWordsAreRefusedBeforeConverting)
{
    testing::TempDir dir;
    const std::string file = dir.file("file.mkv");
    // The temporary stream is closed at the end of this statement, so the file is on disk before
    // the first row runs. It serves as an OUT that exists but is no folder.
    std::ofstream(file) << "not a folder";
    const std::string usage = usageLine();
    struct Case {
        std::vector<std::string> arguments;
        int code;
        std::string message; // before the usage, for EXIT_CLI_USAGE
    } cases[] = {
        { { "--convert" }, EXIT_CLI_USAGE, "" },
        { { "--convert", "out.mkv" }, EXIT_CLI_USAGE, "" },
        { { "--convert", "--force", "out.mkv" }, EXIT_CLI_USAGE, "" },
        { { "--convert", "out.avi", "a.cdxl" }, EXIT_CLI_USAGE,
          "zoetra: out.avi: the name ends in none of .mkv, .mp4, .webm, .gif\n" },
        { { "--convert", "mkv", "a.cdxl" }, EXIT_CLI_USAGE,
          "zoetra: mkv: the name ends in none of .mkv, .mp4, .webm, .gif\n" },
        { { "--convert", "--format", "mp4", "out.mkv", "a.cdxl" }, EXIT_CLI_USAGE,
          "zoetra: out.mkv: the name ends in .mkv, not in --format mp4's .mp4\n" },
        { { "--convert", "--format", "avi", "out.avi", "a.cdxl" }, EXIT_CLI_USAGE,
          "zoetra: --format wants mkv, mp4, webm or gif\n" },
        { { "--convert", "--format=MKV", "out.mkv", "a.cdxl" }, EXIT_CLI_USAGE,
          "zoetra: --format wants mkv, mp4, webm or gif\n" },
        { { "--convert", "out.mkv", "a.cdxl", "--format" }, EXIT_CLI_USAGE,
          "zoetra: --format wants mkv, mp4, webm or gif\n" },
        { { "--convert", "out.mkv", "a.cdxl", "--bogus" }, EXIT_CLI_USAGE, "zoetra: unknown option --bogus\n" },
        { { "--convert", "out.mkv", "a.cdxl", "--size", "8" }, EXIT_CLI_USAGE,
          "zoetra: out.mkv: no folder, and several files convert only into one\n" },
        { { "--convert", "--format" }, EXIT_CLI_USAGE, "zoetra: --format wants mkv, mp4, webm or gif\n" },
        { { "--convert", "--format", "--", "mkv", "out.mkv", "a.cdxl" }, EXIT_CLI_USAGE,
          "zoetra: --format wants mkv, mp4, webm or gif\n" },
        { { "--convert", "--quality", "64", "out.mp4", "a.cdxl" }, EXIT_CLI_USAGE,
          "zoetra: --quality wants a quality from 0 to 63\n" },
        { { "--convert", "--quality", "-1", "out.mp4", "a.cdxl" }, EXIT_CLI_USAGE,
          "zoetra: --quality wants a quality from 0 to 63\n" },
        { { "--convert", "--forced", "out.mkv", "a.cdxl" }, EXIT_CLI_USAGE, "zoetra: unknown option --forced\n" },
        { { "--convert", "--force=yes", "out.mkv", "a.cdxl" }, EXIT_CLI_USAGE,
          "zoetra: unknown option --force=yes\n" },
        { { "--convert", "out.mkv", "a.cdxl", "b.cdxl" }, EXIT_CLI_USAGE,
          "zoetra: out.mkv: no folder, and several files convert only into one\n" },
        { { "--convert", file, "a.cdxl", "b.cdxl" }, EXIT_CLI_USAGE,
          "zoetra: " + file + ": no folder, and several files convert only into one\n" },
        { { "--check", "--square", "a.cdxl" }, EXIT_CLI_USAGE, "" },
        { { "--convert", dir.file("missing") + "/", "a.cdxl" }, EXIT_CLI_NO_FILE,
          "zoetra: " + dir.file("missing") + "/: no folder to convert into\n" },
        { { "--convert", file + "/", "a.cdxl" }, EXIT_CLI_NO_FILE,
          "zoetra: " + file + "/: no folder to convert into\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.size() > 1 ? c.arguments[1] : c.arguments[0]);
        const ConvertRun run = runConvert(c.arguments);
        EXPECT_EQ(run.code, c.code);
        // Usage errors print the message and then the usage; a missing folder prints the message
        // alone. With an empty message, as for --convert without operands, the usage is all there
        // is.
        EXPECT_EQ(run.err, c.message + (c.code == EXIT_CLI_USAGE ? usage : ""));
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.request, std::nullopt);
    }
    // Looks for traces of the rows that name paths in dir: the missing folder must not have been
    // made, nor a video put beside file.mkv.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string> { "file.mkv" });
}

// --help names every format of the table with its extension and what it
// holds, as do the man page and the README.
TEST(ConvertCommand, HelpManPageAndReadmeListTheFormats)
{
    const std::string help = [] {
        std::ostringstream out, err;
        EXPECT_EQ(runCommandLine({ "--help" }, nullptr, out, err), 0);
        return out.str();
    }();
    // Reads from the source tree, not the working directory. A file that does not open is reported
    // by name and gives an empty string, so the searches below fail as well.
    auto read = [](const char* name) {
        std::ifstream file(std::filesystem::path(ZOETRA_SOURCE_DIR) / name);
        EXPECT_TRUE(file) << name;
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    };
    const std::string page = read("data/zoetra.1");
    const std::string readme = read("README.md");
    // The help must hold the format list as one piece; the loop then checks the list against the
    // table, so a format added to VIDEO_FORMATS fails here until the man page and the README name
    // it.
    EXPECT_NE(help.find(formatHelp()), std::string::npos);
    for (const VideoFormatRow& row : VIDEO_FORMATS) {
        SCOPED_TRACE(row.name);
        const std::string name(row.name), extension(row.extension);
        EXPECT_NE(formatHelp().find("  " + name + " (" + extension + ")"), std::string::npos);
        EXPECT_NE(formatHelp().find(std::string(row.description)), std::string::npos);
        EXPECT_NE(page.find(".BR " + name + " \" (" + extension + ")\""), std::string::npos) << "the man page";
        EXPECT_NE(readme.find("`" + extension + "`"), std::string::npos) << "the README";
    }
}

// A video takes its file's name without the directory and the last extension. A name used before
// gets -2, -3 and so on, skipping those that another file has as its own: for a-2.xl, a-2.cdxl and
// a-2-2.cdxl the second cannot be a-2, leaves a-2-2 to the third and becomes a-2-3.
TEST(ConvertFolder, VideosOfFilesOfTheSameNameAreKeptApart)
{
    struct Case {
        const char* what;
        std::vector<std::string_view> files;
        std::vector<std::string> names;
    } cases[] = {
        { "one", { "a.cdxl" }, { "a.mkv" } },
        { "the directory and the last extension go", { "/x/y/a.b.cdxl", "c" }, { "a.b.mkv", "c.mkv" } },
        { "the same name from two folders", { "x/a.cdxl", "y/a.xl", "a" }, { "a.mkv", "a-2.mkv", "a-3.mkv" } },
        { "the same file twice", { "a.cdxl", "a.cdxl" }, { "a.mkv", "a-2.mkv" } },
        { "names that differ in case only", { "A.cdxl", "a.CDXL" }, { "A.mkv", "a-2.mkv" } },
        { "a file's own name is kept for it", { "a.cdxl", "a.xl", "a-2.cdxl" }, { "a.mkv", "a-3.mkv", "a-2.mkv" } },
        { "a made name is never another's own", { "a-2.xl", "a-2.cdxl", "a-2-2.cdxl" },
          { "a-2.mkv", "a-2-3.mkv", "a-2-2.mkv" } },
        { "no name", { "dir/", "" }, { "video.mkv", "video-2.mkv" } },
        { "a hidden file keeps its dot", { ".cdxl" }, { ".cdxl.mkv" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(videoNamesFor(c.files, ".mkv"), c.names);
    }
    EXPECT_EQ(videoNamesFor(std::vector<std::string_view> { "a.cdxl", "a.xl" }, ".gif"),
              (std::vector<std::string> { "a.gif", "a-2.gif" }));
}

// The order is by gravity and not by number: a signal's code beats usage, usage beats
// EXIT_CLI_NO_FILE, that beats damage, and damage beats success. 130 and 143 are 128 plus the
// numbers of SIGINT and SIGTERM.
TEST(ConvertFolder, TheWorstExitCodeOfAllFilesIsTheRuns)
{
    struct Case {
        int first, second, worse;
    } cases[] = {
        { EXIT_CLI_OK, EXIT_CLI_OK, EXIT_CLI_OK },
        { EXIT_CLI_OK, EXIT_CLI_DAMAGED, EXIT_CLI_DAMAGED },
        { EXIT_CLI_DAMAGED, EXIT_CLI_NO_FILE, EXIT_CLI_NO_FILE },
        { EXIT_CLI_NO_FILE, EXIT_CLI_DAMAGED, EXIT_CLI_NO_FILE },
        { EXIT_CLI_USAGE, EXIT_CLI_NO_FILE, EXIT_CLI_USAGE },
        { 130, EXIT_CLI_NO_FILE, 130 },
        { EXIT_CLI_USAGE, 143, 143 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " and " + std::to_string(c.second));
        EXPECT_EQ(worseExitCode(c.first, c.second), c.worse);
        // The other way round too, as the result must not hang on which file came first.
        EXPECT_EQ(worseExitCode(c.second, c.first), c.worse);
    }
}

TEST(ConvertProgressLine, RedrawsAtMostTenTimesASecond)
{
    // Times are made by adding to this fixed point, so the test neither reads a clock nor waits.
    const ProgressClock::time_point start {};
    struct Case {
        std::optional<ProgressClock::time_point> last;
        ProgressClock::time_point now;
        bool due;
    } cases[] = {
        { std::nullopt, start, true },
        { start, start, false },
        { start, start + 99ms, false },
        { start, start + 100ms, true },
        { start, start + 5s, true },
        { start + 1s, start, false }, // a clock read out of turn draws nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.now - start).count());
        EXPECT_EQ(isRedrawDue(c.last, c.now), c.due);
    }
}

TEST(ConvertProgressLine, ShowsFramesSpeedAndTimeLeft)
{
    // Half of a 4 second video. Done in 0.5 s that is a speed of 2 / 0.5 = 4.0x, and the other 2 s
    // need 0.5 s more, shown rounded up as 0:01. Done in 5 s it is 0.4x, with 2 / 0.4 = 5 s left.
    const ConvertProgress half { 50, 100, 2'000'000, 4'000'000 };
    struct Case {
        const char* what;
        // May hold control bytes: the one in the escape row would clear the screen if written raw,
        // so the line must show it as the four characters \x1b.
        std::string_view name;
        // Frames done, frames in all, then microseconds of video done and in all. Left at zeros it
        // reads as opening while end is empty.
        ConvertProgress progress;
        std::chrono::microseconds elapsed;
        // Empty while the conversion runs; otherwise the word that takes the place of the time
        // left.
        std::string_view end;
        // The line stays one column short of this. At 50 the counts and times take 35, which
        // leaves 14 for the name: three dots and its last 11 characters. Width goes by characters
        // and not bytes, so a two-byte letter counts once; at 20 the name is gone and the rest is
        // cut.
        std::size_t columns;
        std::string line;
    } cases[] = {
        { "opening", "a.cdxl", {}, 0us, {}, 80, "a.cdxl  opening" },
        { "before the first frame", "a.cdxl", { 0, 100, 0, 4'000'000 }, 20ms, {}, 80, "a.cdxl  0 of 100 frames" },
        { "half way at 4x", "a.cdxl", half, 500ms, {}, 80, "a.cdxl  50 of 100 frames  4.0x  0:01 left" },
        { "slower than real time", "a.cdxl", half, 5s, {}, 80, "a.cdxl  50 of 100 frames  0.4x  0:05 left" },
        { "hours left", "a.cdxl", { 1, 100, 1'000'000, 7'200'000'000 }, 1s, {}, 80,
          "a.cdxl  1 of 100 frames  1.0x  1:59:59 left" },
        { "done", "a.cdxl", { 100, 100, 4'000'000, 4'000'000 }, 1s, "done", 80,
          "a.cdxl  100 of 100 frames  4.0x  done" },
        { "an empty file ends", "a.cdxl", {}, 1s, "failed", 80, "a.cdxl  0 of 0 frames  failed" },
        { "a long name is cut at its start", "/a/long/path/a.cdxl", half, 500ms, {}, 50,
          "...path/a.cdxl  50 of 100 frames  4.0x  0:01 left" },
        { "a name cut between characters", "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\xa4\xc3\xb6\xc3\xbc.cdxl", half, 500ms, {},
          46, "...\xc3\xb6\xc3\xbc.cdxl  50 of 100 frames  4.0x  0:01 left" },
        { "a narrow terminal cuts the line", "a.cdxl", half, 500ms, {}, 20, "  50 of 100 frames " },
        { "control characters are escaped", "a\x1b[2J.cdxl", half, 500ms, {}, 80,
          "a\\x1b[2J.cdxl  50 of 100 frames  4.0x  0:01 left" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(progressLine(c.name, c.progress, c.elapsed, c.end, c.columns), c.line);
    }
}

TEST(ConvertProgressLine, ClockTimesAndErasingTheLines)
{
    // Fractions round up, so 1 microsecond is 0:01 and a time left reads 0:00 only when there is
    // none. Negative time gives 0:00, and hours appear from 3600 s on and do not wrap at a day, as
    // 100:00:01 shows.
    struct Case {
        std::chrono::microseconds time;
        const char* text;
    } cases[] = {
        { 0us, "0:00" }, { 1us, "0:01" }, { 59s, "0:59" }, { 60s, "1:00" }, { 3599s, "59:59" },
        { 3600s, "1:00:00" }, { 100h + 1s, "100:00:01" }, { -5s, "0:00" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(clockTime(c.time), c.text) << c.time.count();
    EXPECT_EQ(eraseLines(0), "");
    // Back to the first column, up three lines, then erase from there to the end of the screen.
    // For 0 lines the text is empty, so nothing already on the screen is touched.
    EXPECT_EQ(eraseLines(3), "\r\x1b[3A\x1b[J");
}

} // namespace
} // namespace zoetra
