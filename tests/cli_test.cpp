/*
 * Checks the zoetra command line end to end inside the test process. Most tests plan CDXL chunks
 * in memory, serialize them into a temporary folder, hand the arguments to runCommandLine through
 * run(), and compare the exit code and both output texts with literal expectations. Pictures,
 * sound and frame lists that a command leaves behind are read back from disk and compared as
 * pixels, samples and lines. Tests that need a thread count or a limit of their own call runCheck,
 * runExport or withinPixelLimit directly. Each fixture test has its own folder, but the cases of
 * one loop share it, so a later case may write over an earlier one's files.
 */
#include "cli/check.h"
#include "cli/command_line.h"
#include "cli/export.h"
#include "cli/file_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <map>
#include <limits>
#include <random>
#include <set>
#include <sstream>

#include <spng.h>

#include "tests/png_reading.h"
#include "tests/support/cdxl_writer.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"
#include "texts/actions.h"

namespace zoetra {
namespace {

using testing::ChunkPlan;
using testing::withRates;
using testing::paletteChunk;
using testing::serializeFile;
using testing::withResolution;

// What one run left: its exit code and its two streams, kept apart so that a test can demand that
// one of them stays empty. The code has no initial value, so a CliRun declared before its run must
// be assigned before it is read.
struct CliRun {
    int code;
    std::string out, err;
};

// The name an export gives the picture of the chunk at index, counted from 0, while messages count
// chunks from 1: index 7 gives frame00007.png for chunk 8. Five digits are a minimum, so index
// 100000 takes six; the buffer holds even a 64-bit index, 5 + 20 + 4 characters and the ending
// zero.
std::string frameFile(std::size_t index)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame%05zu.png", index);
    return name;
}

// Runs the command in this process rather than as a child, so process-wide state such as the
// working folder or a file size limit applies to it. The arguments are taken by value because the
// views point into these strings, which have to outlive the call.
CliRun run(std::vector<std::string> arguments)
{
    std::vector<std::string_view> views(arguments.begin(), arguments.end());
    std::ostringstream out, err;
    const int code = runCommandLine(views, nullptr, out, err);
    return { code, out.str(), err.str() };
}

// The whole file as bytes. A file that cannot be opened gives an empty vector and no failure, so a
// test must check the size before it indexes into the result.
std::vector<std::uint8_t> readAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

// Reads four bytes, lowest first, as WAV headers store numbers: 11 2B 00 00 (hex) gives 0x2B11,
// which is 11025. The top byte is widened before its shift because as a plain int it could run
// into the sign bit. The caller makes sure that four bytes are there.
std::uint32_t le32(const std::uint8_t* p) { return std::uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0]; }

// The pixels of an 8-bit RGB PNG, as 0x00RRGGBB, with its size; for
// anything else a failure of the test and no pixels.
struct Picture {
    // Set from the decoded header once decoding has succeeded, so both stay 0 after a failure.
    std::uint32_t width = 0, height = 0;
    // Row after row from the top, width x height entries; pixel (x, y) is at y * width + x.
    std::vector<std::uint32_t> pixels;
};

// Fails softly: a function that returns a value cannot use the ASSERT macros, so it records the
// failure and returns an empty picture. Callers that index into pixels or look for their maximum
// must first assert that there are some.
Picture readPng(const std::string& path)
{
    const std::vector<std::uint8_t> png = readAll(path);
    Picture picture;
    // The signature, then IHDR: its length, type, width, height, bit depth and colour type.
    if (png.size() < 26 || std::memcmp(png.data(), "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) != 0) {
        ADD_FAILURE() << path << " is no PNG";
        return picture;
    }
    // Bytes 24 and 25 follow the 8-byte signature, 4 of length, 4 of type and 4 each of width and
    // height. The decoder below converts to RGB8 whatever is stored, so without these two checks a
    // file with another depth or colour type would pass unnoticed.
    EXPECT_EQ(png[24], 8) << "bit depth";
    EXPECT_EQ(png[25], 2) << "colour type";
    // Decoded by the same library that wrote it, but read back as RGB8
    // whatever the file holds, so that a wrong header shows as wrong pixels.
    spng_ctx* context = spng_ctx_new(0);
    spng_ihdr header {};
    std::size_t size = 0;
    std::vector<std::uint8_t> rgb;
    // The steps run in this order and stop at the first that fails. The image size must be known
    // before the comma expression resizes the buffer, and the buffer must have that size before
    // the decoder writes into it.
    const bool decoded = context && spng_set_png_buffer(context, png.data(), png.size()) == 0
        && spng_get_ihdr(context, &header) == 0 && spng_decoded_image_size(context, SPNG_FMT_RGB8, &size) == 0
        && (rgb.resize(size), spng_decode_image(context, rgb.data(), size, SPNG_FMT_RGB8, 0) == 0);
    // Freed before the result is looked at, so the early return below does not leak it; the header
    // was copied out and stays valid.
    spng_ctx_free(context);
    if (!decoded) {
        ADD_FAILURE() << path << " does not decode";
        return picture;
    }
    picture.width = header.width;
    picture.height = header.height;
    // Packs three bytes into one number: FF 00 00 becomes 0xFF0000. The bound i + 2 keeps the last
    // read inside the buffer and makes an empty buffer give no pixels.
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        picture.pixels.push_back(std::uint32_t(rgb[i]) << 16 | std::uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
    return picture;
}

// A one-plane chunk whose palette is black and word, with pen 1 everywhere, so the whole picture
// has the colour word: 0x0F00 reads back from a PNG as 0xFF0000. One plane is also why --info says
// "2 colors". The info byte goes in unchecked; tests use 2 for a colour encoding and 0x20 or 0xC0
// for a picture layout that has no decoder, and 0x10 for stereo sound.
ChunkPlan solid(std::uint16_t word, int width, int height, std::vector<std::int8_t> audio = {}, std::uint8_t info = 0)
{
    ChunkPlan chunk = paletteChunk(width, height, 1, { 0, word }, std::vector<std::uint8_t>(width * height, 1));
    chunk.audio = std::move(audio);
    chunk.info = info;
    return chunk;
}

// The fixture for tests that need files. GoogleTest builds a new one for every test, so files
// carry over between the cases of a loop but not from one test to the next.
class CommandLine : public ::testing::Test {
protected:
    // Serializes the chunks into the test's folder and returns the path. With the default name
    // each call writes the same file again, which the loops over cases count on; a test that needs
    // two inputs at once has to name them. A failed write is recorded, but the path is returned
    // all the same.
    std::string write(const std::vector<ChunkPlan>& chunks, const std::string& name = "anim.cdxl")
    {
        const std::string path = dir.file(name);
        EXPECT_TRUE(testing::writeBytes(path, serializeFile(chunks)));
        return path;
    }
    // Holds the inputs and the outputs alike, so paths built from it in expected messages are the
    // ones the program was given.
    testing::TempDir dir;
};

TEST(CommandLineOptions, VersionHelpAndUsage)
{
    const CliRun version = run({ "--version" });
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "zoetra 1.1 (" ZOETRA_RELEASE_DATE ")\n");

    const CliRun help = run({ "--help" });
    EXPECT_EQ(help.code, 0);
    // Looks for one line of the help only; the whole text is compared in
    // HelpListsTheOptionsInTwoColumns.
    EXPECT_NE(help.out.find("--export [--pixels-per-byte N] [--square] [--pixel-shape S] DIR FILE"), std::string::npos);
    const CliRun shortHelp = run({ "-h" });
    EXPECT_EQ(shortHelp.code, 0);
    EXPECT_EQ(shortHelp.out, help.out);

    // Besides wrong operand counts, the list has no arguments at all and a lone file.
    // windowRequestFor accepts both of those as requests for the window, but runCommandLine, as
    // run() calls it, answers them with the usage.
    const std::vector<std::vector<std::string>> wrong = {
        {}, { "--info" }, { "--info", "a", "b" }, { "--check" }, { "--export", "dir" }, { "--version", "x" },
        { "file.cdxl" },
    };
    for (const auto& arguments : wrong) {
        SCOPED_TRACE(arguments.empty() ? "(none)" : arguments[0]);
        const CliRun usage = run(arguments);
        EXPECT_EQ(usage.code, EXIT_CLI_USAGE);
        // A search that may match at position 0 only, so it tests what the text begins with.
        // Standard output must stay empty, which keeps an error out of a pipe.
        EXPECT_EQ(usage.err.rfind("usage: zoetra", 0), 0u);
        EXPECT_EQ(usage.out, "");
    }
}

// A word that looks like an option but is none is named before the usage
// where an option may stand: first, among the window's files, or as
// --thumbnail's own option. A known option in the wrong place, or a word
// where an operand stands, gets the usage alone or is taken as a file.
TEST(CommandLineOptions, UnknownOptionsAreNamedBeforeTheUsage)
{
    // The reference text for every case below. It is checked first because with an empty reference
    // the exact comparisons would prove little.
    const std::string usage = run({}).err;
    ASSERT_EQ(usage.rfind("usage: zoetra", 0), 0u);
    // The pairs mark where the line is drawn. In --rate 8000 --bogus the value belongs to --rate,
    // so --bogus is the first word that is not understood; --size=8 is a real option without its
    // command and gets the usage alone; after -- the word --bogus is a file. The case with an
    // escape sequence shows that the name is printed escaped, so it cannot drive the terminal.
    struct Case {
        std::vector<std::string> arguments;
        const char* named; // null: the usage alone
    } cases[] = {
        { { "--bogus" }, "--bogus" },
        { { "-x" }, "-x" },
        { { "--info=anim.cdxl" }, "--info=anim.cdxl" },
        { { "--rates", "8000", "--info", "anim.cdxl" }, "--rates" },
        { { "--rate", "8000", "--bogus" }, "--bogus" },
        { { "--thumbnail", "--bogus", "anim.cdxl", "out.png" }, "--bogus" },
        { { "--thumbnail", "--sizes", "8", "anim.cdxl", "out.png" }, "--sizes" },
        { { "anim.cdxl", "--bogus", "b.cdxl" }, "--bogus" },
        { { "--\x1b[2J\n" }, "--\\x1b[2J\\n" },
        { { "-" }, nullptr },
        { { "--size", "8", "anim.cdxl", "out.png" }, nullptr },
        { { "--size=8" }, nullptr },
        { { "anim.cdxl", "--info" }, nullptr },
        { { "--help", "--bogus" }, nullptr },
        { { "--", "--bogus" }, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + (c.arguments.size() > 1 ? c.arguments[1] : ""));
        const CliRun result = run(c.arguments);
        EXPECT_EQ(result.code, EXIT_CLI_USAGE);
        EXPECT_EQ(result.out, "");
        // Compares the whole of standard error, so the naming line must come once, directly before
        // the usage, with nothing else around it.
        EXPECT_EQ(result.err, (c.named ? "zoetra: unknown option " + std::string(c.named) + "\n" : "") + usage);
    }
    // Where an operand stands, a word like an option is the file.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>> {
             { "--info", "--bogus" }, { "--thumbnail", "--", "--bogus", "out.png" } }) {
        // No file called --bogus exists, so "No such file" proves that the word was taken as an
        // operand; had it been read as an option, the exit code would be the usage error's.
        SCOPED_TRACE(arguments[0]);
        const CliRun result = run(arguments);
        EXPECT_EQ(result.code, EXIT_CLI_NO_FILE);
        EXPECT_EQ(result.err, "zoetra: --bogus: No such file or directory\n");
    }
}

