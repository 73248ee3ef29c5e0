#include "cli/cli.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <new>
#include <ostream>
#include <sstream>
#include <system_error>
#include <thread>

#include "anim/animation.h"
#include "anim/frame_reader.h"
#include "texts/description.h"
#include "cli/frame_export.h"
#include "texts/actions.h"
#include "cli/picture_scale.h"
#include "cli/png_writer_pool.h"
#include "texts/open_failure.h"
#include "texts/terminal.h"
#include "texts/text_format.h"
#include "platform/cores.h"
#include "platform/output_file.h"

namespace zoetra {

namespace {

constexpr std::string_view USAGE = "usage: zoetra [--rate HZ] [--fps N] [FILE... | --info FILE | --check FILE | "
                                   "--export DIR FILE | --thumbnail [--size N] FILE OUT.png] | --help | --version";

// A thumbnail is taken from one of the first chunks, and fits a square of
// the size asked for (freedesktop's sizes go up to 1024).
constexpr std::size_t CLI_THUMBNAIL_CHUNKS = 50;
constexpr std::uint32_t CLI_THUMBNAIL_SIZE = 256;
constexpr std::uint32_t CLI_THUMBNAIL_MAX = 4096;

// After it every word is an operand, one that starts with '-' too.
constexpr std::string_view CLI_END_OF_OPTIONS = "--";

} // namespace

namespace {

// "zoetra: PATH: ", the start of a message about a file.
std::string about(std::string_view path)
{
    return "zoetra: " + escapeForTerminal(path) + ": ";
}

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
        err << about(path) << describeOpenFailure(failure) << '\n';
        return false;
    }
    applyRateOverride(*opened.animation, rateOverride);
    return true;
}

// A decimal number from low to high; none for anything else.
std::optional<std::uint32_t> parseInRange(std::string_view text, std::uint32_t low, std::uint32_t high)
{
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc {} || end != text.data() + text.size() || text.empty() || value < low || value > high)
        return std::nullopt;
    return value;
}

struct RateOption {
    std::string_view name;
    std::uint32_t low, high;
    std::uint32_t RateOverride::*field;
    std::string_view wants;
};

constexpr RateOption RATE_OPTIONS[] = {
    { "--rate", RATE_MIN_HZ, RATE_MAX_HZ, &RateOverride::sampleRate, "a sample rate from 1000 to 64000 Hz" },
    { "--fps", 1, RATE_MAX_FPS, &RateOverride::framesPerSecond, "a frame rate from 1 to 100" },
};

// Called after each read; false stops reading.
using ReadObserver = std::function<bool(std::size_t chunk, ReadResult result, const ReadDetails& details,
                                        const FrameBuffer& buffer)>;

// Chunks that failed, the first few of them by number, for the report.
constexpr std::size_t CLI_FAILURES_NAMED = 10;

struct FailedReads {
    std::size_t count = 0;
    std::vector<std::pair<std::size_t, ReadResult>> first;

    void note(std::size_t chunk, ReadResult result)
    {
        ++count;
        if (first.size() < CLI_FAILURES_NAMED)
            first.emplace_back(chunk, result);
    }

    // Takes in the failures of other chunks, noted in chunk order as these
    // were: the first named of both are among the first named of each.
    void add(const FailedReads& other)
    {
        count += other.count;
        first.insert(first.end(), other.first.begin(), other.first.end());
        std::sort(first.begin(), first.end());
        first.resize(std::min(first.size(), CLI_FAILURES_NAMED));
    }
};

// Every indexed chunk once, in order, each read on its own (a failure does
// not hide the chunks after it), into the two buffers in turn.
FailedReads readEveryChunk(OpenedFile& opened, const ReadObserver& observe)
{
    FailedReads failed;
    const std::size_t chunks = opened.animation->chunks.size();
    for (std::size_t i = 0; i < chunks; ++i) {
        FrameBuffer& buffer = *opened.buffers[i % 2];
        ReadDetails details;
        const ReadResult result = readChunkAt(*opened.animation, i, buffer, &details);
        if (result != READ_OK)
            failed.note(i, result);
        if (!observe(i, result, details, buffer))
            break;
    }
    return failed;
}

