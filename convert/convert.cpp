#include "convert/convert.h"

#include <algorithm>
#include <cstdarg>
#include <csignal>
#include <cstring>
#include <mutex>
#include <new>
#include <ostream>
#include <vector>

#include <sys/stat.h>

#include "anim/frame_reader.h"
#include "anim/timeline.h"
#include "cli/command_line.h"
#include "cli/file_report.h"
#include "convert/frame_timing.h"
#include "convert/video_writer.h"
#include "platform/output_file.h"

extern "C" {
#include <libavutil/log.h>
}

namespace zoetra {

namespace {

// FFmpeg's own messages never reach the terminal: its failures come back as
// error codes, which our messages name.
void dropLibraryLog(void*, int, const char*, std::va_list) {}

void silenceLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(dropLibraryLog); });
}

// The largest picture the converter composes: as large as the largest frame
// buffer a file may have.
constexpr std::uint64_t CONVERT_MAX_PICTURE_BYTES = ANIM_MAX_FRAME_BUFFER_BYTES;

// How the file's pictures become the video's: every frame the file's largest
// size, each picture top left and the rest black, its rows repeated
// rowRepeat times; the pixel shape left is the sample aspect ratio.
struct Geometry {
    int width = 0;  // of the picture
    int height = 0; // after the rows are repeated
    int codedWidth = 0;
    int codedHeight = 0;
    int rowRepeat = 1;
    int aspectHeight = 1; // a pixel is 1 wide and this tall
};

Geometry geometryFor(const Animation& animation, const ConvertOptions& options)
{
    Geometry geometry;
    const int rows = rowsPerPixel(chosenPixelShape(animation.pixelShape, options.pixelShape));
    // GIF knows no pixel shape: its rows are always repeated.
    if (options.square || options.format == VideoFormat::GIF)
        geometry.rowRepeat = rows;
    else
        geometry.aspectHeight = rows;
    geometry.width = animation.width;
    geometry.height = animation.height * geometry.rowRepeat;
    geometry.codedWidth = codedSize(options.format, geometry.width);
    geometry.codedHeight = codedSize(options.format, geometry.height);
    return geometry;
}

// Why the format cannot hold the picture, or empty when it can.
// Why no format can hold the file's pictures; empty when one can.
std::string unconvertiblePicture(const Geometry& geometry)
{
    const std::uint64_t pixels = std::uint64_t(geometry.codedWidth) * std::uint64_t(geometry.codedHeight);
    if (pixels == 0)
        return "has no picture to convert";
    if (pixels * sizeof(std::uint32_t) > CONVERT_MAX_PICTURE_BYTES)
        return "a picture of " + std::to_string(geometry.width) + " x " + std::to_string(geometry.height)
            + " is too large to convert";
    return {};
}

// Why the chosen format cannot hold the file's pictures, naming the one
// that can; empty when it can.
std::string unsupportedPicture(const Geometry& geometry, VideoFormat format)
{
    const FormatLimits limits = limitsOf(format);
    const std::uint64_t pixels = std::uint64_t(geometry.codedWidth) * std::uint64_t(geometry.codedHeight);
    if (geometry.codedWidth > limits.maxWidth || geometry.codedHeight > limits.maxHeight || pixels > limits.maxPixels)
        return "a picture of " + std::to_string(geometry.width) + " x " + std::to_string(geometry.height)
            + " does not fit " + std::string(formatRow(format).description) + " (sides up to "
            + std::to_string(limits.maxWidth) + ", " + std::to_string(limits.maxPixels)
            + " pixels in all); FFV1 in .mkv holds it";
    return {};
}

// The picture of a chunk as the video shows it, into picture (codedWidth
// pixels a row): top left, the rest black, each row repeated.
void composePicture(const FrameBuffer& buffer, const Geometry& geometry, std::vector<std::uint32_t>& picture)
{
    const auto stride = static_cast<std::size_t>(geometry.codedWidth);
    const int width = std::clamp(buffer.width, 0, geometry.width);
    const int height = std::clamp(buffer.height, 0, geometry.height / geometry.rowRepeat);
    const auto rowBytes = static_cast<std::size_t>(width) * sizeof(std::uint32_t);
    const std::size_t sourceStride = static_cast<std::size_t>(buffer.bytesPerRow) / sizeof(std::uint32_t);
    std::uint32_t* out = picture.data();
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* source = buffer.pixels + sourceStride * std::size_t(y);
        for (int repeat = 0; repeat < geometry.rowRepeat; ++repeat, out += stride) {
            std::memcpy(out, source, rowBytes);
            std::fill(out + width, out + stride, 0u);
        }
    }
    std::fill(out, picture.data() + picture.size(), 0u);
}