// --help and the README list every key of the window's key table, each
// action on a line of its own.
TEST(CommandLineOptions, HelpAndReadmeListTheKeys)
{
    const std::string help = run({ "--help" }).out;
    std::ifstream readmeFile(std::filesystem::path(ZOETRA_SOURCE_DIR) / "README.md");
    ASSERT_TRUE(readmeFile);
    // The extra parentheses around the first iterator make this a variable; without them the line
    // would declare a function.
    const std::string readme((std::istreambuf_iterator<char>(readmeFile)), std::istreambuf_iterator<char>());
    const std::string keys = keyHelp();
    EXPECT_NE(help.find(keys), std::string::npos);

    std::vector<std::string> lines;
    std::istringstream keyLines(keys);
    for (std::string line; std::getline(keyLines, line);)
        lines.push_back(line);
    // Starts at 1 because the first line of keyHelp() belongs to no action. From there lines and
    // actions are walked in step, and an action without help text uses up no line.
    std::size_t listed = 1;
    for (const Action& action : ACTIONS) {
        if (action.help.empty())
            continue;
        // Fatal, because the next statement indexes lines; a table longer than the help would
        // otherwise read past its end.
        ASSERT_LT(listed, lines.size());
        const std::string& line = lines[listed++];
        SCOPED_TRACE(line);
        EXPECT_TRUE(line.ends_with("  " + std::string(action.help)));
        for (std::string_view key : keysOf(action))
            EXPECT_NE(line.find(key), std::string::npos);
        // The README shows the same line indented by four spaces. The newline in the search makes
        // it match to the end of the line, so leftover words after it count as a difference.
        EXPECT_NE(readme.find("    " + line + "\n"), std::string::npos) << "the README lacks this line";
    }
    // Catches the opposite fault to the ASSERT_LT in the loop: help lines that no action accounts
    // for.
    EXPECT_EQ(listed, lines.size());
}

// The usage line and the option lines of --help, made from the option
// table: two columns, and a first column too wide for its place on a line
// of its own.
TEST(CommandLineOptions, HelpListsTheOptionsInTwoColumns)
{
    // Spelled out in full on purpose, not built from the table: a change to an option's name,
    // operands, help or order must be repeated here, so it cannot slip into the help unseen.
    const std::string usage
        = "usage: zoetra [--rate HZ] [--fps N] [[--pixel-shape S] FILE... | --info FILE | --check "
          "[--pixels-per-byte N] FILE | --export [--pixels-per-byte N] [--square] [--pixel-shape S] DIR FILE | --convert [--format F] "
          "[--force] [--square] [--quality N] [--pixel-shape S] OUT FILE... | --thumbnail [--size N] [--pixel-shape S] "
          "FILE OUT.png] | --help | --version\n";
    EXPECT_EQ(run({}).err, usage);
    EXPECT_EQ(run({ "--help" }).out,
              usage + "\n"
                  "  --info FILE         print the description line of a CDXL animation\n"
                  "  --check [--pixels-per-byte N] FILE\n"
                  "                      decode every chunk once and count failed and undecoded chunks, when they "
                  "claim at most N pixels a byte of FILE (default 1024)\n"
                  "  --export [--pixels-per-byte N] [--square] [--pixel-shape S] DIR FILE\n"
                  "                      decode every chunk once into DIR: frameNNNNN.png, frames.txt, audio.wav, "
                  "within the same limit\n"
                  "  --convert [--format F] [--force] [--square] [--quality N] [--pixel-shape S] OUT FILE...\n"
                  "                      write FILE as the video OUT in the format its name ends in, or each FILE "
                  "into the folder OUT as NAME.mkv (or --format's), never over a file unless --force\n"
                  "  --thumbnail [--size N] [--pixel-shape S] FILE OUT.png\n"
                  "                      write a picture of FILE at most N x N pixels (default 256) for file "
                  "managers\n"
                  "  --pixel-shape S     show, export or convert the pixels as S: auto (as the file says), square, "
                  "hires (half as wide as tall) or superhires (a quarter as wide as tall)\n"
                  "  [--pixel-shape S] FILE...\n"
                  "                      play the files in the window, one after another, a folder as its CDXL "
                  "files (no argument: an empty window)\n"
                  "  --                  end the options: the words after it are files, even one that starts "
                  "with -\n"
                  "  --rate HZ           play audio at HZ (1000 to 64000) whatever the file says\n"
                  "  --fps N             show chunks without audio N times a second (1 to 100)\n"
                  "  --help, -h          show this help\n"
                  "  --version           show the version\n"
                  "\n"
                  "Formats of --convert (--format F, or OUT's extension):\n"
                  "  mkv (.mkv)          Matroska: FFV1 and FLAC, lossless\n"
                  "  mp4 (.mp4)          MPEG-4: H.264 and AAC\n"
                  "  webm (.webm)        WebM: VP9 and Opus\n"
                  "  gif (.gif)          animated GIF, looping, without sound\n"
                  "\n"
                  + keyHelp());
    // A range in the help is the one the option takes.
    for (const CliOption& option : CLI_OPTIONS) {
        // Options that take no number have an upper bound of 0, and options without help text have
        // nowhere to state a range.
        if (option.number.high == 0 || option.help.empty())
            continue;
        // For bounds 1000 and 64000 this is "1000 to 64000", which must stand word for word in
        // that option's help. Changing a bound in the table without its help text fails here.
        const std::string range = std::to_string(option.number.low) + " to " + std::to_string(option.number.high);
        EXPECT_NE(option.help.find(range), std::string::npos) << option.name;
    }
}

// The man page as it reads: its sections' lines, a request's words without
// their fonts and quotes (those of .BR and the like joined without spaces),
// and the words each .TP entry names.
struct ManSection {
    // The text lines, including an empty one for each .TP request itself.
    std::vector<std::string> lines;
    // The line that follows each .TP, in the order of the page.
    std::vector<std::string> entries;
};

// Turns one line of roff source into the words a reader sees. Escapes are replaced first, so that
// the split into words works on plain text. Each search resumes where the last replacement was
// made; it ends because no replacement contains a backslash and so none can match again.
std::string manText(std::string line)
{
    for (const auto& [escape, plain] : { std::pair { "\\-", "-" }, { "\\~", " " }, { "\\&", "" }, { "\\c", "" },
                                         { "\\fB", "" }, { "\\fI", "" }, { "\\fR", "" } }) {
        for (std::size_t at = line.find(escape); at != std::string::npos; at = line.find(escape, at))
            line.replace(at, std::strlen(escape), plain);
    }
    if (!line.starts_with('.'))
        return line;
    // A request without arguments has no space; the clamp to the line's length makes the rest
    // empty, where substr would throw for npos.
    const std::size_t space = std::min(line.find(' '), line.size());
    const std::string request = line.substr(1, space - 1);
    const bool alternating = request.size() == 2 && std::string("BIR").find(request[0]) != std::string::npos
        && std::string("BIR").find(request[1]) != std::string::npos;
    std::string text;
    std::istringstream words(line.substr(space));
    // Reads a quoted argument as one word with its spaces kept, and an unquoted one up to the next
    // space. The loop ends when no word is left.
    for (std::string word; words >> std::quoted(word);)
        text += (text.empty() || alternating ? "" : " ") + word;
    return text;
}

// Sorts the lines of the page under the heading they follow; lines before the first .SH go under
// an empty name. A page that cannot be opened records a failure and gives an empty map.
std::map<std::string, ManSection> readManPage(const std::filesystem::path& path)
{
    std::ifstream file(path);
    EXPECT_TRUE(file) << path;
    std::map<std::string, ManSection> sections;
    std::string section;
    bool entry = false;
    for (std::string line; std::getline(file, line);) {
        if (line.starts_with(".SH "))
            section = manText(line);
        else if (entry)
            sections[section].entries.push_back(manText(line));
        else
            sections[section].lines.push_back(manText(line));
        // Set anew for every line, so exactly the one line after .TP counts as an entry. The
        // comparison is with the whole line: a .TP with an indent behind it is not recognised.
        entry = line == ".TP";
    }
    return sections;
}

// The man page has an entry for each option, named as --help names it,
// and none for an option the program lacks; its synopsis names each with
// its operands; and its keys are those of the action table, in order.
TEST(CommandLineOptions, TheManPageFollowsTheOptionAndActionTables)
{
    // Not const, because the lookups below use operator[]. A section that the page lacks then
    // reads as empty and fails in the comparisons instead of throwing.
    std::map<std::string, ManSection> page = readManPage(std::filesystem::path(ZOETRA_SOURCE_DIR) / "data/zoetra.1");
    std::vector<std::string> options;
    std::string synopsis;
    // Joined with spaces, so an option and its operand are found even where the page puts them on
    // two lines.
    for (const std::string& line : page["SYNOPSIS"].lines)
        synopsis += line + " ";
    for (const CliOption& option : CLI_OPTIONS) {
        options.push_back(optionSynopsis(option));
        // The space goes in only between a name and operands that both exist: an option without
        // operands is its bare name, and an entry without a name is its bare operands.
        const std::string form = std::string(option.name) + (option.name.empty() || option.operands.empty() ? "" : " ")
            + std::string(option.operands);
        EXPECT_NE(synopsis.find(form), std::string::npos) << form << " is not in: " << synopsis;
        // An option without an alias passes, since an empty text is found in every string.
        EXPECT_NE(synopsis.find(option.alias), std::string::npos) << option.alias;
    }
    // Both lists are sorted, so the page may order its options as it likes; a missing, extra or
    // doubled entry still makes them differ.
    std::vector<std::string> entries = page["OPTIONS"].entries;
    std::sort(options.begin(), options.end());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, options);

    std::vector<std::string> keys, listed;
    for (const Action& action : ACTIONS) {
        for (std::string_view key : keysOf(action))
            keys.emplace_back(key);
    }
    for (const std::string& entry : page["KEYS"].entries) {
        // Splits an entry at each ", ": "A, B" gives A from position 0 and B from position 3. The
        // last round finds no comma, and substr then takes everything up to the end of the entry
        // before the condition stops the loop.
        for (std::size_t start = 0, end = 0; end != std::string::npos; start = end + 2) {
            end = entry.find(", ", start);
            listed.push_back(entry.substr(start, end - start));
        }
    }
    // Unsorted on purpose, unlike the options: keys must stand in the order of the action table.
    EXPECT_EQ(listed, keys);
}