// Names the first failed chunks (counted from 1, as people count), one a
// line, and how many more there were.
void reportFailures(std::string_view path, const FailedReads& failed, std::ostream& err)
{
    for (const auto& [chunk, result] : failed.first)
        err << about(path) << "chunk " << chunk + 1 << ": " << readResultName(result) << " ("
            << describeReadResult(result) << ")\n";
    if (failed.count > failed.first.size())
        err << about(path) << "and " << failed.count - failed.first.size() << " more failed chunks\n";
}

// Says where the scan ended when that was not the end of the file; true then.
bool reportScanEnd(std::string_view path, const Animation& animation, std::ostream& err)
{
    const std::string scanEnd = describeScanEnd(animation);
    if (!scanEnd.empty())
        err << about(path) << scanEnd << '\n';
    return !scanEnd.empty();
}

int runInfo(std::string_view path, const RateOverride& rateOverride, const Catalog* catalog, std::ostream& out,
            std::ostream& err)
{
    OpenFailure failure;
    std::unique_ptr<Animation> animation = openAnimation(std::string(path), &failure);
    if (!animation) {
        err << about(path) << describeOpenFailure(failure) << '\n';
        return EXIT_CLI_NO_FILE;
    }
    applyRateOverride(*animation, rateOverride);
    out << describeAnimation(*animation, catalog) << '\n';
    // Only a warning: the window plays the complete chunks.
    reportScanEnd(path, *animation, err);
    return EXIT_CLI_OK;
}

// One line of --check's report, for example "  3 chunks in picture layout
// 0x20, which has no decoder".
void reportUndecoded(std::ostream& out, std::size_t count, const char* format, unsigned value)
{
    if (count == 0)
        return;
    char what[40];
    std::snprintf(what, sizeof what, format, value);
    out << "  " << count << (count == 1 ? " chunk in " : " chunks in ") << what << ", which has no decoder\n";
}

// What --check counts, over some of the chunks or all of them.
struct CheckTally {
    FailedReads failed;
    std::size_t undecoded = 0;
    std::array<std::size_t, 8> byLayout {};
    std::array<std::size_t, 16> byEncoding {};

    void note(std::size_t chunk, ReadResult result, const ReadDetails& details)
    {
        if (result != READ_OK) {
            failed.note(chunk, result);
            return;
        }
        if (details.pictureDecoded)
            return;
        ++undecoded;
        const unsigned layout = layoutOf(details.info);
        if (planeArrangement(layout))
            ++byEncoding[encodingOf(details.info)];
        else
            ++byLayout[layout >> 5];
    }

    void add(const CheckTally& other)
    {
        failed.add(other.failed);
        undecoded += other.undecoded;
        for (std::size_t i = 0; i < byLayout.size(); ++i)
            byLayout[i] += other.byLayout[i];
        for (std::size_t i = 0; i < byEncoding.size(); ++i)
            byEncoding[i] += other.byEncoding[i];
    }
};

// --check's threads each have a reader and a frame buffer of their own, and
// decode one chunk at a time: as many threads as that memory allows within
// CLI_CHECK_MEMORY_BYTES, at least one. They take runs of chunks in turn,
// about CLI_CHECK_RUN_BYTES of the file each, so that a thread reads on
// through its file and the last runs end close together.
constexpr std::uint64_t CLI_CHECK_MEMORY_BYTES = std::uint64_t { 256 } << 20;
constexpr std::uint64_t CLI_CHECK_RUN_BYTES = std::uint64_t { 1 } << 20;
constexpr std::uint64_t CLI_CHECK_RUN_MAX = 256;

