/*
 * Turns an argument list into either a window request or one headless run that ends in an exit
 * code. The rate options are taken out first, wherever they stand, and what is left selects a
 * command by its first word and its number of operands. The check and export commands share one
 * path: the file is opened with two frame buffers, the rates asked for are applied, and a single
 * pass reads the indexed chunks in order, handing each result to the command's own observer.
 */
#include "gui/cli.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <sstream>
#include <system_error>

#include "anim/animation.h"
#include "anim/frame_reader.h"
#include "gui/description.h"
#include "gui/frame_export.h"

namespace zoetra {

namespace {

constexpr std::string_view USAGE = "usage: zoetra [--rate HZ] [--fps N] [FILE | --info FILE | --check FILE | "
                                   "--export DIR FILE] | --help | --version";

// The animation is owned here. The buffers are plain pointers that start out null, are filled in
// by openForReading and are not freed here, so read through them only after openWithBuffers has
// returned true.
struct OpenedFile {
    std::unique_ptr<Animation> animation;
    std::array<FrameBuffer*, 2> buffers {};
};

// Opens the file with its two frame buffers at the rates asked for, or says
// why not on err.
bool openWithBuffers(std::string_view path, const RateOverride& rateOverride, std::ostream& err, OpenedFile& opened)
{
    OpenFailure failure;
    opened.animation = openForReading(std::string(path), opened.buffers, &failure);
    if (!opened.animation) {
        err << "zoetra: " << path << ": " << describeOpenFailure(failure) << '\n';
        return false;
    }
    // Applied before anything is read or reported, so the export's WAV header gets the rate asked
    // for and not the file's.
    applyRateOverride(*opened.animation, rateOverride);
    return true;
}

// A decimal number from low to high; none for anything else.
std::optional<std::uint32_t> parseInRange(std::string_view text, std::uint32_t low, std::uint32_t high)
{
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so "25x" parses as 25 but leaves end
    // short of the text and is refused. A sign or a leading space fails at once, and a number too
    // big for 32 bits comes back as an error instead of wrapping round. Both limits are themselves
    // allowed.
    if (error != std::errc {} || end != text.data() + text.size() || text.empty() || value < low || value > high)
        return std::nullopt;
    return value;
}

// One row for each option that takes a number: field points at the RateOverride member that
// receives it, so a new option of this kind needs a row in the table and no new parsing code.
struct RateOption {
    std::string_view name;
    std::uint32_t low, high;
    std::uint32_t RateOverride::*field;
    std::string_view wants;
};

// The wording repeats the limits as plain text, and so does the help in runCommandLine. Change
// them together with the constants.
constexpr RateOption RATE_OPTIONS[] = {
    { "--rate", RATE_MIN_HZ, RATE_MAX_HZ, &RateOverride::sampleRate, "a sample rate from 1000 to 64000 Hz" },
    { "--fps", 1, RATE_MAX_FPS, &RateOverride::framesPerSecond, "a frame rate from 1 to 100" },
};

using ReadObserver = std::function<void(std::size_t readIndex, ReadResult result, const ReadDetails& details,
                                        const FrameBuffer& buffer)>;

// One pass as the player makes it: one read per indexed chunk, into the two
// buffers in turn.
void readOnePass(OpenedFile& opened, const ReadObserver& observe)
{
    // The count is fixed by the index and not by the results, so a failed read does not end the
    // pass.
    const std::size_t reads = opened.animation->chunks.size();
    for (std::size_t i = 0; i < reads; ++i) {
        // Chunks 0, 2, 4 go to the first buffer and 1, 3, 5 to the second. What a buffer held two
        // reads ago may still be there when a read does not replace it.
        FrameBuffer& buffer = *opened.buffers[i % 2];
        ReadDetails details;
        const ReadResult result = readNextChunk(*opened.animation, buffer, &details);
        observe(i, result, details, buffer);
    }
}

// Opens the file without frame buffers, since the description needs no chunk decoded. The rates
// asked for are applied first, so the line describes the animation as it would play with them.
int runInfo(std::string_view path, const RateOverride& rateOverride, const Catalog* catalog, std::ostream& out,
            std::ostream& err)
{
    OpenFailure failure;
    std::unique_ptr<Animation> animation = openAnimation(std::string(path), &failure);
    if (!animation) {
        err << "zoetra: " << path << ": " << describeOpenFailure(failure) << '\n';
        return EXIT_CLI_NO_FILE;
    }
    applyRateOverride(*animation, rateOverride);
    out << describeAnimation(*animation, catalog) << '\n';
    return EXIT_CLI_OK;
}

// One line of --check's report, for example "  3 chunks in picture layout
// 0x20, which has no decoder".
void reportUndecoded(std::ostream& out, std::size_t count, const char* format, unsigned value)
{
    // Called for every possible value, so the ones that did not occur must stay silent.
    if (count == 0)
        return;
    // The format has to take exactly one unsigned value. Text beyond 39 characters would be cut,
    // not overrun.
    char what[40];
    std::snprintf(what, sizeof what, format, value);
    out << "  " << count << (count == 1 ? " chunk in " : " chunks in ") << what << ", which has no decoder\n";
}

// Sorts each chunk of one pass into failed, undecoded or good, with no chunk in two groups.
// Undecoded ones are also tallied by what stopped them, and either kind alone is enough for the
// damaged exit code.
int runCheck(std::string_view path, const RateOverride& rateOverride, std::ostream& out, std::ostream& err)
{
    OpenedFile opened;
    if (!openWithBuffers(path, rateOverride, err, opened))
        return EXIT_CLI_NO_FILE;
    std::size_t failed = 0, undecoded = 0;
    std::array<std::size_t, 8> byLayout {};
    std::array<std::size_t, 16> byEncoding {};
    readOnePass(opened, [&](std::size_t, ReadResult result, const ReadDetails& details, const FrameBuffer&) {
        if (result != READ_OK) {
            ++failed;
        } else if (!details.pictureDecoded) {
            ++undecoded;
            const unsigned layout = layoutOf(details.info);
            // A known plane arrangement means that the layout was not the obstacle, so the colour
            // encoding is counted instead. Layouts are told apart by the bits from bit 5 up: 0x20
            // is counted in slot 1, and the report shifts 1 back to 0x20. The eight slots cover
            // layouts up to 0xFF.
            if (planeArrangement(layout))
                ++byEncoding[encodingOf(details.info)];
            else
                ++byLayout[layout >> 5];
        }
    });
    out << opened.animation->chunks.size() << " chunks, " << failed << " failed, " << undecoded
        << " not decoded\n";
    for (unsigned i = 0; i < byLayout.size(); ++i)
        reportUndecoded(out, byLayout[i], "picture layout 0x%02X", i << 5);
    for (unsigned i = 0; i < byEncoding.size(); ++i)
        reportUndecoded(out, byEncoding[i], "colour encoding %u", i);
    return failed == 0 && undecoded == 0 ? EXIT_CLI_OK : EXIT_CLI_DAMAGED;
}

// Pads the read index to five digits: 7 gives frame00007.png, and 123456 simply grows longer. The
// buffer has room for the largest 64-bit index.
std::string frameName(std::size_t index)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame%05zu.png", index);
    return name;
}

// Writes the pictures, the list and the sound in one pass over the file. Failures to write are
// gathered in one flag and reported once at the end, and files already written stay in the
// directory.
int runExport(std::string_view directory, std::string_view path, const RateOverride& rateOverride, std::ostream& err)
{
    OpenedFile opened;
    if (!openWithBuffers(path, rateOverride, err, opened))
        return EXIT_CLI_NO_FILE;
    const std::filesystem::path dir { std::string(directory) };
    std::error_code error;
    // A directory that exists already is no error, and files of the same names in it are
    // overwritten.
    std::filesystem::create_directories(dir, error);
    if (error) {
        err << "zoetra: " << directory << ": " << error.message() << '\n';
        return EXIT_CLI_NO_FILE;
    }
    const std::string listPath = (dir / "frames.txt").string();
    std::FILE* list = std::fopen(listPath.c_str(), "w");
    WavWriter wav;
    // The WAV file has one channel count for the whole export, so it is settled before the first
    // chunk is read. If the list did not open, the WAV file is not tried; if only the WAV file
    // failed, the list still has to be closed.
    if (!list || !wav.open((dir / "audio.wav").string(), hasStereoAudio(*opened.animation) ? 2 : 1,
                                  opened.animation->sampleRate)) {
        if (list)
            std::fclose(list);
        err << "zoetra: " << directory << ": cannot write the export files\n";
        return EXIT_CLI_NO_FILE;
    }
    bool written = true;
    // The distance between rows comes from the animation's width, while the size of each picture
    // comes from the buffer.
    const std::size_t pixelsPerRow = static_cast<std::size_t>(opened.animation->width);
    readOnePass(opened, [&](std::size_t index, ReadResult result, const ReadDetails&, const FrameBuffer& buffer) {
        std::string name = "-";
        // This looks at the buffer and not at the result, so a failed read still exports the
        // picture the buffer holds. Without a picture the list shows "-" and that frame number is
        // skipped among the PNG files.
        if (buffer.width > 0 && buffer.height > 0) {
            name = frameName(index);
            written &= writePng((dir / name).string(), buffer.pixels, pixelsPerRow, buffer.width, buffer.height);
        }
        written &= std::fprintf(list, "%s %s %d %d %d %d\n", name.c_str(), readResultName(result), buffer.width,
                                buffer.height, buffer.audioChannels ? buffer.audioLength : 0, buffer.audioChannels)
            > 0;
        // The player sends whatever slice the buffer holds, an old one too.
        if (buffer.audioChannels > 0)
            wav.append(buffer.audioData, static_cast<std::size_t>(buffer.audioLength), buffer.audioChannels);
    });
    // The &= evaluates its right side even after an earlier failure, so the list is closed and the
    // WAV file finished whatever happened before. Closing also brings out write errors that
    // buffering had held back.
    written &= std::fclose(list) == 0;
    written &= wav.finish();
    if (!written) {
        err << "zoetra: " << directory << ": writing the export failed\n";
        return EXIT_CLI_NO_FILE;
    }
    return EXIT_CLI_OK;
}

int usageError(std::ostream& err)
{
    err << USAGE << '\n';
    return EXIT_CLI_USAGE;
}

} // namespace