// 64000 mono samples: one second at the highest rate, 5.8 s at SAMPLE_RATE.
ChunkPlan audioChunk(std::uint16_t sampleRate = 0, std::uint8_t framesPerSecond = 0)
{
    // The picture is as small as is useful, 4 x 2, because the length depends on the samples
    // alone. A rate of 0 is a header that states none, so the program's own default applies.
    return withRates(solid(0x0F00, 4, 2, std::vector<std::int8_t>(64000, 1)), sampleRate, framesPerSecond);
}

// 100 chunks without audio: two seconds at SILENT_CHUNK_MS.
std::vector<ChunkPlan> silentChunks(std::uint16_t sampleRate = 0, std::uint8_t framesPerSecond = 0)
{
    // All 100 chunks state the same rates, so these cases cannot tell which chunk the program
    // reads them from; RatesComeFromTheFirstChunkOnly does that.
    return std::vector<ChunkPlan>(100, withRates(solid(0x0F00, 4, 2), sampleRate, framesPerSecond));
}

// Both messages end with their own newline, because the usage text follows directly in the
// expected output.
constexpr const char* RATE_MESSAGE = "zoetra: --rate wants a sample rate from 1000 to 64000 Hz\n";
constexpr const char* FPS_MESSAGE = "zoetra: --fps wants a frame rate from 1 to 100\n";

TEST_F(CommandLine, RateOptionsAreTakenAnywhereAndCheckedForRange)
{
    const std::string path = write({ audioChunk() });
    const std::string usage = run({}).err;
    ASSERT_EQ(usage.rfind("usage: zoetra", 0), 0u);
    // Lengths are cut to whole seconds: 64000 samples at 22050 Hz last 2.9 s and show as 0:02, at
    // 1000 Hz 64 s and show as 1:04. The value beyond 32 bits is 2^32 + 22050, which would pass as
    // 22050 if it were cut to 32 bits. A null message expects no error text at all, an empty one
    // the usage alone.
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
        // Replaces whole words that equal F, so letters inside other arguments are left alone.
        std::replace(arguments.begin(), arguments.end(), std::string("F"), path);
        const CliRun result = run(arguments);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.message ? c.message + usage : "");
    }
}

TEST_F(CommandLine, InfoFollowsTheFirstChunksRatesWithinBounds)
{
    // For the silent file the length is 100 chunks over the frame rate: 25 fps gives 4 s, 1 fps
    // gives 100 s or 1:40. A header value just outside the range, 101 fps or 999 Hz, counts as
    // none and falls back to the default instead of to the nearest bound. The --rate and --fps
    // pairs show that each option overrides its own rate only.
    struct Case {
        const char* name;
        std::vector<ChunkPlan> chunks;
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
        // The file is written inside the argument list, over the one from the case before, so each
        // run sees its own chunks.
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
    std::vector<ChunkPlan> chunks = { solid(0x0F00, 4, 2), audioChunk(64000, 1) };
    // With the silent chunk at the front these make the 50 silent ones: 50 x 20 ms is 1 s, plus
    // 5.8 s of sound is 6.8 s, shown as 0:06.
    chunks.insert(chunks.end(), 49, withRates(solid(0x0F00, 4, 2), 64000, 1));
    const std::string path = write(chunks);
    const CliRun info = run({ "--info", path });
    EXPECT_EQ(info.out, "4 x 2 (2 colors) with audio (length 0:06)\n");

    const std::string out = dir.file("export");
    ASSERT_EQ(run({ "--export", out, path }).code, 0);
    const std::vector<std::uint8_t> wav = readAll(out + "/audio.wav");
    // Guards the fixed offsets read next; 44 bytes is the header in front of the samples. Bytes 24
    // to 27 hold the sample rate.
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
        // The folder is named by the expected rate, so the last two cases share export-22050 and
        // the second must replace the sound file of the first.
        const std::string out = dir.file(std::string("export-") + std::to_string(c.wavRate));
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), { "--export", out, path });
        ASSERT_EQ(run(arguments).code, 0);
        const std::vector<std::uint8_t> wav = readAll(out + "/audio.wav");
        ASSERT_GE(wav.size(), 44u);
        EXPECT_EQ(le32(&wav[24]), c.wavRate);
        // The byte rate is the sample rate times channels times bytes a sample; with one channel
        // of one byte the two fields are equal.
        EXPECT_EQ(le32(&wav[28]), c.wavRate) << "bytes a second, mono 8-bit";
    }
}

TEST_F(CommandLine, InfoPrintsTheDescriptionLine)
{
    // 11025 samples at the default rate are exactly one second, so a length rounded down too early
    // would show as 0:00.
    const std::string path = write({ solid(0x0F00, 320, 200, std::vector<std::int8_t>(11025)) });
    const CliRun info = run({ "--info", path });
    EXPECT_EQ(info.code, 0);
    EXPECT_EQ(info.out, "320 x 200 (2 colors) with audio (length 0:01)\n");
}

TEST_F(CommandLine, FilesThatDoNotOpenSayWhy)
{
    const std::string missing = dir.file("missing.cdxl");
    const std::string notCdxl = dir.file("short.cdxl");
    // Three bytes are fewer than the 32 of a chunk header, so no chunk can be found in the file.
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
            // Only the start is compared, which leaves room for the program to add details after
            // the reason.
            EXPECT_EQ(result.err.rfind("zoetra: " + c.path + ": " + c.reason, 0), 0u) << result.err;
        }
    }
    // The input is opened before the output folder is made, so a failed export leaves no empty
    // folder behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
}