unsigned checkThreadsFor(const Animation& animation, unsigned threads)
{
    const std::uint64_t pixels = std::uint64_t(animation.width) * std::uint64_t(animation.height);
    // Frame buffer, pens, sound and its stereo scratch, and the picture
    // block, which takes a byte even when nothing is decoded.
    const std::uint64_t perThread = pixels * sizeof(std::uint32_t) + pixels
        + std::uint64_t(animation.maxSoundSize) * 2 + animation.maxDecodedBytes + 1;
    return static_cast<unsigned>(std::clamp<std::uint64_t>(CLI_CHECK_MEMORY_BYTES / perThread, 1,
                                                           std::max(threads, 1u)));
}

// Reads every indexed chunk once, each on its own (a failure does not hide
// the chunks after it), on up to threads threads; the tally is the same
// whatever their number.
CheckTally checkEveryChunk(OpenedFile& opened, unsigned threads)
{
    Animation& animation = *opened.animation;
    struct Worker {
        ChunkReader* reader;
        FrameBuffer* buffer;
        std::unique_ptr<ChunkReader> owned;
        CheckTally tally;
    };
    std::vector<Worker> workers;
    workers.push_back(Worker { &animation.reader, opened.buffers[0], nullptr, {} });
    // A reader that cannot be had only means fewer threads.
    const unsigned wanted = checkThreadsFor(animation, threads);
    for (unsigned i = 1; i < wanted; ++i) {
        std::unique_ptr<ChunkReader> reader = makeChunkReader(animation);
        FrameBuffer* buffer = reader ? allocFrameBuffer(animation) : nullptr;
        if (!buffer)
            break;
        ChunkReader* own = reader.get();
        workers.push_back(Worker { own, buffer, std::move(reader), {} });
    }

    const std::size_t chunks = animation.chunks.size();
    const auto run = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(CLI_CHECK_RUN_BYTES / std::max(animation.maxChunkSize, 1u), 1, CLI_CHECK_RUN_MAX));
    std::atomic<std::size_t> nextRun { 0 };
    auto work = [&animation, &nextRun, chunks, run](Worker& worker) {
        for (;;) {
            const std::size_t first = nextRun.fetch_add(run, std::memory_order_relaxed);
            if (first >= chunks)
                return;
            for (std::size_t i = first; i < std::min(first + run, chunks); ++i) {
                ReadDetails details;
                const ReadResult result = readChunkAt(animation, *worker.reader, i, *worker.buffer, &details);
                worker.tally.note(i, result, details);
            }
        }
    };
    {
        std::vector<std::jthread> pool;
        for (std::size_t i = 1; i < workers.size(); ++i) {
            try {
                pool.emplace_back(work, std::ref(workers[i]));
            } catch (const std::exception&) {
                break; // no thread or no memory for one: the threads there are share the chunks
            }
        }
        work(workers[0]);
    }
    CheckTally total;
    for (const Worker& worker : workers)
        total.add(worker.tally);
    return total;
}

} // namespace

int runCheck(std::string_view path, const RateOverride& rateOverride, unsigned threads, std::ostream& out,
             std::ostream& err)
{
    OpenedFile opened;
    if (!openWithBuffers(path, rateOverride, err, opened))
        return EXIT_CLI_NO_FILE;
    const CheckTally tally = checkEveryChunk(opened, threads);
    out << opened.animation->chunks.size() << " chunks, " << tally.failed.count << " failed, " << tally.undecoded
        << " not decoded\n";
    for (unsigned i = 0; i < tally.byLayout.size(); ++i)
        reportUndecoded(out, tally.byLayout[i], "picture layout 0x%02X", i << 5);
    for (unsigned i = 0; i < tally.byEncoding.size(); ++i)
        reportUndecoded(out, tally.byEncoding[i], "colour encoding %u", i);
    const bool cutShort = reportScanEnd(path, *opened.animation, err);
    reportFailures(path, tally.failed, err);
    return tally.failed.count == 0 && tally.undecoded == 0 && !cutShort ? EXIT_CLI_OK : EXIT_CLI_DAMAGED;
}

namespace {

std::string frameName(std::size_t index)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame%05zu.png", index);
    return name;
}

