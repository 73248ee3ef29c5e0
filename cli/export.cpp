#include "cli/export.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "anim/frame_reader.h"
#include "cli/command_line.h"
#include "cli/file_report.h"
#include "cli/frame_export.h"
#include "cli/png_writer_pool.h"
#include "cli/stop_signals.h"
#include "platform/output_file.h"

namespace zoetra {

namespace {

// Called after each read; false stops reading.
using ReadObserver = std::function<bool(std::size_t chunk, ReadResult result, const ReadDetails& details,
                                        const FrameBuffer& buffer)>;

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
            failed.note(i, details.failure);
        if (!observe(i, result, details, buffer))
            break;
    }
    return failed;
}

constexpr const char* CLI_LIST_NAME = "frames.txt";
constexpr const char* CLI_SOUND_NAME = "audio.wav";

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

// The names the export writes, or removes as another export's frames.
bool isExportName(const std::string& name)
{
    return name == CLI_LIST_NAME || name == CLI_SOUND_NAME || frameNumber(name).has_value();
}

// Refuses a folder where a name the export writes or removes is the input.
OutputError refuseTheInput(const OutputFolder& folder)
{
    std::vector<std::string> names;
    if (OutputError error = folder.listNames(names); error.reason != OutputError::NONE)
        return error;
    for (const std::string& name : names) {
        if (isExportName(name) && folder.isProtected(name))
            return OutputError { OutputError::INPUT_FILE, 0, folder.pathOf(name) };
    }
    return {};
}

// Removes the regular frame files that this export did not write, so that
// those of an older, longer export cannot pass for part of this one. What is
// not a regular file is left alone. An error's reason is NONE on success.
OutputError removeStaleFrames(const OutputFolder& folder, const std::vector<bool>& written)
{
    std::vector<std::string> names;
    if (OutputError error = folder.listNames(names); error.reason != OutputError::NONE)
        return error;
    for (const std::string& name : names) {
        const std::optional<std::size_t> number = frameNumber(name);
        if (!number || (*number < written.size() && written[*number]))
            continue;
        if (OutputError error = folder.removeFile(name); error.reason != OutputError::NONE)
            return error;
    }
    return {};
}

// frames.txt as it is written: in pieces, so that a long list never sits in
// memory whole, under a temporary name until it is finished.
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

// How many pictures the export may hold at once, waiting or being encoded:
// two for each encoding thread, fewer when pictures are so large that they
// would take more than CLI_EXPORT_PICTURE_BYTES, never fewer than two.
// A picture costs its copy and about as much again for its PNG, which
// repeated rows make that much larger.
constexpr std::uint64_t CLI_EXPORT_PICTURE_BYTES = std::uint64_t { 256 } << 20;

struct ExportThreads {
    unsigned threads;
    std::size_t queueCapacity;
};

ExportThreads exportThreadsFor(const Animation& animation, unsigned threads, PngShape shape)
{
    const std::uint64_t pictureBytes = std::uint64_t(std::max(animation.width, 1))
        * std::uint64_t(std::max(animation.height, 1)) * sizeof(std::uint32_t) * (1 + rowRepeats(shape));
    const std::uint64_t held = std::clamp<std::uint64_t>(CLI_EXPORT_PICTURE_BYTES / pictureBytes, 2,
                                                         2 * std::uint64_t(std::max(threads, 1u)));
    return { static_cast<unsigned>(held / 2), static_cast<std::size_t>(held - held / 2) };
}

} // namespace

int runExport(std::string_view directory, std::string_view path, const RateOverride& rateOverride, unsigned threads,
              std::ostream& err, std::uint32_t pixelsPerByte, bool square, PixelShapeChoice pixelShape)
{
    const StopSignals stopSignals;
    OpenedFile opened;
    if (!openWithBuffers(path, rateOverride, err, opened))
        return EXIT_CLI_NO_FILE;
    const PngShape shape { chosenPixelShape(opened.animation->pixelShape, pixelShape), square };
    if (!withinPixelLimit(path, *opened.animation, pixelsPerByte, "written as PNG", err,
                          static_cast<std::uint32_t>(rowRepeats(shape))))
        return EXIT_CLI_NO_FILE;
    const std::string dir { directory };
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
    // Every file is made, renamed and removed in the folder opened here,
    // whatever its path names later.
    OutputError failure;
    const std::unique_ptr<OutputFolder> folder = OutputFolder::open(dir, &failure);
    if (!folder)
        return failWith(failure);
    folder->protect(identityOf(std::string(path)));
    if (failure = refuseTheInput(*folder); failure.reason != OutputError::NONE)
        return failWith(failure);
    std::unique_ptr<OutputFile> listFile = folder->create(CLI_LIST_NAME, &failure);
    if (!listFile)
        return failWith(failure);
    FrameList list(std::move(listFile));
    WavWriter wav;
    if (!wav.open(*folder, CLI_SOUND_NAME, hasStereoAudio(*opened.animation) ? 2 : 1, opened.animation->sampleRate))
        return failWith(wav.error());

    const ExportThreads pool = exportThreadsFor(*opened.animation, threads, shape);
    PngWriterPool pictures(*folder, pool.threads, pool.queueCapacity, shape);
    const std::size_t chunks = opened.animation->chunks.size();
    std::vector<bool> written(chunks, false);
    std::size_t exported = 0;
    const std::size_t pixelsPerRow = static_cast<std::size_t>(opened.animation->width);
    // The list and the sound are written here in chunk order; the pictures
    // by the pool, which stops at the first failure of either.
    auto stopFor = [&pictures](const OutputError& failure) {
        pictures.fail(failure);
        return false;
    };
    const FailedReads failed = readEveryChunk(opened, [&](std::size_t index, ReadResult result, const ReadDetails&,
                                                          const FrameBuffer& buffer) {
        if (StopSignals::caught())
            return false;
        ++exported;
        // A failed read exports nothing: what the buffer holds is another chunk's.
        if (result != READ_OK)
            return list.add("-", result, 0, 0, 0, 0) || stopFor(list.error());
        std::string name = "-";
        if (buffer.width > 0 && buffer.height > 0) {
            name = frameName(index);
            if (!pictures.write(name, buffer.pixels, pixelsPerRow, buffer.width, buffer.height))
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
    failure = removeStaleFrames(*folder, written);
    if (failure.reason != OutputError::NONE)
        return failWith(failure);

    if (exported < chunks) {
        err << about(directory) << "stopped by a signal after " << exported << " of " << chunks << " chunks\n";
        return 128 + StopSignals::caught();
    }
    const bool cutShort = reportScanEnd(path, *opened.animation, err);
    reportFailures(path, failed, err);
    if (failed.count > 0)
        err << about(path) << failed.count << " of " << chunks << " chunks failed\n";
    return failed.count == 0 && !cutShort ? EXIT_CLI_OK : EXIT_CLI_DAMAGED;
}

} // namespace zoetra
