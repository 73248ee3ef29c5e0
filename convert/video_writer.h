// The encoders and the muxer of one video file, through FFmpeg's libraries,
// writing onto an OutputFile through a custom I/O context. A VideoWriter
// belongs to the thread that opened it (the converting thread); the encoders
// start threads of their own, which are joined when it is finished or
// dropped. It does not own the OutputFile, which must outlive it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cli/video_formats.h"

struct AVCodecContext;
struct AVStream;

namespace zoetra {

class OutputFile;

// Which streams a video file gets and how they are encoded.
struct VideoSettings {
    VideoFormat format = VideoFormat::MKV;
    int width = 0; // of the pictures given to writePicture: codedSize of the picture's
    int height = 0;
    int aspectWidth = 1; // the shape of one pixel, as the sample aspect ratio
    int aspectHeight = 1;
    double framesPerSecond = 25; // on average, for the encoders' rate control
    std::optional<std::uint32_t> quality; // the lossy formats' CRF
    unsigned threads = 1;
    std::uint32_t gifLastDelay = 0; // a GIF's last frame's, in hundredths of a second
    int channels = 0; // 0: no sound stream
    std::uint32_t sampleRate = 0;
};

// The largest picture a format's codec holds.
struct FormatLimits {
    int maxWidth;
    int maxHeight;
    std::uint64_t maxPixels;
};
[[nodiscard]] FormatLimits limitsOf(VideoFormat format);

// The picture size a format's codec is given for a picture: YUV 4:2:0 takes
// even sizes, so the lossy formats get a black column or row more.
[[nodiscard]] int codedSize(VideoFormat format, int size);

class VideoWriter {
public:
    VideoWriter();
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Sets up the encoders and writes the file's header into file. False on
    // failure, with failure() saying why (file.error() too when a write
    // failed).
    [[nodiscard]] bool open(const VideoSettings& settings, OutputFile& file);

    // One picture of the settings' size, 0x00RRGGBB with rows stride pixels
    // apart, shown from startMicros for durationMicros. Pictures come in
    // order of time. A GIF takes times in whole hundredths of a second.
    [[nodiscard]] bool writePicture(const std::uint32_t* pixels, std::size_t stride, std::uint64_t startMicros,
                                    std::uint64_t durationMicros);

    // frames sample frames of signed 16-bit sound, the settings' channels
    // interleaved, following the ones before.
    [[nodiscard]] bool writeSound(const std::int16_t* samples, std::size_t frames);

    // Drains the encoders and writes the file's end. cancel, when given, is
    // looked at between packets; false with cancelled() true when it was set.
    [[nodiscard]] bool finish(const std::atomic<bool>* cancel);

    [[nodiscard]] bool cancelled() const { return cancelled_; }
    [[nodiscard]] const std::string& failure() const { return failure_; }

private:
    struct State;
    bool fail(const std::string& what, int error);
    // A stream of the container for the opened encoder's output; 0 or an AVERROR code.
    int addStream(const AVCodecContext& codec, AVStream*& stream);
    bool drain(AVCodecContext* codec, AVStream* stream, const std::atomic<bool>* cancel);
    bool queueSound(const std::int16_t* samples, int frames);
    bool sendAudioFrames(bool all);

    std::unique_ptr<State> state_;
    std::string failure_;
    bool cancelled_ = false;
};

} // namespace zoetra