// The chunk number of a file name that frameName makes, or none.
std::optional<std::size_t> frameNumber(const std::string& name)
{
    constexpr std::string_view PREFIX = "frame", SUFFIX = ".png";
    if (!name.starts_with(PREFIX) || !name.ends_with(SUFFIX) || name.size() <= PREFIX.size() + SUFFIX.size())
        return std::nullopt;
    std::size_t number = 0;
    const char* first = name.data() + PREFIX.size();
    const char* last = name.data() + name.size() - SUFFIX.size();
    const auto [end, error] = std::from_chars(first, last, number);
    if (error != std::errc {} || end != last || frameName(number) != name)
        return std::nullopt;
    return number;
}

// Removes the regular frame files that this export did not write, so that
// those of an older, longer export cannot pass for part of this one. What is
// not a regular file is left alone. An error's reason is NONE on success.
OutputError removeStaleFrames(const std::filesystem::path& dir, const std::vector<bool>& written)
{
    std::error_code error;
    std::vector<std::filesystem::path> stale;
    for (std::filesystem::directory_iterator entry(dir, error), end; !error && entry != end; entry.increment(error)) {
        const std::optional<std::size_t> number = frameNumber(entry->path().filename().string());
        std::error_code statusError;
        if (number && (*number >= written.size() || !written[*number])
            && entry->symlink_status(statusError).type() == std::filesystem::file_type::regular)
            stale.push_back(entry->path());
    }
    if (error)
        return OutputError { OutputError::SYSTEM, error.value(), dir.string() };
    for (const std::filesystem::path& path : stale) {
        if (!std::filesystem::remove(path, error) && error)
            return OutputError { OutputError::SYSTEM, error.value(), path.string() };
    }
    return {};
}

// frames.txt as it is written: in pieces, so that a long list never sits in
// memory whole.
class FrameList {
public:
    explicit FrameList(std::unique_ptr<OutputFile> file) : file_(std::move(file)) {}

    [[nodiscard]] bool add(const std::string& name, ReadResult result, int width, int height, int samples,
                           int channels)
    {
        char line[96];
        const int length = std::snprintf(line, sizeof line, "%s %s %d %d %d %d\n", name.c_str(),
                                         readResultName(result), width, height, samples, channels);
        pending_.append(line, static_cast<std::size_t>(std::clamp(length, 0, int(sizeof line) - 1)));
        return pending_.size() < CLI_LIST_PIECE_BYTES || flush();
    }

    [[nodiscard]] bool finish() { return flush() && file_->close(); }

    [[nodiscard]] const OutputError& error() const { return file_->error(); }

private:
    static constexpr std::size_t CLI_LIST_PIECE_BYTES = 64 * 1024;

    bool flush()
    {
        const bool written = file_->write(pending_.data(), pending_.size());
        pending_.clear();
        return written;
    }

    std::unique_ptr<OutputFile> file_;
    std::string pending_;
};

std::string describeForTerminal(const OutputError& error)
{
    return about(error.path) + describeOutputError(error);
}

// How many pictures the export may hold at once, waiting or being encoded:
// two for each encoding thread, fewer when pictures are so large that they
// would take more than CLI_EXPORT_PICTURE_BYTES, never fewer than two.
// A picture costs its copy and about as much again for its PNG.
constexpr std::uint64_t CLI_EXPORT_PICTURE_BYTES = std::uint64_t { 256 } << 20;

struct ExportThreads {
    unsigned threads;
    std::size_t queueCapacity;
};

ExportThreads exportThreadsFor(const Animation& animation, unsigned threads)
{
    const std::uint64_t pictureBytes = std::uint64_t(std::max(animation.width, 1))
        * std::uint64_t(std::max(animation.height, 1)) * sizeof(std::uint32_t) * 2;
    const std::uint64_t held = std::clamp<std::uint64_t>(CLI_EXPORT_PICTURE_BYTES / pictureBytes, 2,
                                                         2 * std::uint64_t(std::max(threads, 1u)));
    return { static_cast<unsigned>(held / 2), static_cast<std::size_t>(held - held / 2) };
}

} // namespace