// Accepts both "--fps 12" and "--fps=12", and keeps the other arguments in their order. When an
// option is given twice the last one wins. On failure the argument list is unchanged, but
// rateOverride may already hold values from earlier options.
bool takeRateOptions(std::vector<std::string_view>& arguments, RateOverride& rateOverride, std::ostream& err)
{
    std::vector<std::string_view> rest;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        const RateOption* option = nullptr;
        std::optional<std::string_view> value;
        for (const RateOption& candidate : RATE_OPTIONS) {
            if (argument == candidate.name) {
                // The next argument is consumed as the value whatever it looks like, so "--rate
                // --info" is refused as a bad rate. At the end of the list value stays empty and
                // is refused below.
                option = &candidate;
                if (i + 1 < arguments.size())
                    value = arguments[++i];
            } else if (argument.starts_with(candidate.name) && argument.size() > candidate.name.size()
                       && argument[candidate.name.size()] == '=') {
                option = &candidate;
                value = argument.substr(candidate.name.size() + 1);
            }
        }
        // Longer names such as "--rates" match neither form and are left for the caller to judge.
        if (!option) {
            rest.push_back(argument);
            continue;
        }
        const std::optional<std::uint32_t> number
            = value ? parseInRange(*value, option->low, option->high) : std::nullopt;
        if (!number) {
            err << "zoetra: " << option->name << " wants " << option->wants << '\n';
            return false;
        }
        rateOverride.*(option->field) = *number;
    }
    arguments = std::move(rest);
    return true;
}