// The sound track, reckoned in samples from the timeline: each chunk's sound
// starts at its chunk's start, rounded to a sample, with silence before it
// where the chunks before gave less (a silent or failed chunk), so that the
// track never drifts from the pictures.
class SoundTrack {
public:
    SoundTrack(VideoWriter& writer, int channels, std::uint32_t rate)
        : writer_(writer), channels_(channels), rate_(rate)
    {
    }

    [[nodiscard]] bool silenceUntil(std::uint64_t micros)
    {
        const std::uint64_t target = sampleAtMicros(micros, rate_);
        if (target <= written_)
            return true;
        samples_.assign(static_cast<std::size_t>(std::min<std::uint64_t>(target - written_, CONVERT_SILENCE_FRAMES))
                            * static_cast<std::size_t>(channels_),
                        0);
        while (written_ < target) {
            const std::uint64_t frames = std::min<std::uint64_t>(target - written_, CONVERT_SILENCE_FRAMES);
            if (!writer_.writeSound(samples_.data(), static_cast<std::size_t>(frames)))
                return false;
            written_ += frames;
        }
        return true;
    }

    // A chunk's slice of signed 8-bit samples, as 16-bit ones (shifted by
    // 8, so that lossless sound keeps every bit); a mono slice goes to both
    // channels of a stereo track.
    [[nodiscard]] bool add(const FrameBuffer& buffer)
    {
        if (buffer.audioChannels <= 0 || buffer.audioLength <= 0)
            return true;
        const auto frames = static_cast<std::size_t>(buffer.audioLength);
        samples_.resize(frames * static_cast<std::size_t>(channels_));
        const std::size_t slices = static_cast<std::size_t>(buffer.audioChannels);
        for (std::size_t frame = 0; frame < frames; ++frame)
            for (std::size_t channel = 0; channel < static_cast<std::size_t>(channels_); ++channel) {
                const std::int8_t sample = buffer.audioData[frame * slices + std::min(channel, slices - 1)];
                samples_[frame * static_cast<std::size_t>(channels_) + channel]
                    = static_cast<std::int16_t>(sample * 256);
            }
        written_ += frames;
        return writer_.writeSound(samples_.data(), frames);
    }

private:
    static constexpr std::uint64_t CONVERT_SILENCE_FRAMES = 4096;
    VideoWriter& writer_;
    int channels_;
    std::uint32_t rate_;
    std::uint64_t written_ = 0;
    std::vector<std::int16_t> samples_;
};

bool isSet(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

} // namespace

int exitCodeFor(ConvertEnd end)
{
    switch (end) {
    case ConvertEnd::DONE:
        return EXIT_CLI_OK;
    case ConvertEnd::DAMAGED:
        return EXIT_CLI_DAMAGED;
    case ConvertEnd::CANCELLED:
        return 128 + SIGINT;
    case ConvertEnd::NOT_SUPPORTED:
        return EXIT_CLI_USAGE; // the format asked for is the wrong one
    case ConvertEnd::CANNOT_OPEN:
    case ConvertEnd::CANNOT_WRITE:
        break;
    }
    return EXIT_CLI_NO_FILE;
}