int runExport(std::string_view directory, std::string_view path, const RateOverride& rateOverride, unsigned threads,
              std::ostream& err)
{
    OpenedFile opened;
    if (!openWithBuffers(path, rateOverride, err, opened))
        return EXIT_CLI_NO_FILE;
    const std::filesystem::path dir { std::string(directory) };
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        err << about(directory) << error.message() << '\n';
        return EXIT_CLI_NO_FILE;
    }
    auto failWith = [&err](const OutputError& failure) {
        err << describeForTerminal(failure) << '\n';
        return EXIT_CLI_NO_FILE;
    };
    OutputError failure;
    std::unique_ptr<OutputFile> listFile = OutputFile::create((dir / "frames.txt").string(), &failure);
    if (!listFile)
        return failWith(failure);
    FrameList list(std::move(listFile));
    WavWriter wav;
    if (!wav.open((dir / "audio.wav").string(), hasStereoAudio(*opened.animation) ? 2 : 1,
                  opened.animation->sampleRate))
        return failWith(wav.error());

    const ExportThreads pool = exportThreadsFor(*opened.animation, threads);
    PngWriterPool pictures(pool.threads, pool.queueCapacity);
    const std::size_t chunks = opened.animation->chunks.size();
    std::vector<bool> written(chunks, false);
    const std::size_t pixelsPerRow = static_cast<std::size_t>(opened.animation->width);
    // The list and the sound are written here in chunk order; the pictures
    // by the pool, which stops at the first failure of either.
    auto stopFor = [&pictures](const OutputError& failure) {
        pictures.fail(failure);
        return false;
    };
    const FailedReads failed = readEveryChunk(opened, [&](std::size_t index, ReadResult result, const ReadDetails&,
                                                          const FrameBuffer& buffer) {
        // A failed read exports nothing: what the buffer holds is another chunk's.
        if (result != READ_OK)
            return list.add("-", result, 0, 0, 0, 0) || stopFor(list.error());
        std::string name = "-";
        if (buffer.width > 0 && buffer.height > 0) {
            name = frameName(index);
            if (!pictures.write((dir / name).string(), buffer.pixels, pixelsPerRow, buffer.width, buffer.height))
                return false;
            written[index] = true;
        }
        const int samples = buffer.audioChannels ? buffer.audioLength : 0;
        if (!list.add(name, result, buffer.width, buffer.height, samples, buffer.audioChannels))
            return stopFor(list.error());
        if (buffer.audioChannels > 0
            && !wav.append(buffer.audioData, static_cast<std::size_t>(buffer.audioLength), buffer.audioChannels))
            return stopFor(wav.error());
        return true;
    });
    failure = pictures.finish();
    if (failure.reason != OutputError::NONE)
        return failWith(failure);
    if (!list.finish())
        return failWith(list.error());
    if (!wav.finish())
        return failWith(wav.error());
    failure = removeStaleFrames(dir, written);
    if (failure.reason != OutputError::NONE)
        return failWith(failure);

    const bool cutShort = reportScanEnd(path, *opened.animation, err);
    reportFailures(path, failed, err);
    if (failed.count > 0)
        err << about(path) << failed.count << " of " << chunks << " chunks failed\n";
    return failed.count == 0 && !cutShort ? EXIT_CLI_OK : EXIT_CLI_DAMAGED;
}

