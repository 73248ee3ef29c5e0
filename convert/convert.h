// Converting one CDXL file into one video file through FFmpeg's libraries,
// in one of the formats of cli/video_formats.h: convertFile.
// convertFile runs on the calling thread (the converting thread: the
// zoetra-convert program's, or one the window starts for it) with encoder
// threads of its own, all joined when it returns. Another thread may ask it
// to stop through the cancel flag. It writes only OUT, under a temporary
// name beside it until the video is whole, never through a symbolic link
// and never over the input.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "anim/animation.h"
#include "cli/video_formats.h"

namespace zoetra {

struct ConvertOptions {
    VideoFormat format = VideoFormat::MKV;
    bool square = false;                  // rows repeated to square pixels instead of an aspect ratio
    PixelShapeChoice pixelShape = PixelShapeChoice::FROM_FILE; // as --pixel-shape gives it
    bool force = false;                   // an OUT that exists is replaced
    std::optional<std::uint32_t> quality; // the lossy formats' CRF; none: the format's default
    RateOverride rateOverride;            // as --rate and --fps give it
    unsigned threads = 1;                 // threads the encoders may use, at least 1
};

// How far a conversion is, as the converting thread reports it.
struct ConvertProgress {
    std::size_t framesDone = 0;
    std::size_t frameCount = 0;
    std::uint64_t microsDone = 0;  // of the video's time: where the frames done end
    std::uint64_t totalMicros = 0; // the whole video's
};

// Called on the converting thread after each frame (and once before the
// first); it must return quickly and may drop calls to draw less often.
using ConvertProgressFn = std::function<void(const ConvertProgress&)>;

// How a conversion ended.
enum class ConvertEnd : std::uint8_t {
    DONE,          // OUT is whole
    DAMAGED,       // OUT is whole, but chunks failed or the file ends inside a chunk
    CANNOT_OPEN,   // the input does not open or holds no picture any format takes; nothing written
    CANNOT_WRITE,  // OUT exists (without force), is the input, is a link, or a write failed; no OUT, no temporary file
    NOT_SUPPORTED, // the picture does not fit the chosen format (a usage error); nothing written
    CANCELLED,     // the flag was set; no OUT, no temporary file
};

// The command line's exit code for an end, other than CANCELLED, which
// ends as the signal that set the flag.
[[nodiscard]] int exitCodeFor(ConvertEnd end);

// Converts the file at inputPath into outputPath in options.format. Says
// on err, each line starting "zoetra: PATH: ", what went wrong and which
// chunks failed. cancel, when given, is polled between frames (at least
// every 100 ms of work); progress, when given, is told how far it is.
[[nodiscard]] ConvertEnd convertFile(const std::string& inputPath, const std::string& outputPath,
                                     const ConvertOptions& options, const std::atomic<bool>* cancel,
                                     const ConvertProgressFn& progress, std::ostream& err);

} // namespace zoetra