TEST(WindowRequest, ArgumentsForTheWindowOrTheCommandLine)
{
    using Files = std::vector<std::string_view>;
    // window says whether a request is expected. An expected request with no files is the empty
    // window, which is not the same as no request: then the arguments are left to the command
    // line, which runs or reports them. In rates, a 0 stands for a rate that was not given.
    struct Case {
        const char* name;
        std::vector<std::string_view> arguments;
        bool window;
        Files files;
        RateOverride rates;
        // Has a default, so the cases about other things can leave it out.
        PixelShapeChoice shape = PixelShapeChoice::FROM_FILE;
    } cases[] = {
        { "nothing: an empty window", {}, true, {}, {} },
        { "a file", { "anim.cdxl" }, true, { "anim.cdxl" }, {} },
        { "rates beside a file", { "--rate", "22050", "anim.cdxl", "--fps=10" }, true, { "anim.cdxl" }, { 22050, 10 } },
        { "rates alone", { "--fps", "5" }, true, {}, { 0, 5 } },
        { "an option", { "--info", "anim.cdxl" }, false, {}, {} },
        { "-h", { "-h" }, false, {}, {} },
        { "files make a list in order", { "b.cdxl", "a.cdxl", "c.xl" }, true, { "b.cdxl", "a.cdxl", "c.xl" }, {} },
        { "the same file twice", { "a.cdxl", "a.cdxl" }, true, { "a.cdxl", "a.cdxl" }, {} },
        { "an option after a file", { "a.cdxl", "--info" }, false, {}, {} },
        { "a wrong rate is the command line's to report", { "--rate", "999", "anim.cdxl" }, false, {}, {} },
        { "a name like an option after --", { "--", "-x.cdxl" }, true, { "-x.cdxl" }, {} },
        { "a name like a rate option after --", { "--fps", "5", "--", "--rate" }, true, { "--rate" }, { 0, 5 } },
        { "-- alone", { "--" }, true, {}, {} },
        { "-- after the file", { "anim.cdxl", "--" }, true, { "anim.cdxl" }, {} },
        { "a second -- is a file", { "--", "--" }, true, { "--" }, {} },
        { "an option before --", { "-x.cdxl", "--" }, false, {}, {} },
        { "files around --", { "a.cdxl", "--", "-b.cdxl" }, true, { "a.cdxl", "-b.cdxl" }, {} },
        { "a pixel shape for the list", { "--pixel-shape", "hires", "a.cdxl", "b.cdxl" }, true,
          { "a.cdxl", "b.cdxl" }, {}, PixelShapeChoice::HIRES },
        { "a pixel shape after the files, with =", { "a.cdxl", "--fps", "5", "--pixel-shape=superhires" }, true,
          { "a.cdxl" }, { 0, 5 }, PixelShapeChoice::SUPER_HIRES },
        { "the last pixel shape counts", { "--pixel-shape", "square", "--pixel-shape", "auto" }, true, {}, {},
          PixelShapeChoice::FROM_FILE },
        { "a wrong pixel shape is the command line's to report", { "--pixel-shape", "wide", "a.cdxl" }, false, {},
          {} },
        { "a pixel shape without its word", { "a.cdxl", "--pixel-shape" }, false, {}, {} },
        { "a pixel shape after -- is a file", { "--", "--pixel-shape", "hires" }, true,
          { "--pixel-shape", "hires" }, {} },
        { "another command's option", { "--square", "a.cdxl" }, false, {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<WindowRequest> request = windowRequestFor(c.arguments);
        // Fatal, because a missing request cannot be looked into; when none is expected, the case
        // ends with the continue below.
        ASSERT_EQ(request.has_value(), c.window);
        if (!request)
            continue;
        EXPECT_EQ(request->files, c.files);
        EXPECT_EQ(request->rateOverride.sampleRate, c.rates.sampleRate);
        EXPECT_EQ(request->rateOverride.framesPerSecond, c.rates.framesPerSecond);
        EXPECT_EQ(request->pixelShape, c.shape);
    }
}

// A chunk whose left half is in the colour and whose right half is black,
// so that neither it nor a thumbnail of it is one colour.
ChunkPlan halves(std::uint16_t word, int width, int height, std::uint8_t resolution = 0)
{
    // i % width is the column, so each row of a picture 4 wide gets the pens 1, 1, 0, 0. With an
    // odd width the black half is the larger one. The top left pixel has the colour, which
    // ThumbnailLooksAtTheFirstFiftyChunksOnly relies on.
    std::vector<std::uint8_t> pens(static_cast<std::size_t>(width * height));
    for (std::size_t i = 0; i < pens.size(); ++i)
        pens[i] = static_cast<int>(i % static_cast<std::size_t>(width)) < width / 2 ? 1 : 0;
    return withResolution(paletteChunk(width, height, 1, { 0, word }, pens), resolution);
}

TEST_F(CommandLine, ThumbnailShowsTheFirstTellingPictureScaledDownAtItsShape)
{
    // Sizes follow from the shape first and the fit second. A hires 640 x 256 picture is 640 x 512
    // in square pixels and fits into 100 as 100 x 80; a super-hires 1280 x 256 one is 1280 x 1024
    // and fits into 64 as 64 x 51, from 51.2. The 20 x 400 one fitted into 50 would be 2.5 wide
    // and comes out as 3.
    struct Case {
        const char* name;
        std::vector<ChunkPlan> chunks;
        std::vector<std::string> options; // the words of its options, if any
        std::uint32_t width, height;
        std::uint32_t colour; // the thumbnail's brightest colour
    } cases[] = {
        { "fitted into 256 x 256", { halves(0xF00, 320, 200) }, {}, 256, 160, 0xFF0000 },
        { "a single colour is passed over", { solid(0x00F, 320, 200), halves(0x0F0, 320, 200) }, {}, 256, 160,
          0x00FF00 },
        { "one colour all through gives the first", { solid(0x00F, 32, 16), solid(0x0F0, 32, 16) }, {}, 32, 16,
          0x0000FF },
        { "never scaled up", { halves(0xF00, 40, 20) }, {}, 40, 20, 0xFF0000 },
        { "hires rows are two tall", { halves(0xF00, 40, 20, 2) }, {}, 40, 40, 0xFF0000 },
        { "hires fitted", { halves(0xF00, 640, 256, 2) }, { "--size", "100" }, 100, 80, 0xFF0000 },
        { "super-hires fitted", { halves(0xF00, 1280, 256, 3) }, { "--size=64" }, 64, 51, 0xFF0000 },
        { "a tall picture", { halves(0xF00, 20, 400) }, { "--size", "50" }, 3, 50, 0xFF0000 },
        { "hires chosen for a square file", { halves(0xF00, 40, 20) }, { "--pixel-shape", "hires" }, 40, 40,
          0xFF0000 },
        { "super-hires chosen, fitted", { halves(0xF00, 64, 64) }, { "--pixel-shape=superhires", "--size", "64" },
          16, 64, 0xFF0000 },
        { "square chosen for a hires file", { halves(0xF00, 40, 20, 2) }, { "--pixel-shape", "square" }, 40, 20,
          0xFF0000 },
        { "auto keeps the file's", { halves(0xF00, 40, 20, 2) }, { "--pixel-shape", "auto" }, 40, 40, 0xFF0000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = write(c.chunks);
        const std::string out = dir.file("thumb.png");
        // Takes away the thumbnail of the case before, so that a run which writes nothing cannot
        // pass with an old picture.
        std::filesystem::remove(out);
        std::vector<std::string> arguments = { "--thumbnail" };
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), { file, out });
        const CliRun result = run(arguments);
        ASSERT_EQ(result.code, EXIT_CLI_OK) << result.err;
        EXPECT_EQ(result.err, "");
        const Picture picture = readPng(out);
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        ASSERT_FALSE(picture.pixels.empty());
        // The largest number is the brightest colour here because each picture has one colour
        // beside black; columns blended at the edge between the halves give smaller values.
        EXPECT_EQ(*std::max_element(picture.pixels.begin(), picture.pixels.end()), c.colour);
        // Scaled to its shape, its pixels are square.
        EXPECT_EQ(testing::readPngPhys(out).phys, std::nullopt);
    }
}

TEST_F(CommandLine, ThumbnailLooksAtTheFirstFiftyChunksOnly)
{
    // Index 55 is the 56th chunk, past the fifty that are looked at, so the plain blue first chunk
    // must be the thumbnail. Moving the picture to index 49, the 50th and last of them, must turn
    // the result red at its brightest.
    std::vector<ChunkPlan> chunks(60, solid(0x00F, 16, 8));
    chunks[55] = halves(0xF00, 16, 8);
    const std::string out = dir.file("thumb.png");
    ASSERT_EQ(run({ "--thumbnail", write(chunks), out }).code, EXIT_CLI_OK);
    const Picture picture = readPng(out);
    ASSERT_FALSE(picture.pixels.empty());
    EXPECT_EQ(picture.pixels[0], 0x0000FFu);
    chunks[49] = halves(0xF00, 16, 8);
    ASSERT_EQ(run({ "--thumbnail", write(chunks), out }).code, EXIT_CLI_OK);
    const Picture telling = readPng(out);
    ASSERT_FALSE(telling.pixels.empty());
    EXPECT_EQ(*std::max_element(telling.pixels.begin(), telling.pixels.end()), 0xFF0000u);
}

TEST_F(CommandLine, ThumbnailOfAFileThatDoesNotOpenWritesNothing)
{
    // The header claims 30000 bytes while the file ends long before that, so the only chunk is cut
    // off and the file has none to show.
    ChunkPlan cut = halves(0xF00, 16, 8);
    cut.chunkSize = 30000;
    const std::string missing = dir.file("missing.cdxl");
    const std::string notCdxl = dir.file("not.cdxl");
    ASSERT_TRUE(testing::writeBytes(notCdxl, { 1, 2, 3 }));
    const std::string damaged = write({ cut }, "damaged.cdxl");
    for (const std::string& file : { missing, notCdxl, damaged }) {
        SCOPED_TRACE(file);
        const std::string out = dir.file("thumb.png");
        // The same output path serves all three inputs and is not cleared in between: a file
        // written for any of them would be seen at once or by the next round.
        const CliRun result = run({ "--thumbnail", file, out });
        EXPECT_EQ(result.code, EXIT_CLI_NO_FILE);
        EXPECT_EQ(result.err.rfind("zoetra: " + file + ": ", 0), 0u) << result.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST_F(CommandLine, ThumbnailWantsASizeAFileAndAnOutput)
{
    const std::string file = write({ halves(0xF00, 16, 8) });
    const std::string out = dir.file("thumb.png");
    // The sizes 0 and 4097 lie outside the option's range. In the last case --size takes the
    // input's path as its value, which is no number.
    const std::vector<std::vector<std::string>> wrong = {
        { "--thumbnail" },
        { "--thumbnail", file },
        { "--thumbnail", file, out, "extra" },
        { "--thumbnail", "--size", "0", file, out },
        { "--thumbnail", "--size", "4097", file, out },
        { "--thumbnail", "--size", "big", file, out },
        { "--thumbnail", "--size=", file, out },
        { "--thumbnail", "--size", file, out },
    };
    for (const std::vector<std::string>& arguments : wrong) {
        SCOPED_TRACE(arguments.size());
        EXPECT_EQ(run(arguments).code, EXIT_CLI_USAGE);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // The words after -- are the file and the output, whatever they look like.
    EXPECT_EQ(run({ "--thumbnail", "--size", "8", "--", file, out }).code, EXIT_CLI_OK);
    // A 16 x 8 picture fitted into 8 is 8 wide, so the size given before -- took effect and the
    // two words after it were taken as paths.
    EXPECT_EQ(readPng(out).width, 8u);
}

TEST_F(CommandLine, ThumbnailNeverWritesThroughASymbolicLink)
{
    // The output path is a link to a file with known bytes. The run must fail, name the link, and
    // leave the bytes behind it as they were.
    const std::string file = write({ halves(0xF00, 16, 8) });
    const std::string target = dir.file("precious");
    ASSERT_TRUE(testing::writeBytes(target, { 'k', 'e', 'e', 'p' }));
    const std::string out = dir.file("thumb.png");
    std::filesystem::create_symlink(target, out);
    const CliRun result = run({ "--thumbnail", file, out });
    EXPECT_EQ(result.code, EXIT_CLI_NO_FILE);
    EXPECT_NE(result.err.find(out), std::string::npos) << result.err;
    EXPECT_EQ(readAll(target), (std::vector<std::uint8_t> { 'k', 'e', 'e', 'p' }));
}

TEST_F(CommandLine, DoubleDashEndsTheOptions)
{
    // Names relative to the test's folder, so that they start with '-'.
    write({ solid(0x0F00, 4, 2) }, "-x.cdxl");
    write({ solid(0x0F00, 4, 2) }, "--rate");
    // The working folder belongs to the whole process, so it is put back at the end for the tests
    // that follow. The checks in the loop are EXPECTs, which do not return early and so cannot
    // skip that last step.
    const std::filesystem::path oldFolder = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // The file of one silent chunk lasts 20 ms, hence the length 0:00. In the second case the word
    // --rate after -- opens the file of that name instead of asking for a number, while --fps
    // before it is still an option.
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int code;
        std::string out;
    } cases[] = {
        { "--info -- -x.cdxl", { "--info", "--", "-x.cdxl" }, 0, "4 x 2 (2 colors) without audio (length 0:00)\n" },
        { "a rate option after -- is a file", { "--fps", "10", "--check", "--", "--rate" }, 0,
          "1 chunks, 0 failed, 0 not decoded\n" },
        { "-- before the command", { "--", "--info", "-x.cdxl" }, EXIT_CLI_USAGE, "" },
        { "too many operands after --", { "--info", "--", "-x.cdxl", "--rate" }, EXIT_CLI_USAGE, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun result = run(c.arguments);
        EXPECT_EQ(result.code, c.code) << result.err;
        EXPECT_EQ(result.out, c.out);
    }
    std::filesystem::current_path(oldFolder);
}

TEST_F(CommandLine, FileNamesAreShownWithTheirControlCharactersEscaped)
{
    // None of these files exists, so each command has to print the name in its error. Newline, tab
    // and carriage return get their short escapes; other control bytes, and bytes that are not
    // valid UTF-8, become \x and two hex digits. The C1 control is valid UTF-8 and is escaped all
    // the same, byte by byte, while the letter beyond ASCII is left as it is.
    struct Case {
        const char* name;
        std::string file;
        std::string shown;
    } cases[] = {
        { "escape and newline", "a\x1b[31m\nb.cdxl", "a\\x1b[31m\\nb.cdxl" },
        { "tab, carriage return and DEL", "\t\r\x7f.cdxl", "\\t\\r\\x7f.cdxl" },
        { "a C1 control and a byte that is no UTF-8", "\xc2\x9b[J\xff.cdxl", "\\xc2\\x9b[J\\xff.cdxl" },
        { "letters beyond ASCII stay", "f\xc3\xa9te.cdxl", "f\xc3\xa9te.cdxl" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.file);
        const std::string shown = dir.file(c.shown);
        for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>> {
                 { "--info", path }, { "--check", path }, { "--export", dir.file("out"), path } }) {
            SCOPED_TRACE(arguments[0]);
            const CliRun result = run(arguments);
            EXPECT_EQ(result.code, EXIT_CLI_NO_FILE);
            EXPECT_EQ(result.err, "zoetra: " + shown + ": No such file or directory\n");
        }
    }
    // The output path takes the same escaping. A plain file stands where the folder should be,
    // which makes the export fail and name it.
    const std::string out = dir.file("out\x1b");
    const std::string file = write({ solid(0x0F00, 1, 1) });
    testing::writeBytes(out, { 'x' });
    EXPECT_EQ(run({ "--export", out, file }).err.rfind("zoetra: " + dir.file("out\\x1b") + ": ", 0), 0u);
}

TEST_F(CommandLine, CheckCountsFailedAndUndecodedChunks)
{
    // The header claims nine planes over the data of one, so the picture does not fit in its
    // chunk. This is how the tests make a chunk that fails while its neighbours stay readable.
    ChunkPlan damaged = solid(0x00F0, 4, 2);
    damaged.headerPlaneCount = 9;
    // Colour encoding 2 has no decoder. Such a chunk is counted as not decoded, apart from the
    // failed ones.
    ChunkPlan unknownEncoding = solid(0x00F0, 4, 2, {}, 2);
    // In the layout case 0x20 and 0x21 are counted together as layout 0x20, since the lowest bit
    // belongs to the colour encoding, and 0x80 is decoded: three of the four chunks are left over.
    // Failed and undecoded chunks alike make the exit code EXIT_CLI_DAMAGED.
    struct Case {
        const char* name;
        std::vector<ChunkPlan> chunks;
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
        // Nothing to decode and no sound: a thread's buffers take no memory.
        { "no pixels, palette or sound", { paletteChunk(0, 0, 0, {}) }, "1 chunks, 1 failed, 0 not decoded\n",
          EXIT_CLI_DAMAGED },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun check = run({ "--check", write(c.chunks) });
        EXPECT_EQ(check.out, c.line);
        EXPECT_EQ(check.code, c.code);
    }
}

TEST_F(CommandLine, CheckReportsTheSameOnAnyNumberOfThreads)
{
    // Failures and pictures without a decoder spread over many of the runs
    // of chunks that threads take in turn (runs of a few chunks, for one
    // chunk is large, or of one chunk each), more failures than are named,
    // and bytes after the last chunk.
    std::vector<ChunkPlan> chunks;
    // Between 0 and 4 samples a chunk, so that chunk sizes differ and the borders of the runs do
    // not fall at regular indexes.
    for (std::size_t i = 0; i < 300; ++i)
        chunks.push_back(solid(static_cast<std::uint16_t>(i), 8, 3, std::vector<std::int8_t>(i % 5, 1)));
    chunks[123] = solid(0x0FFF, 1024, 1024);
    // Twelve failures, two more than are named, and none of them at an index that is given a
    // missing decoder below; the counts 12 and 5 in the expected line depend on that.
    const std::vector<std::size_t> failing = { 4, 16, 17, 40, 63, 64, 65, 101, 130, 170, 222, 299 };
    for (const std::size_t i : failing)
        chunks[i].headerPlaneCount = 9;
    for (const std::size_t i : { 0, 33, 150 })
        chunks[i].info = 0x20;
    for (const std::size_t i : { 77, 290 })
        chunks[i].info = 2;
    std::vector<std::uint8_t> bytes = serializeFile(chunks);
    // Twenty bytes are too few for another 32-byte header, so they are reported as a chunk 301
    // that was cut off.
    bytes.insert(bytes.end(), 20, 0xEE);
    const std::string path = dir.file("spread.cdxl");
    ASSERT_TRUE(testing::writeBytes(path, bytes));

    // The indexes count from 0 and the messages from 1: the first failing index, 4, is named as
    // chunk 5. The list must come in file order, whichever thread met a failure first.
    std::string named;
    for (std::size_t i = 0; i < 10; ++i)
        named += "zoetra: " + path + ": chunk " + std::to_string(failing[i] + 1)
            + ": cannot be read: its picture does not fit in the chunk\n";
    const std::string expectedErr = "zoetra: " + path + ": file ends inside the header of chunk 301 at byte "
        + std::to_string(bytes.size()) + ": 20 of its 32 bytes\n" + named + "zoetra: " + path
        + ": and 2 more failed chunks\n";
    const std::string expectedOut = "300 chunks, 12 failed, 5 not decoded\n"
                                    "  3 chunks in picture layout 0x20, which has no decoder\n"
                                    "  2 chunks in colour encoding 2, which has no decoder\n";
    // Calls runCheck directly because the command line has no argument for the number of threads
    // or the size of a run. Both texts must be identical for every pair, 0 threads and more
    // threads than there are runs included.
    for (const std::uint64_t runBytes : { CLI_CHECK_RUN_BYTES, std::uint64_t { 1 } })
        for (const unsigned threads : { 0u, 1u, 2u, 3u, 7u, 16u, 64u }) {
            SCOPED_TRACE(::testing::Message() << threads << " threads, runs of " << runBytes << " bytes");
            std::ostringstream out, err;
            EXPECT_EQ(runCheck(path, {}, threads, out, err, CLI_PIXELS_PER_BYTE, runBytes), EXIT_CLI_DAMAGED);
            EXPECT_EQ(out.str(), expectedOut);
            EXPECT_EQ(err.str(), expectedErr);
        }
}

TEST_F(CommandLine, ExportWritesPicturesListAndSound)
{
    // Its two samples of 9 must not turn up in the sound: a chunk that fails gives neither a
    // picture nor its audio.
    ChunkPlan damaged = solid(0x0FFF, 2, 2, { 9, 9 });
    damaged.headerPlaneCount = 9;
    const std::string path = write({ solid(0x0F00, 3, 2, { 10, 20 }), solid(0x00F0, 2, 1, { 30 }), damaged,
                                     paletteChunk(0, 0, 0, {}) });
    const std::string out = dir.file("export");
    // The folder exists already and holds two files: the old list has to be replaced, while
    // keep.txt, which no export writes, has to survive.
    std::filesystem::create_directories(out);
    testing::writeBytes(out + "/keep.txt", { 'k' });
    testing::writeBytes(out + "/frames.txt", { 'o', 'l', 'd' });

    const CliRun exported = run({ "--export", out, path });
    EXPECT_EQ(exported.code, EXIT_CLI_DAMAGED) << exported.err;
    // Compares the end only, since the failed chunks are named one by one before this closing
    // line.
    EXPECT_TRUE(exported.err.ends_with("zoetra: " + path + ": 2 of 4 chunks failed\n")) << exported.err;

    std::ifstream list(out + "/frames.txt");
    std::stringstream lines;
    lines << list.rdbuf();
    // The damaged chunk and the one that is only a header export nothing.
    EXPECT_EQ(lines.str(), "frame00000.png READ_OK 3 2 2 1\n"
                           "frame00001.png READ_OK 2 1 1 1\n"
                           "- READ_ERROR 0 0 0 0\n"
                           "- READ_ERROR 0 0 0 0\n");
    const Picture first = readPng(out + "/frame00000.png");
    EXPECT_EQ(first.width, 3u);
    EXPECT_EQ(first.height, 2u);
    EXPECT_EQ(first.pixels, std::vector<std::uint32_t>(6, 0xFF0000));
    const Picture second = readPng(out + "/frame00001.png");
    EXPECT_EQ(second.width, 2u);
    EXPECT_EQ(second.pixels, std::vector<std::uint32_t>(2, 0x00FF00));
    EXPECT_FALSE(std::filesystem::exists(out + "/frame00002.png"));
    EXPECT_FALSE(std::filesystem::exists(out + "/frame00003.png"));

    const std::vector<std::uint8_t> wav = readAll(out + "/audio.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    // The RIFF size leaves out its own four bytes and the four of the tag before it.
    EXPECT_EQ(le32(&wav[4]), wav.size() - 8);
    EXPECT_EQ(wav[22], 1) << "mono";
    EXPECT_EQ(le32(&wav[24]), 11025u);
    EXPECT_EQ(wav[34], 8) << "bits";
    // The slices of the chunks that were read, as unsigned samples; one pad
    // byte ends an odd data chunk.
    const std::vector<std::uint8_t> samples(wav.begin() + 44, wav.begin() + 44 + le32(&wav[40]));
    // Signed samples are moved up by 128: 10, 20 and 30 become 138, 148 and 158. The 44 bytes of
    // header, these 3 and the pad byte make the 48 of the next check.
    EXPECT_EQ(samples, (std::vector<std::uint8_t> { 138, 148, 158 }));
    EXPECT_EQ(wav.size(), 44u + 4u);
    EXPECT_EQ(readAll(out + "/keep.txt"), std::vector<std::uint8_t> { 'k' });
}

// The export reads into two buffers in turn: a chunk without a decoder must
// come out as the picture just before it, not the one two chunks back.
TEST_F(CommandLine, ExportShowsThePreviousPictureForAChunkWithoutADecoder)
{
    ChunkPlan unknown = solid(0x000F, 2, 1);
    unknown.info = 2;
    // Red, green, then two chunks without a decoder. With two buffers used in turn, the first of
    // those would show red if the older buffer were taken, and the second must still find green
    // after the buffers have changed places again.
    const std::string path = write({ solid(0x0F00, 2, 1), solid(0x00F0, 2, 1), unknown, unknown });
    const std::string out = dir.file("export");
    const CliRun exported = run({ "--export", out, path });
    // An undecoded chunk leaves the export's exit code at success, while --check calls the same
    // kind of file damaged.
    EXPECT_EQ(exported.code, EXIT_CLI_OK) << exported.err;
    for (const char* frame : { "frame00002.png", "frame00003.png" }) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(readPng(out + "/" + frame).pixels, std::vector<std::uint32_t>(2, 0x00FF00));
    }
}

// A file of ten chunks (or as many as the case has) of which the ones given
// (counted from 1) are damaged; every other one has its own colour.
std::vector<ChunkPlan> withDamaged(std::size_t count, const std::vector<std::size_t>& damagedNumbers)
{
    // Chunk number n has the palette word n, so its colour tells which chunk a picture came from;
    // the numbers used stay below 16 and so touch the blue part only. Damaged numbers run from 1
    // to count, as they are turned into indexes without a check.
    std::vector<ChunkPlan> chunks;
    for (std::size_t i = 0; i < count; ++i)
        chunks.push_back(solid(static_cast<std::uint16_t>(i + 1), 2, 1));
    for (std::size_t number : damagedNumbers)
        chunks[number - 1].headerPlaneCount = 9;
    return chunks;
}

TEST_F(CommandLine, CheckAndExportReadEveryChunkOnItsOwn)
{
    // Each of these states a size of 64 x 32 in one plane but carries no data, which fails with a
    // message of its own: the chunk's size leaves no room for the picture, instead of the picture
    // not fitting.
    std::vector<ChunkPlan> headerOnly(3);
    for (ChunkPlan& chunk : headerOnly) {
        chunk.width = 64;
        chunk.height = 32;
        chunk.planeCount = 1;
    }
    // A file of none but these does not open.
    headerOnly.push_back(solid(4, 2, 1));
    std::vector<std::size_t> twelve;
    for (std::size_t i = 1; i <= 12; ++i)
        twelve.push_back(i);
    struct Case {
        const char* name;
        std::vector<ChunkPlan> chunks;
        std::vector<std::size_t> failed; // counted from 1
        const char* why;
    } cases[] = {
        { "the chunk after a failure is read", withDamaged(10, { 3, 8 }), { 3, 8 }, "its picture does not fit in the chunk" },
        { "two in a row", withDamaged(4, { 2, 3 }), { 2, 3 }, "its picture does not fit in the chunk" },
        { "the first ten are named", withDamaged(13, twelve), twelve, "its picture does not fit in the chunk" },
        { "header-only chunks claiming a picture", headerOnly, { 1, 2, 3 }, "its size leaves no room for its picture" },
    };
    // Both commands are held to the same list of failures; --export adds one closing line with the
    // totals.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.chunks);
        const std::string total = std::to_string(c.chunks.size());
        std::string named;
        // At most ten failures are named. With twelve damaged chunks the text ends with "and 2
        // more failed chunks".
        for (std::size_t i = 0; i < std::min<std::size_t>(c.failed.size(), 10); ++i)
            named += "zoetra: " + path + ": chunk " + std::to_string(c.failed[i]) + ": cannot be read: " + c.why + "\n";
        if (c.failed.size() > 10)
            named += "zoetra: " + path + ": and " + std::to_string(c.failed.size() - 10) + " more failed chunks\n";

        const CliRun check = run({ "--check", path });
        EXPECT_EQ(check.code, EXIT_CLI_DAMAGED);
        EXPECT_EQ(check.out, total + " chunks, " + std::to_string(c.failed.size()) + " failed, 0 not decoded\n");
        EXPECT_EQ(check.err, named);

        // A folder for each case, so that no picture of an earlier case can stand where a failed
        // chunk must have left none.
        const std::string out = dir.file(std::string("export-") + c.name);
        const CliRun exported = run({ "--export", out, path });
        EXPECT_EQ(exported.code, EXIT_CLI_DAMAGED);
        EXPECT_EQ(exported.err, named + "zoetra: " + path + ": " + std::to_string(c.failed.size()) + " of " + total
                      + " chunks failed\n");
        std::ifstream list(out + "/frames.txt");
        std::string line;
        for (std::size_t number = 1; number <= c.chunks.size(); ++number) {
            SCOPED_TRACE(number);
            ASSERT_TRUE(std::getline(list, line));
            const std::string png = out + "/" + frameFile(number - 1);
            if (std::find(c.failed.begin(), c.failed.end(), number) != c.failed.end()) {
                EXPECT_EQ(line, "- READ_ERROR 0 0 0 0");
                EXPECT_FALSE(std::filesystem::exists(png));
            } else {
                EXPECT_EQ(line, frameFile(number - 1) + " READ_OK 2 1 0 0");
                // Its own picture, not one left in the buffer by another chunk.
                const std::uint32_t blue = (number & 0xF) * 0x11;
                // The lowest four bits of a word are its blue, and a 4-bit value v becomes v *
                // 0x11: chunk 13 gives 0xDD. The last chunk of the header-only case has the word 4
                // so that it fits this rule too.
                EXPECT_EQ(readPng(png).pixels, std::vector<std::uint32_t>(2, blue));
            }
        }
    }
}

TEST_F(CommandLine, AFileThatEndsInsideAChunkIsReported)
{
    const std::vector<std::uint8_t> good = serializeFile({ solid(0x0F00, 4, 2), solid(0x00F0, 4, 2) });
    // The length of one chunk, and so the offset at which the second begins; both chunks have the
    // same size because they differ in colour only.
    const std::size_t second = testing::serializeChunk(solid(0x0F00, 4, 2)).size();
    std::vector<std::uint8_t> truncated(good.begin(), good.end() - 3);
    std::vector<std::uint8_t> trailing = good;
    trailing.insert(trailing.end(), { 'j', 'u', 'n', 'k' });
    // Cutting 3 bytes spoils the second chunk and leaves one that counts; adding 4 leaves both
    // whole and starts a third header that has 4 of its 32 bytes.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::size_t chunks;
        std::string message;
    } cases[] = {
        { "cut inside the last chunk", truncated, 1,
          "file ends inside chunk 2 at byte " + std::to_string(good.size() - 3) + ": "
              + std::to_string(good.size() - 3 - second) + " bytes of a " + std::to_string(good.size() - second)
              + "-byte chunk" },
        { "bytes after the last chunk", trailing, 2,
          "file ends inside the header of chunk 3 at byte " + std::to_string(good.size() + 4) + ": 4 of its 32 bytes" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("cut.cdxl");
        ASSERT_TRUE(testing::writeBytes(path, c.bytes));
        const std::string message = "zoetra: " + path + ": " + c.message + "\n";

        const CliRun check = run({ "--check", path });
        EXPECT_EQ(check.code, EXIT_CLI_DAMAGED);
        EXPECT_EQ(check.out, std::to_string(c.chunks) + " chunks, 0 failed, 0 not decoded\n");
        EXPECT_EQ(check.err, message);

        // The damage is told in the same words, but --info still succeeds, since the description
        // can be made from the chunks that are whole. The other two commands return
        // EXIT_CLI_DAMAGED even though no chunk failed.
        const CliRun info = run({ "--info", path });
        EXPECT_EQ(info.code, EXIT_CLI_OK);
        EXPECT_EQ(info.out, "4 x 2 (2 colors) without audio (length 0:00)\n");
        EXPECT_EQ(info.err, message);

        const CliRun exported = run({ "--export", dir.file("export"), path });
        EXPECT_EQ(exported.code, EXIT_CLI_DAMAGED);
        EXPECT_EQ(exported.err, message);
    }
}

TEST_F(CommandLine, ExportWritesThroughNoSymbolicLink)
{
    const std::string path = write({ solid(0x0F00, 2, 1, { 1 }), solid(0x00F0, 2, 1, { 2 }) });
    // One case for each kind of file an export writes. The picture chosen is the second, so an
    // earlier one that could be written does not hide the refusal.
    for (const char* planted : { "frame00001.png", "audio.wav", "frames.txt" }) {
        SCOPED_TRACE(planted);
        const std::string out = dir.file(std::string("export-") + planted);
        const std::string target = dir.file(std::string("target-") + planted);
        std::filesystem::create_directories(out);
        testing::writeBytes(target, { 's', 'a', 'f', 'e' });
        std::filesystem::create_symlink(target, out + "/" + planted);

        const CliRun exported = run({ "--export", out, path });
        EXPECT_EQ(exported.code, EXIT_CLI_NO_FILE);
        EXPECT_EQ(exported.err, "zoetra: " + out + "/" + planted + ": is a symbolic link, not written\n");
        EXPECT_EQ(readAll(target), (std::vector<std::uint8_t> { 's', 'a', 'f', 'e' }));
    }
}

TEST_F(CommandLine, ExportRemovesTheFramesOfAnOlderExport)
{
    // Damaged, so the new export has no picture at index 1 and the old frame00001.png must go
    // rather than pass for the new one.
    ChunkPlan damaged = solid(0x0FFF, 2, 1);
    damaged.headerPlaneCount = 9;
    const std::string path = write({ solid(0x0F00, 2, 1), damaged, solid(0x000F, 2, 1) });
    const std::string out = dir.file("export");
    std::filesystem::create_directories(out);
    for (std::size_t i = 0; i < 10; ++i)
        testing::writeBytes(out + "/" + frameFile(i), { 'o', 'l', 'd' });
    // Names close to a frame's but not of its form: too few digits, an ending behind .png, or six
    // digits where an index this small gets five. The export must leave them alone.
    const std::vector<std::string> others = { "frame5.png", "frame00005.png.old", "frame000001.png", "keep.txt" };
    for (const std::string& name : others)
        testing::writeBytes(out + "/" + name, { 'k' });
    const std::string target = dir.file("target");
    testing::writeBytes(target, { 't' });
    // A link with a frame's name, at an index this export does not write. Both the link and the
    // file it points to must remain.
    std::filesystem::create_symlink(target, out + "/frame00020.png");

    EXPECT_EQ(run({ "--export", out, path }).code, EXIT_CLI_DAMAGED);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(out))
        names.insert(entry.path().filename().string());
    std::set<std::string> expected(others.begin(), others.end());
    // The old frames 1 and 3 to 9 are gone, and 0 and 2 are new. Comparing whole sets also shows a
    // temporary file that was left behind.
    expected.insert({ "frame00000.png", "frame00002.png", "frame00020.png", "frames.txt", "audio.wav" });
    EXPECT_EQ(names, expected);
    EXPECT_EQ(readPng(out + "/frame00002.png").pixels, std::vector<std::uint32_t>(2, 0x0000FF));
    EXPECT_EQ(readAll(target), std::vector<std::uint8_t> { 't' });
}

TEST_F(CommandLine, AFailedWriteNamesTheFileAndStopsTheExport)
{
    // Pens that do not pack: each picture is far larger than the limit.
    std::vector<std::uint8_t> pens(128 * 128);
    for (std::size_t i = 0; i < pens.size(); ++i)
        pens[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    std::vector<std::uint16_t> palette(256);
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = static_cast<std::uint16_t>(i * 0x0123 & 0x0FFF);
    const std::string path = write(std::vector<ChunkPlan>(5, paletteChunk(128, 128, 8, palette, pens)));
    const std::string out = dir.file("export");
    CliRun exported;
    {
        // Lives in a block of its own so that the limit holds during the export alone and is
        // lifted before the checks. Declaring exported outside lets its result outlive the block.
        const testing::FileSizeLimit limit(4096);
        exported = run({ "--export", out, path });
    }
    // A failed write gives the same exit code as an input that does not open; the message, with
    // the system's reason for a file that grew too large, tells them apart.
    EXPECT_EQ(exported.code, EXIT_CLI_NO_FILE);
    EXPECT_EQ(exported.err, "zoetra: " + out + "/frame00000.png: " + std::strerror(EFBIG) + "\n");
    // Nothing under a final name, the list and the sound included, and no
    // temporary file left behind.
    EXPECT_TRUE(std::filesystem::is_empty(out));
}

// Chunks of pseudo-random 8-plane pictures of a few sizes, every other one
// with sound: their PNGs differ in size and in the time they take.
std::vector<ChunkPlan> noisyChunks(std::size_t count)
{
    // The fixed seed makes every run build the same file. The numbers are used directly, without a
    // standard distribution, whose results may differ from one library to another.
    std::mt19937 random(7);
    std::vector<std::uint16_t> palette(256);
    for (std::uint16_t& word : palette)
        word = static_cast<std::uint16_t>(random() & 0x0FFF);
    std::vector<ChunkPlan> chunks;
    for (std::size_t i = 0; i < count; ++i) {
        // Widths go round 16, 40, 64 and 88, heights 8, 28 and 48. Two tests work out an expected
        // width again from the same formula, so a change here has to be repeated there.
        const int width = 16 + static_cast<int>(i % 4) * 24;
        const int height = 8 + static_cast<int>(i % 3) * 20;
        std::vector<std::uint8_t> pens(std::size_t(width) * std::size_t(height));
        for (std::uint8_t& pen : pens)
            pen = static_cast<std::uint8_t>(random() % (i % 2 ? 256 : 4));
        chunks.push_back(paletteChunk(width, height, 8, palette, pens));
        // Odd chunks carry 100 + i samples of the value i, so both the length and the bytes of the
        // sound show a slice that is missing or out of order.
        if (i % 2)
            chunks.back().audio.assign(100 + i, static_cast<std::int8_t>(i));
    }
    return chunks;
}

// Contents by file name. The map drops the order in which the folder lists its entries, which is
// not specified.
std::map<std::string, std::vector<std::uint8_t>> filesIn(const std::string& dir)
{
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files[entry.path().filename().string()] = readAll(entry.path().string());
    return files;
}

TEST_F(CommandLine, ExportWritesTheSameFilesWithOneThreadOrSeveral)
{
    // Index 20 fails and index 31 is read but has no pixels, so the two ways in which a chunk can
    // give no picture both fall among the work that the threads share.
    std::vector<ChunkPlan> chunks = noisyChunks(48);
    chunks[20].headerPlaneCount = 9;
    chunks[31] = paletteChunk(0, 4, 0, { 0x0FFF });
    const std::string path = write(chunks);
    std::map<std::string, std::vector<std::uint8_t>> oneThread;
    std::string oneThreadErr;
    for (const unsigned threads : { 1u, 3u, 8u }) {
        SCOPED_TRACE(threads);
        const std::string out = dir.file("export-" + std::to_string(threads));
        std::ostringstream err;
        EXPECT_EQ(runExport(out, path, {}, threads, err), EXIT_CLI_DAMAGED);
        const auto files = filesIn(out);
        // One thread comes first in the list because its files and messages are the reference for
        // the other counts.
        if (threads == 1) {
            oneThread = files;
            oneThreadErr = err.str();
            // Neither the damaged chunk nor the empty picture has a file.
            EXPECT_EQ(files.size(), chunks.size() - 2 + 2);
            // Of 48 chunks, 46 give pictures; frames.txt and audio.wav bring the folder back to 48
            // files, so the count alone would not show which are missing. Both names are looked up
            // here.
            EXPECT_EQ(files.count(frameFile(20)) + files.count(frameFile(31)), 0u);
            EXPECT_EQ(readPng(out + "/" + frameFile(47)).width, 88u);
            continue;
        }
        EXPECT_EQ(err.str(), oneThreadErr);
        ASSERT_EQ(files.size(), oneThread.size());
        for (const auto& [name, bytes] : oneThread) {
            const auto found = files.find(name);
            ASSERT_NE(found, files.end()) << name;
            // A plain truth test, because EXPECT_EQ would print the bytes of two whole files on a
            // failure.
            EXPECT_TRUE(found->second == bytes) << name << " differs";
        }
    }
}

TEST_F(CommandLine, AFailedWriteStopsEveryThreadAtTheFileThatFailed)
{
    constexpr std::size_t CHUNKS = 40, BLOCKED = 12;
    const std::string path = write(noisyChunks(CHUNKS));
    for (const unsigned threads : { 1u, 3u, 16u }) {
        SCOPED_TRACE(threads);
        const std::string out = dir.file("export-" + std::to_string(threads));
        // A folder under the picture's name makes that one write fail, with EISDIR, while
        // everything around it can be written.
        std::filesystem::create_directories(out + "/" + frameFile(BLOCKED));
        std::ostringstream err;
        EXPECT_EQ(runExport(out, path, {}, threads, err), EXIT_CLI_NO_FILE);
        // The one failure must be the only message, however many threads were at work on later
        // pictures when it happened.
        EXPECT_EQ(err.str(), "zoetra: " + out + "/" + frameFile(BLOCKED) + ": " + std::strerror(EISDIR) + "\n");
        // Every picture before it is written whole, none after it at all.
        for (std::size_t i = 0; i < CHUNKS; ++i) {
            // Index 12 itself falls through both branches: its name is the folder made above.
            // Later pictures must be absent even when another thread had already encoded them.
            SCOPED_TRACE(i);
            const std::string png = out + "/" + frameFile(i);
            if (i < BLOCKED) {
                EXPECT_EQ(readPng(png).width, 16u + (i % 4) * 24);
            } else if (i > BLOCKED) {
                EXPECT_FALSE(std::filesystem::exists(png));
            }
        }
    }
}

TEST_F(CommandLine, AFailedSoundWriteStopsThePictures)
{
    std::vector<ChunkPlan> chunks(30, solid(0x0F00, 2, 1, std::vector<std::int8_t>(3000, 5)));
    const std::string path = write(chunks);
    const std::string out = dir.file("export");
    std::ostringstream err;
    int code;
    {
        // The sound outgrows it in the seventh chunk; each picture fits.
        const testing::FileSizeLimit limit(20000);
        // After six chunks the sound has 44 + 18000 bytes, after the seventh 21044, which is over
        // the limit of 20000.
        code = runExport(out, path, {}, 4, err);
    }
    EXPECT_EQ(code, EXIT_CLI_NO_FILE);
    EXPECT_EQ(err.str(), "zoetra: " + out + "/audio.wav: " + std::strerror(EFBIG) + "\n");
    // Starts behind the seventh chunk, index 6, whose own picture the test leaves open.
    for (std::size_t i = 7; i < chunks.size(); ++i)
        EXPECT_FALSE(std::filesystem::exists(out + "/" + frameFile(i))) << i;
}

TEST_F(CommandLine, ExportOfStereoPutsMonoSlicesOnBothChannels)
{
    // Stereo sound stores the whole left half and then the right: 1, 2 and -1, -2. In the WAV they
    // alternate and move up by 128, giving 129, 127, 130, 126. The mono sample 5 of the next chunk
    // goes to both channels as 133, 133.
    const std::string path = write({ solid(0x0F00, 1, 1, { 1, 2, -1, -2 }, 0x10), solid(0x0F00, 1, 1, { 5 }) });
    const std::string out = dir.file("export");
    ASSERT_EQ(run({ "--export", out, path }).code, 0);
    const std::vector<std::uint8_t> wav = readAll(out + "/audio.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav[22], 2) << "stereo";
    // Reads to the end of the file, because six bytes are an even number and need no padding.
    const std::vector<std::uint8_t> samples(wav.begin() + 44, wav.end());
    EXPECT_EQ(samples, (std::vector<std::uint8_t> { 129, 127, 130, 126, 133, 133 }));
}

TEST_F(CommandLine, ExportOfAnEmptyPictureWritesNoPng)
{
    // A picture of no width is read without an error, so the exit code is 0 and the list says
    // READ_OK with the stored size 0 x 4, but there is nothing to put into a PNG.
    const std::string path = write({ paletteChunk(0, 4, 0, { 0x0FFF }) });
    const std::string out = dir.file("export");
    ASSERT_EQ(run({ "--export", out, path }).code, 0);
    std::ifstream list(out + "/frames.txt");
    std::string line;
    std::getline(list, line);
    EXPECT_EQ(line, "- READ_OK 0 4 0 0");
    EXPECT_FALSE(std::filesystem::exists(out + "/frame00000.png"));
}

// The input is never replaced, through whatever path or hard link the
// output names it, and nothing is written then.
TEST_F(CommandLine, NoOutputReplacesTheInput)
{
    const std::string path = write({ halves(0xF00, 16, 8), halves(0x0F0, 16, 8) });
    const std::vector<std::uint8_t> original = readAll(path);
    // The same file under another spelling and under a second name. Comparing paths as text would
    // miss both, so the program has to compare the files themselves.
    const std::string sameByPath = dir.path().string() + "/./anim.cdxl", link = dir.file("link.png");
    std::filesystem::create_hard_link(path, link);
    for (const std::string& out : { path, sameByPath, link }) {
        SCOPED_TRACE(out);
        const CliRun result = run({ "--thumbnail", path, out });
        EXPECT_EQ(result.code, EXIT_CLI_NO_FILE);
        EXPECT_EQ(result.err, "zoetra: " + out + ": is the input file, not written\n");
        EXPECT_EQ(readAll(path), original);
    }
    // The file has two pictures. frame00001.png would be written over, and frame00099.png, past
    // the last picture, would be removed as the frame of an older export; either must be refused.
    for (const std::string name : { "frames.txt", "audio.wav", "frame00001.png", "frame00099.png" }) {
        SCOPED_TRACE(name);
        const std::string out = dir.file("export-" + name);
        std::filesystem::create_directories(out);
        std::filesystem::create_hard_link(path, out + "/" + name);
        const CliRun result = run({ "--export", out, path });
        EXPECT_EQ(result.code, EXIT_CLI_NO_FILE);
        EXPECT_EQ(result.err, "zoetra: " + out + "/" + name + ": is the input file, not written\n");
        EXPECT_EQ(readAll(path), original);
        // The one entry is the link that was planted, so the refusal came before the first file
        // was written, not when its turn came.
        EXPECT_EQ(filesIn(out).size(), 1u) << "nothing written";
    }
}

// Chunks that claim an 8000 x 8000 picture over a few bytes each.
std::vector<ChunkPlan> claimingChunks(std::size_t count)
{
    // With no planes the pixels need no data, so a chunk of a header and one palette word claims
    // 64 million of them.
    return std::vector<ChunkPlan>(count, paletteChunk(8000, 8000, 0, { 0x0F00 }));
}

// What the chunks' pictures claim is weighed against the file's bytes
// before anything is decoded: far more is said, and more than the limit
// is refused, whose option raises it.
TEST_F(CommandLine, ThePixelsChunksClaimAreWeighedAgainstTheFile)
{
    // 17 chunks claim 17 x 64 = 1088 megapixels and two claim 128. Both files are far above 1024
    // pixels a byte, yet the smaller claim is decoded with a remark and only the larger is
    // refused, so the ratio alone does not decide.
    const std::string refused = write(claimingChunks(17), "refused.cdxl");
    const std::string said = write(claimingChunks(2), "said.cdxl");
    // Worked out from the other file, half of which is one chunk, so the number does not depend on
    // the exact size of a chunk.
    const std::string bytes17 = std::to_string(17 * readAll(said).size() / 2);
    auto refusal = [&](const std::string& ratio) {
        return "zoetra: " + refused + ": more than 1088 megapixels from " + bytes17 + " bytes of chunks, over " + ratio
            + " pixels a byte; --pixels-per-byte raises the limit\n";
    };
    const std::string out = dir.file("export");
    const struct {
        std::vector<std::string> arguments;
        std::string ratio;
    } cases[] = {
        { { "--check", refused }, "1024" },
        { { "--export", out, refused }, "1024" },
        { { "--check", "--pixels-per-byte", "64", refused }, "64" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        const CliRun result = run(c.arguments);
        EXPECT_EQ(result.code, EXIT_CLI_NO_FILE);
        EXPECT_EQ(result.err, refusal(c.ratio));
        EXPECT_EQ(result.out, "");
        // The refusal must come before the export makes its folder.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    const CliRun checked = run({ "--check", said });
    EXPECT_EQ(checked.err.rfind("zoetra: " + said + ": 128 megapixels decoded from " + std::to_string(readAll(said).size())
                                    + " bytes of chunks\n",
                                0),
              0u)
        << checked.err;
    // A limit of 0 is outside the option's range and is a usage error; it does not mean "no
    // limit".
    EXPECT_EQ(run({ "--check", "--pixels-per-byte", "0", said }).code, EXIT_CLI_USAGE);

    OpenedFile opened;
    std::ostringstream err;
    ASSERT_TRUE(openWithBuffers(refused, {}, err, opened));
    // The largest limit lets the same 17 chunks through, and the claim is then said instead of
    // refused. The word "decoded" is the caller's and goes into the message as given.
    EXPECT_TRUE(withinPixelLimit(refused, *opened.animation, std::numeric_limits<std::uint32_t>::max(), "decoded", err));
    EXPECT_EQ(err.str(), "zoetra: " + refused + ": 1088 megapixels decoded from " + bytes17 + " bytes of chunks\n");
}

// Rows of colours of their own, so that a row repeated out of turn shows: a
// picture at the resolution and a smaller one, which takes the first's shape.
std::vector<ChunkPlan> rowsOfTheirOwn(std::uint8_t resolution)
{
    // Pens 0 to 3 are red, green, blue and white. The pens 0 3, 1 1 and 2 0 give the rows of
    // THREE_ROWS, and 2 and 0 those of TWO_ROWS; the tables and these lists have to change
    // together.
    const std::vector<std::uint16_t> palette { 0x0F00, 0x00F0, 0x000F, 0x0FFF };
    return { withResolution(paletteChunk(2, 3, 2, palette, { 0, 3, 1, 1, 2, 0 }), resolution),
             paletteChunk(1, 2, 2, palette, { 2, 0 }) };
}

constexpr std::uint32_t RED = 0xFF0000, GREEN = 0x00FF00, BLUE = 0x0000FF, WHITE = 0xFFFFFF;
// The pictures of rowsOfTheirOwn() as readPng() returns them, stored row by stored row. No two
// rows of a picture are alike, so a swapped or dropped row cannot go unseen.
const std::vector<std::vector<std::uint32_t>> THREE_ROWS = { { RED, WHITE }, { GREEN, GREEN }, { BLUE, RED } };
const std::vector<std::vector<std::uint32_t>> TWO_ROWS = { { BLUE }, { RED } };

// Each stored row of a picture written repeats times, in order.
std::vector<std::uint32_t> repeatedRows(const std::vector<std::vector<std::uint32_t>>& rows, int repeats)
{
    // TWO_ROWS written twice gives blue, blue, red, red: each row is repeated in its place, not
    // the picture as a whole. One repeat gives the stored picture.
    std::vector<std::uint32_t> pixels;
    for (const std::vector<std::uint32_t>& row : rows) {
        for (int i = 0; i < repeats; ++i)
            pixels.insert(pixels.end(), row.begin(), row.end());
    }
    return pixels;
}

// The pictures keep their pixels and say their shape, or have them made
// square by whole rows; a smaller picture is written at its own size from
// its own rows, and frames.txt gives the stored sizes either way.
TEST_F(CommandLine, ExportGivesThePixelShapeOrMakesThePixelsSquare)
{
    // Pixels per unit across and down, with unit 0 for a ratio without a length. Hires pixels are
    // half as wide as tall, so two fit across for one down; super-hires ones are a quarter as
    // wide, so four do.
    const testing::PngPhys hires { 2, 1, 0 }, superHires { 4, 1, 0 };
    // A picture either states its shape in phys or has its rows repeated, not both: every case
    // made square expects no phys. A chosen shape replaces the file's before the rows are counted,
    // so super-hires chosen as square needs one repeat, not four.
    const struct Case {
        const char* name;
        std::uint8_t resolution;
        bool square;
        int repeats;
        std::optional<testing::PngPhys> phys;
        PixelShapeChoice choice = PixelShapeChoice::FROM_FILE;
    } cases[] = {
        { "no resolution", 0, false, 1, std::nullopt },
        { "lores", RESOLUTION_LORES, false, 1, std::nullopt },
        { "hires", RESOLUTION_HIRES, false, 1, hires },
        { "super-hires", RESOLUTION_SUPERHIRES, false, 1, superHires },
        { "lores made square", RESOLUTION_LORES, true, 1, std::nullopt },
        { "hires made square", RESOLUTION_HIRES, true, 2, std::nullopt },
        { "super-hires made square", RESOLUTION_SUPERHIRES, true, 4, std::nullopt },
        { "hires chosen for lores", RESOLUTION_LORES, false, 1, hires, PixelShapeChoice::HIRES },
        { "hires chosen for lores, made square", RESOLUTION_LORES, true, 2, std::nullopt, PixelShapeChoice::HIRES },
        { "super-hires chosen for hires", RESOLUTION_HIRES, false, 1, superHires, PixelShapeChoice::SUPER_HIRES },
        { "square chosen for super-hires", RESOLUTION_SUPERHIRES, true, 1, std::nullopt, PixelShapeChoice::SQUARE },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(rowsOfTheirOwn(c.resolution));
        const std::string out = dir.file(std::string("export-") + c.name);
        std::ostringstream err;
        ASSERT_EQ(runExport(out, path, {}, 2, err, CLI_PIXELS_PER_BYTE, c.square, c.choice), EXIT_CLI_OK) << err.str();
        // The second picture states no resolution itself, yet it must carry the same phys and the
        // same repeats as the first.
        for (const auto& [frame, rows] : { std::pair { frameFile(0), THREE_ROWS }, { frameFile(1), TWO_ROWS } }) {
            SCOPED_TRACE(frame);
            const Picture picture = readPng(out + "/" + frame);
            EXPECT_EQ(picture.width, rows[0].size());
            EXPECT_EQ(picture.height, rows.size() * c.repeats);
            EXPECT_EQ(picture.pixels, repeatedRows(rows, c.repeats));
            const testing::PngPhysRead read = testing::readPngPhys(out + "/" + frame);
            EXPECT_TRUE(read.readable);
            EXPECT_EQ(read.phys, c.phys);
        }
        std::ifstream list(out + "/frames.txt");
        std::stringstream lines;
        lines << list.rdbuf();
        // The same two lines for every case: the list gives the stored heights 3 and 2 even where
        // the PNGs are two or four times as tall.
        EXPECT_EQ(lines.str(), "frame00000.png READ_OK 2 3 0 0\n"
                               "frame00001.png READ_OK 1 2 0 0\n");
    }
}

// --pixel-shape as the export, the thumbnail, the conversion and the window
// take it: one of its words after the command, or among the window's files;
// a wrong or missing word is said, with the usage, exit 2.
TEST_F(CommandLine, ThePixelShapeOptionTakesItsWords)
{
    const std::string file = write({ solid(0x0F00, 4, 2) });
    const std::string message = "zoetra: --pixel-shape wants auto, square, hires or superhires\n";
    const std::string usage = run({}).err;
    const std::string exported = dir.file("exported");
    // The first case makes the export that the last check of the test reads. The others stop at
    // their arguments, so out.mkv, a path outside the test's folder, is not created. For --info
    // the option is known but out of place, which gives the usage without the message.
    struct Case {
        const char* name;
        std::vector<std::string> arguments; // "F" stands for the file
        int code;
        std::string err;
    } cases[] = {
        { "export", { "--export", "--pixel-shape", "hires", exported, "F" }, EXIT_CLI_OK, "" },
        { "export, a wrong word", { "--export", exported, "F", "--pixel-shape", "wide" }, EXIT_CLI_USAGE,
          message + usage },
        { "export, no word after =", { "--export", "--pixel-shape=", exported, "F" }, EXIT_CLI_USAGE,
          message + usage },
        { "thumbnail, upper case", { "--thumbnail", "--pixel-shape", "Hires", "F", dir.file("t.png") },
          EXIT_CLI_USAGE, message + usage },
        { "convert, a missing word", { "--convert", "out.mkv", "F", "--pixel-shape" }, EXIT_CLI_USAGE,
          message + usage },
        { "the window, a wrong word", { "--pixel-shape", "wide", "F" }, EXIT_CLI_USAGE, message + usage },
        { "the window, a missing word", { "F", "--pixel-shape" }, EXIT_CLI_USAGE, message + usage },
        { "not an option of --info", { "--info", "--pixel-shape", "hires", "F" }, EXIT_CLI_USAGE, usage },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = c.arguments;
        std::replace(arguments.begin(), arguments.end(), std::string("F"), file);
        const CliRun result = run(arguments);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.err, c.err);
    }
    // The square file's pictures say the chosen shape.
    EXPECT_EQ(testing::readPngPhys(exported + "/" + frameFile(0)).phys, (testing::PngPhys { 2, 1, 0 }));
}

// The option as the command line gives it.
TEST_F(CommandLine, TheSquareOptionRepeatsTheRowsOfTheExport)
{
    // The path from the option word to the rows, which the test above skips by calling runExport
    // itself: a hires file gets each row twice and no phys.
    const std::string path = write(rowsOfTheirOwn(RESOLUTION_HIRES));
    const std::string out = dir.file("export");
    const CliRun exported = run({ "--export", "--square", out, path });
    ASSERT_EQ(exported.code, EXIT_CLI_OK) << exported.err;
    EXPECT_EQ(readPng(out + "/" + frameFile(0)).pixels, repeatedRows(THREE_ROWS, 2));
    EXPECT_EQ(testing::readPngPhys(out + "/" + frameFile(0)).phys, std::nullopt);
}

// Square rows count against the pixel limit as they are written: a file
// that passes at its stored size is refused when its rows are repeated.
TEST_F(CommandLine, RepeatedRowsCountAgainstThePixelLimit)
{
    // Each chunk claims 64 megapixels. Nine hires ones make 576 as stored and 1152 with doubled
    // rows; five super-hires ones make 320 and, with four rows for one, 1280.
    const struct {
        const char* name;
        std::uint8_t resolution;
        std::size_t chunks;
        const char* megapixels; // with square rows
    } cases[] = {
        { "hires", RESOLUTION_HIRES, 9, "1152" },
        { "super-hires", RESOLUTION_SUPERHIRES, 5, "1280" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(std::vector<ChunkPlan>(
            c.chunks, withResolution(paletteChunk(8000, 8000, 0, { 0x0F00 }), c.resolution)));
        const std::string bytes = std::to_string(readAll(path).size());
        OpenedFile opened;
        std::ostringstream err;
        ASSERT_TRUE(openWithBuffers(path, {}, err, opened));
        // Shows first that the file passes at its stored size, so the refusal below can come from
        // the repeated rows alone.
        EXPECT_TRUE(withinPixelLimit(path, *opened.animation, CLI_PIXELS_PER_BYTE, "written as PNG", err));
        const std::string out = dir.file("export");
        const std::string refusal = "zoetra: " + path + ": more than " + c.megapixels + " megapixels from " + bytes
            + " bytes of chunks, over 1024 pixels a byte; --pixels-per-byte raises the limit\n";
        std::ostringstream squareErr;
        EXPECT_EQ(runExport(out, path, {}, 1, squareErr, CLI_PIXELS_PER_BYTE, true), EXIT_CLI_NO_FILE);
        EXPECT_EQ(squareErr.str(), refusal);
        // Also holds between the cases, which share this path: the first must not have made the
        // folder.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST_F(CommandLine, ExportIntoSomethingThatIsNoDirectoryFails)
{
    const std::string path = write({ solid(0x0F00, 1, 1) });
    const std::string blocker = dir.file("file");
    // A plain file where the folder should go. The message is compared up to the path only, since
    // the reason behind it is not this test's concern.
    testing::writeBytes(blocker, { 'x' });
    const CliRun result = run({ "--export", blocker, path });
    EXPECT_EQ(result.code, EXIT_CLI_NO_FILE);
    EXPECT_EQ(result.err.rfind("zoetra: " + blocker + ": ", 0), 0u);
}

} // namespace
} // namespace zoetra