namespace {

// Whether the decoded picture is one colour all over, which says nothing of
// the file.
bool isSingleColour(const FrameBuffer& buffer)
{
    const std::size_t rowPixels = static_cast<std::size_t>(buffer.bytesPerRow) / 4;
    const std::uint32_t first = buffer.pixels[0] & 0xFFFFFF;
    for (int y = 0; y < buffer.height; ++y) {
        const std::uint32_t* row = buffer.pixels + static_cast<std::size_t>(y) * rowPixels;
        for (int x = 0; x < buffer.width; ++x) {
            if ((row[x] & 0xFFFFFF) != first)
                return false;
        }
    }
    return true;
}

int runThumbnail(std::string_view path, std::string_view output, int size, const RateOverride& rateOverride,
                 std::ostream& err)
{
    OpenedFile opened;
    if (!openWithBuffers(path, rateOverride, err, opened))
        return EXIT_CLI_NO_FILE;
    // The first picture that is not one colour, among the first chunks;
    // else the first one that reads.
    const std::size_t looked = std::min(opened.animation->chunks.size(), CLI_THUMBNAIL_CHUNKS);
    const FrameBuffer* chosen = nullptr;
    for (std::size_t i = 0; i < looked; ++i) {
        FrameBuffer& buffer = *opened.buffers[chosen == opened.buffers[0] ? 1 : 0];
        ReadDetails details;
        if (readChunkAt(*opened.animation, i, buffer, &details) != READ_OK || !details.pictureDecoded
            || buffer.width <= 0 || buffer.height <= 0)
            continue;
        const bool telling = !isSingleColour(buffer);
        if (!chosen || telling)
            chosen = &buffer;
        if (telling)
            break;
    }
    if (!chosen) {
        err << about(path) << "no picture in the first " << looked << " chunks could be decoded\n";
        return EXIT_CLI_NO_FILE;
    }

    const PictureSize picture { chosen->width, chosen->height };
    const PictureSize shown = displayedSize(1, picture, opened.animation->pixelShape);
    // Scaled down to fit, never up.
    const PictureSize fitted
        = shown.width <= size && shown.height <= size ? shown : fitKeepingShape(shown, { size, size });
    std::vector<std::uint32_t> thumbnail;
    try {
        thumbnail.resize(static_cast<std::size_t>(fitted.width) * static_cast<std::size_t>(fitted.height));
        scalePicture(chosen->pixels, static_cast<std::size_t>(chosen->bytesPerRow) / 4, picture, thumbnail.data(),
                     fitted);
    } catch (const std::bad_alloc&) {
        err << about(path) << "not enough memory for the thumbnail\n";
        return EXIT_CLI_NO_FILE;
    }
    const OutputError failure = writePng(std::string(output), thumbnail.data(),
                                         static_cast<std::size_t>(fitted.width), fitted.width, fitted.height);
    if (failure.reason != OutputError::NONE) {
        err << describeForTerminal(failure) << '\n';
        return EXIT_CLI_NO_FILE;
    }
    return EXIT_CLI_OK;
}

// The first word, which names the command when it is an option, and the
// rest; the first "--" ends the options and is no operand itself.
struct CommandWords {
    std::optional<std::string_view> command;
    std::vector<std::string_view> operands;
};

CommandWords splitAtEndOfOptions(const std::vector<std::string_view>& arguments)
{
    CommandWords words;
    const auto end = std::find(arguments.begin(), arguments.end(), CLI_END_OF_OPTIONS);
    auto operand = arguments.begin();
    if (operand != end)
        words.command = *operand++;
    words.operands.assign(operand, end);
    if (end != arguments.end())
        words.operands.insert(words.operands.end(), end + 1, arguments.end());
    return words;
}

} // namespace

std::string keyHelp()
{
    std::string help = "Keys in the window:\n";
    for (const Action& action : ACTIONS) {
        if (action.help.empty())
            continue;
        std::string keys;
        for (std::string_view key : keysOf(action))
            keys += (keys.empty() ? "" : ", ") + std::string(key);
        keys.resize(std::max<std::size_t>(keys.size(), 18), ' ');
        help += "  " + keys + "  " + std::string(action.help) + "\n";
    }
    return help;
}

namespace {

int usageError(std::ostream& err)
{
    err << USAGE << '\n';
    return EXIT_CLI_USAGE;
}

} // namespace