ConvertEnd convertFile(const std::string& inputPath, const std::string& outputPath, const ConvertOptions& options,
                       const std::atomic<bool>* cancel, const ConvertProgressFn& progress, std::ostream& err)
{
    silenceLibraries();
    OpenedFile opened;
    if (!openWithBuffers(inputPath, options.rateOverride, err, opened))
        return ConvertEnd::CANNOT_OPEN;
    Animation& animation = *opened.animation;
    if (!withinPixelLimit(inputPath, animation, CLI_PIXELS_PER_BYTE, "converted", err))
        return ConvertEnd::CANNOT_OPEN;
    ChunkTimeline timeline;
    if (!buildTimeline(animation, timeline)) {
        err << about(inputPath) << "no memory for its timeline\n";
        return ConvertEnd::CANNOT_OPEN;
    }
    const Geometry geometry = geometryFor(animation, options);
    if (const std::string why = unconvertiblePicture(geometry); !why.empty()) {
        err << about(inputPath) << why << '\n';
        return ConvertEnd::CANNOT_OPEN;
    }
    if (const std::string why = unsupportedPicture(geometry, options.format); !why.empty()) {
        err << about(outputPath) << why << '\n';
        return ConvertEnd::NOT_SUPPORTED;
    }
    const bool withSound = formatRow(options.format).hasSound && (animation.flags & ANIMF_AUDIO) != 0;
    const int channels = withSound ? (hasStereoAudio(animation) ? 2 : 1) : 0;

    struct stat existing {};
    if (!options.force && ::lstat(outputPath.c_str(), &existing) == 0) {
        err << about(outputPath) << "exists (give --force to replace it)\n";
        return ConvertEnd::CANNOT_WRITE;
    }
    OutputError failure;
    std::string name;
    const std::unique_ptr<OutputFolder> folder = OutputFolder::openParent(outputPath, &name, &failure);
    if (!folder) {
        err << describeForTerminal(failure) << '\n';
        return ConvertEnd::CANNOT_WRITE;
    }
    folder->protect(identityOf(inputPath));
    std::unique_ptr<OutputFile> file = folder->create(name, &failure);
    if (!file) {
        err << describeForTerminal(failure) << '\n';
        return ConvertEnd::CANNOT_WRITE;
    }

    std::vector<std::uint32_t> picture;
    try {
        picture.assign(std::size_t(geometry.codedWidth) * std::size_t(geometry.codedHeight), 0u);
    } catch (const std::bad_alloc&) {
        err << about(outputPath) << "no memory for a picture of " << geometry.width << " x " << geometry.height
            << '\n';
        return ConvertEnd::CANNOT_WRITE;
    }
    const std::size_t chunks = timeline.chunkCount();
    VideoSettings settings;
    settings.format = options.format;
    settings.width = geometry.codedWidth;
    settings.height = geometry.codedHeight;
    settings.aspectHeight = geometry.aspectHeight;
    settings.framesPerSecond = timeline.totalMicros > 0
        ? std::clamp(double(chunks) * 1e6 / double(timeline.totalMicros), 1.0, 1000.0)
        : 25.0;
    settings.quality = options.quality;
    settings.threads = options.threads;
    settings.channels = channels;
    settings.sampleRate = animation.sampleRate;
    // A GIF shows only some chunks' pictures, for whole hundredths; the
    // chunks between are read all the same, for a failed chunk shows the
    // picture before it.
    const std::vector<GifFrame> gif = options.format == VideoFormat::GIF ? gifFrames(timeline)
                                                                         : std::vector<GifFrame> {};
    if (!gif.empty())
        settings.gifLastDelay = gif.back().delay;
    VideoWriter writer;
    // A failed write names the file and the system's reason; anything else
    // is the encoder's or the muxer's.
    auto writeFailed = [&] {
        if (writer.cancelled())
            return ConvertEnd::CANCELLED;
        if (file->error().reason != OutputError::NONE)
            err << describeForTerminal(file->error()) << '\n';
        else
            err << about(outputPath) << writer.failure() << '\n';
        return ConvertEnd::CANNOT_WRITE;
    };
    if (!writer.open(settings, *file))
        return writeFailed();

    SoundTrack sound(writer, channels, animation.sampleRate);
    std::size_t nextGifFrame = 0;
    std::uint64_t gifStart = 0;
    FailedReads failed;
    ConvertProgress done { 0, chunks, 0, timeline.totalMicros };
    if (progress)
        progress(done);
    for (std::size_t i = 0; i < chunks; ++i) {
        if (isSet(cancel))
            return ConvertEnd::CANCELLED;
        FrameBuffer& buffer = *opened.buffers[i % 2];
        ReadDetails details;
        const ReadResult result = readChunkAt(animation, i, buffer, &details);
        const std::uint64_t start = timeline.startMicros[i];
        const std::uint64_t end = i + 1 < chunks ? timeline.startMicros[i + 1] : timeline.totalMicros;
        // A chunk that fails keeps the picture before it, with silence.
        if (result != READ_OK)
            failed.note(i, details.failure);
        else
            composePicture(buffer, geometry, picture);
        if (channels > 0 && (!sound.silenceUntil(start) || (result == READ_OK && !sound.add(buffer))))
            return writeFailed();
        bool written = true;
        if (options.format != VideoFormat::GIF) {
            written = writer.writePicture(picture.data(), std::size_t(geometry.codedWidth), start,
                                          end - start);
        } else if (nextGifFrame < gif.size() && gif[nextGifFrame].chunk == i) {
            const std::uint64_t delay = gif[nextGifFrame++].delay;
            written = writer.writePicture(picture.data(), std::size_t(geometry.codedWidth), gifStart * 10000,
                                          delay * 10000);
            gifStart += delay;
        }
        if (!written)
            return writeFailed();
        done.framesDone = i + 1;
        done.microsDone = end;
        if (progress)
            progress(done);
    }
    if (channels > 0 && !sound.silenceUntil(timeline.totalMicros))
        return writeFailed();
    if (!writer.finish(cancel))
        return writeFailed();
    if (isSet(cancel))
        return ConvertEnd::CANCELLED;
    if (!file->close()) {
        err << describeForTerminal(file->error()) << '\n';
        return ConvertEnd::CANNOT_WRITE;
    }
    const bool cutShort = reportScanEnd(inputPath, animation, err);
    reportFailures(inputPath, failed, err);
    if (failed.count > 0)
        err << about(inputPath) << failed.count << " of " << chunks << " chunks failed\n";
    return failed.count == 0 && !cutShort ? ConvertEnd::DONE : ConvertEnd::DAMAGED;
}

} // namespace zoetra