// Gives a request for no arguments or for one that does not start with a dash, besides any rate
// options. Commands, surplus arguments and bad rates give none.
std::optional<WindowRequest> windowRequestFor(const std::vector<std::string_view>& arguments)
{
    std::vector<std::string_view> rest = arguments;
    WindowRequest request;
    // Messages are dropped here, since runCommandLine parses the arguments itself and reports the
    // same mistakes on its own stream.
    std::ostringstream unused;
    if (!takeRateOptions(rest, request.rateOverride, unused))
        return std::nullopt;
    if (rest.size() == 1 && !rest[0].starts_with('-'))
        request.file = rest[0];
    else if (!rest.empty())
        return std::nullopt;
    return request;
}

int runCommandLine(const std::vector<std::string_view>& commandLine, const Catalog* catalog, std::ostream& out,
                   std::ostream& err)
{
    std::vector<std::string_view> arguments = commandLine;
    RateOverride rateOverride;
    if (!takeRateOptions(arguments, rateOverride, err))
        return usageError(err);
    // Rate options alone end up here too: "--fps 12" is a request for an empty window but no
    // headless command.
    if (arguments.empty())
        return usageError(err);
    const std::string_view command = arguments[0];
    // Counted after the rate options are gone, so "--export out film --fps 12" still has two
    // operands. A known command with the wrong number of them falls through to the usage error, as
    // does a bare file name.
    const std::size_t operands = arguments.size() - 1;
    if (command == "--help" && operands == 0) {
        out << USAGE << "\n\n"
            << "  --info FILE         print the description line of a CDXL animation\n"
               "  --check FILE        decode one pass and count failed and undecoded chunks\n"
               "  --export DIR FILE   decode one pass into DIR: frameNNNNN.png, frames.txt, audio.wav\n"
               "  FILE                play FILE in the window (no argument: an empty window)\n"
               "  --rate HZ           play audio at HZ (1000 to 64000) whatever the file says\n"
               "  --fps N             show chunks without audio N times a second (1 to 100)\n"
               "  --help              show this help\n"
               "  --version           show the version\n";
        return EXIT_CLI_OK;
    }
    if (command == "--version" && operands == 0) {
        out << "zoetra " ZOETRA_VERSION " (" ZOETRA_RELEASE_DATE ")\n";
        return EXIT_CLI_OK;
    }
    if (command == "--info" && operands == 1)
        return runInfo(arguments[1], rateOverride, catalog, out, err);
    if (command == "--check" && operands == 1)
        return runCheck(arguments[1], rateOverride, out, err);
    if (command == "--export" && operands == 2)
        return runExport(arguments[1], arguments[2], rateOverride, err);
    return usageError(err);
}

} // namespace zoetra