bool takeRateOptions(std::vector<std::string_view>& arguments, RateOverride& rateOverride, std::ostream& err)
{
    std::vector<std::string_view> rest;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == CLI_END_OF_OPTIONS) {
            rest.insert(rest.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
            break;
        }
        const RateOption* option = nullptr;
        std::optional<std::string_view> value;
        for (const RateOption& candidate : RATE_OPTIONS) {
            if (argument == candidate.name) {
                option = &candidate;
                if (i + 1 < arguments.size())
                    value = arguments[++i];
            } else if (argument.starts_with(candidate.name) && argument.size() > candidate.name.size()
                       && argument[candidate.name.size()] == '=') {
                option = &candidate;
                value = argument.substr(candidate.name.size() + 1);
            }
        }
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

std::optional<WindowRequest> windowRequestFor(const std::vector<std::string_view>& arguments)
{
    std::vector<std::string_view> rest = arguments;
    WindowRequest request;
    std::ostringstream unused;
    if (!takeRateOptions(rest, request.rateOverride, unused))
        return std::nullopt;
    for (auto word = rest.begin(); word != rest.end(); ++word) {
        if (*word == CLI_END_OF_OPTIONS) {
            request.files.insert(request.files.end(), word + 1, rest.end());
            break;
        }
        // Any option before "--" is the command line's.
        if (word->starts_with('-'))
            return std::nullopt;
        request.files.push_back(*word);
    }
    return request;
}

int runCommandLine(const std::vector<std::string_view>& commandLine, const Catalog* catalog, std::ostream& out,
                   std::ostream& err)
{
    std::vector<std::string_view> arguments = commandLine;
    RateOverride rateOverride;
    if (!takeRateOptions(arguments, rateOverride, err))
        return usageError(err);
    const CommandWords words = splitAtEndOfOptions(arguments);
    if (!words.command)
        return usageError(err);
    const std::string_view command = *words.command;
    const std::size_t operands = words.operands.size();
    if ((command == "--help" || command == "-h") && operands == 0) {
        out << USAGE << "\n\n"
            << "  --info FILE         print the description line of a CDXL animation\n"
               "  --check FILE        decode every chunk once and count failed and undecoded chunks\n"
               "  --export DIR FILE   decode every chunk once into DIR: frameNNNNN.png, frames.txt, audio.wav\n"
               "  --thumbnail [--size N] FILE OUT.png\n"
               "                      write a picture of FILE at most N x N pixels (default 256) for file managers\n"
               "  FILE...             play the files in the window, one after another (no argument: an empty window)\n"
               "  --                  end the options: the words after it are files, even one that starts with -\n"
               "  --rate HZ           play audio at HZ (1000 to 64000) whatever the file says\n"
               "  --fps N             show chunks without audio N times a second (1 to 100)\n"
               "  --help, -h          show this help\n"
               "  --version           show the version\n"
            << "\n" << keyHelp();
        return EXIT_CLI_OK;
    }
    if (command == "--version" && operands == 0) {
        out << "zoetra " ZOETRA_VERSION " (" ZOETRA_RELEASE_DATE ")\n";
        return EXIT_CLI_OK;
    }
    if (command == "--info" && operands == 1)
        return runInfo(words.operands[0], rateOverride, catalog, out, err);
    if (command == "--check" && operands == 1)
        return runCheck(words.operands[0], rateOverride, usableCores(), out, err);
    if (command == "--export" && operands == 2)
        return runExport(words.operands[0], words.operands[1], rateOverride, usableCores(), err);
    if (command == "--thumbnail") {
        std::vector<std::string_view> rest = words.operands;
        std::uint32_t size = CLI_THUMBNAIL_SIZE;
        if (!rest.empty() && (rest[0] == "--size" || rest[0].starts_with("--size="))) {
            const bool joined = rest[0] != "--size";
            const std::optional<std::uint32_t> given = joined ? parseInRange(rest[0].substr(7), 1, CLI_THUMBNAIL_MAX)
                : rest.size() > 1                             ? parseInRange(rest[1], 1, CLI_THUMBNAIL_MAX)
                                                              : std::nullopt;
            if (!given) {
                err << "zoetra: --size wants a size from 1 to " << CLI_THUMBNAIL_MAX << " pixels\n";
                return usageError(err);
            }
            size = *given;
            rest.erase(rest.begin(), rest.begin() + (joined ? 1 : 2));
        }
        if (rest.size() == 2)
            return runThumbnail(rest[0], rest[1], static_cast<int>(size), rateOverride, err);
    }
    return usageError(err);
}

} // namespace zoetra
