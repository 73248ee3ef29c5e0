/*
 * Encodes pictures and 16-bit sound with FFmpeg and muxes them into an OutputFile. open builds the
 * muxer, the encoders and the converters in State and writes the header; nothing else may be
 * called before it succeeds. writePicture turns the pixels into the encoder's format, while sound
 * goes through an optional resampler into a FIFO, from which sendAudioFrames cuts frames of the
 * encoder's size. Both paths end in drain, which moves finished packets to the muxer, and the
 * muxer's bytes reach the file through writeToSink and seekInSink. finish flushes sound, then
 * pictures, then writes the trailer, and comes last.
 */
#include "convert/video_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <unordered_map>

#include "convert/gif_palette.h"
#include "platform/output_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace zoetra {

namespace {

// The unit of writePicture's times, and the time base of every video encoder here but the GIF's.
constexpr AVRational CONVERT_MICROSECONDS { 1, 1'000'000 };
constexpr AVRational CONVERT_HUNDREDTHS { 1, 100 };

// The default constant rate factors of the lossy formats: about what
// FFmpeg's own command line gives x264, and for VP9 one that keeps the sharp
// edges of pictures of few colours above 40 dB PSNR.
constexpr int CONVERT_H264_CRF = 18;
constexpr int CONVERT_VP9_CRF = 24;
// libvpx's speed for good quality: 0 is slowest; 4 loses little and is many
// times faster.
constexpr int CONVERT_VP9_SPEED = 4;
// libvpx gains nothing past about this many threads on pictures of a few
// hundred pixels (its tiles are at least 256 wide), and each costs memory.
constexpr int CONVERT_VP9_MAX_THREADS = 8;
// Sound bit rates per channel of the lossy formats.
constexpr std::int64_t CONVERT_AAC_BITS_PER_CHANNEL = 96'000;
constexpr std::int64_t CONVERT_OPUS_BITS_PER_CHANNEL = 64'000;
// Opus knows no 11025 Hz; everything is resampled to its full rate.
constexpr int CONVERT_OPUS_RATE = 48'000;
// The bytes libavformat hands the output at a time.
constexpr int CONVERT_IO_BUFFER_BYTES = 256 * 1024;

// The slice grids FFV1 takes (v rows of h slices, h from v to 2v - 1), in
// order of their count. A few more slices than threads keeps every thread
// busy; a slice of fewer than CONVERT_FFV1_SLICE_MIN_SIDE rows or columns
// costs more than it gives, and slices of a row or two do not decode back.
struct SliceGrid {
    int rows, columns;
};
// Neither rows nor columns ever fall from one entry to the next, so once a grid is too fine for a
// picture all later ones are too. ffv1Slices relies on this when it stops at the first that does
// not fit.
constexpr std::array<SliceGrid, 13> CONVERT_FFV1_SLICE_GRIDS { {
    { 1, 1 }, { 2, 2 }, { 2, 3 }, { 3, 3 }, { 3, 4 }, { 4, 4 }, { 4, 5 }, { 4, 6 }, { 5, 6 }, { 6, 6 }, { 6, 7 },
    { 6, 8 }, { 7, 8 } } };
constexpr int CONVERT_FFV1_SLICE_MIN_SIDE = 16;

// The slices for a picture and a number of threads.
int ffv1Slices(int width, int height, int threads)
{
    // One slice is the floor, even for a picture under 16 pixels a side. A 1920 x 1080 picture
    // with 8 threads stops at 4 x 4, the first grid of at least 16 slices. A 64 x 40 picture with
    // 8 threads gets 6: 2 x 3 fits, but 3 rows would be 13 pixels high.
    int slices = 1;
    for (const SliceGrid& grid : CONVERT_FFV1_SLICE_GRIDS) {
        if (height / grid.rows < CONVERT_FFV1_SLICE_MIN_SIDE || width / grid.columns < CONVERT_FFV1_SLICE_MIN_SIDE)
            break;
        slices = grid.rows * grid.columns;
        if (slices >= 2 * threads)
            break;
    }
    return slices;
}

// Frees an FFmpeg object through the address of its pointer, the form FFmpeg's own free functions
// take. Free runs on a null value too, so it must accept one. An Owned must not be copied, since
// both copies would free the same object.
template <typename T, void (*Free)(T**)>
struct Owned {
    T* value = nullptr;
    ~Owned() { Free(&value); }
};

void freeFormat(AVFormatContext** format)
{
    avformat_free_context(*format);
    *format = nullptr;
}

void freeIo(AVIOContext** io)
{
    // avio_context_free leaves the buffer alone. It is taken from the context, not from the
    // pointer open allocated, because libavformat may have replaced it since.
    if (*io)
        av_freep(&(*io)->buffer);
    avio_context_free(io);
}

void freeFifo(AVAudioFifo** fifo)
{
    if (*fifo)
        av_audio_fifo_free(*fifo);
    *fifo = nullptr;
}

void freeSamples(std::uint8_t*** planes)
{
    // The samples of all planes are one allocation that starts at the first plane, so freeing that
    // plane and then the array of pointers frees everything.
    if (*planes)
        av_freep(&(*planes)[0]);
    av_freep(planes);
}

void freeSws(SwsContext** sws)
{
    sws_freeContext(*sws);
    *sws = nullptr;
}

std::string errorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] {};
    // For a code it does not know av_strerror still writes a generic text, so its result needs no
    // check.
    av_strerror(error, text, sizeof text);
    return text;
}

// Where libavformat's output goes: the OutputFile at a position of our own,
// so that the muxer can go back to fill in sizes.
struct Sink {
    // Borrowed: the file must stay valid until State is gone, since its destructor may still
    // write.
    OutputFile* file = nullptr;
    std::uint64_t position = 0;
    // One past the furthest byte written. It does not shrink when the muxer goes back: after 1000
    // bytes, a seek to 40 and a write of 8 leave position at 48 and end at 1000.
    std::uint64_t end = 0;
};

int writeToSink(void* opaque, std::uint8_t* data, int size)
{
    auto* sink = static_cast<Sink*>(opaque);
    // Without a system error the code would be AVERROR(0), which is 0 and no error to libavformat,
    // so EIO takes its place.
    if (size < 0 || !sink->file->writeAt(sink->position, data, static_cast<std::size_t>(size)))
        return AVERROR(sink->file->error().systemError ? sink->file->error().systemError : EIO);
    sink->position += static_cast<std::uint64_t>(size);
    sink->end = std::max(sink->end, sink->position);
    return size;
}

std::int64_t seekInSink(void* opaque, std::int64_t offset, int whence)
{
    auto* sink = static_cast<Sink*>(opaque);
    std::int64_t base = 0;
    // libavformat may add AVSEEK_FORCE to whence as a flag, so it is masked off before the
    // comparison.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        // A question about the size, not a move: position stays as it is.
        return static_cast<std::int64_t>(sink->end);
    case SEEK_SET:
        break;
    case SEEK_CUR:
        base = static_cast<std::int64_t>(sink->position);
        break;
    case SEEK_END:
        base = static_cast<std::int64_t>(sink->end);
        break;
    default:
        return AVERROR(EINVAL);
    }
    // Refuses a target before the start of the file: from position 100 an offset of -100 gives 0,
    // and -101 fails. A target past end is accepted, and end follows only when something is
    // written there.
    if (offset < -base)
        return AVERROR(EINVAL);
    sink->position = static_cast<std::uint64_t>(base + offset);
    return static_cast<std::int64_t>(sink->position);
}

struct FormatCodecs {
    const char* muxer;
    const char* video;
    // Null for a format without sound; open then makes no sound stream, whatever the settings'
    // channels.
    const char* audio;
};

FormatCodecs codecsOf(VideoFormat format)
{
    switch (format) {
    case VideoFormat::MP4:
        return { "mp4", "libx264", "aac" };
    case VideoFormat::WEBM:
        return { "webm", "libvpx-vp9", "libopus" };
    case VideoFormat::GIF:
        return { "gif", "gif", nullptr };
    case VideoFormat::MKV:
        break;
    }
    return { "matroska", "ffv1", "flac" };
}

bool isYuv(VideoFormat format)
{
    return format == VideoFormat::MP4 || format == VideoFormat::WEBM;
}

// The sound rate an encoder takes for the file's: its own where it has
// that, else the lowest above it, else its highest.
int encoderRate(const AVCodec& codec, VideoFormat format, std::uint32_t rate)
{
    const int wanted = static_cast<int>(rate);
    if (format == VideoFormat::WEBM)
        return CONVERT_OPUS_RATE;
    // No list means that the encoder names no restriction, so the file's rate is kept.
    if (!codec.supported_samplerates)
        return wanted;
    int above = 0, highest = 0;
    // The list ends with 0 and need not be sorted, so the whole of it is searched. From 44100,
    // 48000 and 96000, a wanted 30000 gives 44100 and a wanted 192000 gives 96000.
    for (const int* candidate = codec.supported_samplerates; *candidate; ++candidate) {
        if (*candidate == wanted)
            return wanted;
        if (*candidate > wanted && (above == 0 || *candidate < above))
            above = *candidate;
        highest = std::max(highest, *candidate);
    }
    return above ? above : highest;
}

// The sample format an encoder takes: 16-bit when it can, so that lossless
// sound stays as it is.
AVSampleFormat encoderSampleFormat(const AVCodec& codec)
{
    if (!codec.sample_fmts)
        return AV_SAMPLE_FMT_S16;
    for (const AVSampleFormat* format = codec.sample_fmts; *format != AV_SAMPLE_FMT_NONE; ++format)
        if (*format == AV_SAMPLE_FMT_S16)
            return *format;
    // FFmpeg's AAC encoder takes only planar float, so the sound of an MP4 ends up here and open
    // sets up a resampler for it.
    return codec.sample_fmts[0];
}

} // namespace

FormatLimits limitsOf(VideoFormat format)
{
    // The sides and the pixel count are separate limits, and a picture must keep to both. For MP4,
    // 8192 x 4352 is exactly the 35651584 pixels allowed, while 8192 x 8192 keeps to the sides but
    // has too many pixels.
    switch (format) {
    case VideoFormat::MP4:
        // H.264's highest level: 139264 macroblocks of 16 x 16, a side of at most 8192.
        return { 8192, 8192, std::uint64_t { 139264 } * 256 };
    case VideoFormat::WEBM:
        // libvpx's VP9 takes sides up to 16384.
        return { 16384, 16384, std::uint64_t { 16384 } * 16384 };
    case VideoFormat::GIF:
        // A GIF's sizes are 16-bit.
        return { 65535, 65535, std::uint64_t { 65535 } * 65535 };
    case VideoFormat::MKV:
        break;
    }
    return { INT_MAX, INT_MAX, UINT64_MAX };
}

int codedSize(VideoFormat format, int size)
{
    // Adds the lowest bit, so 639 becomes 640 and 640 stays.
    return isYuv(format) ? size + (size & 1) : size;
}

// Everything open sets up. Members are destroyed in reverse order, so the encoders and the muxer
// go before the I/O context and the sink they write through; keep io and sink declared ahead of
// format.
struct VideoWriter::State {
    VideoSettings settings;
    // The I/O context keeps this member's address, so a State must stay where it was created; the
    // unique_ptr sees to that.
    Sink sink;
    Owned<AVIOContext, freeIo> io;
    Owned<AVFormatContext, freeFormat> format;
    Owned<AVCodecContext, avcodec_free_context> video;
    Owned<AVCodecContext, avcodec_free_context> audio;
    // The streams belong to the format context and are freed with it.
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    // Set for the YUV formats only.
    Owned<SwsContext, freeSws> sws;
    // Null when the encoder takes the file's samples as they are; queueSound chooses its path by
    // this.
    Owned<SwrContext, swr_free> swr;
    // Holds sound already in the encoder's sample format and rate.
    Owned<AVAudioFifo, freeFifo> fifo;
    Owned<AVFrame, av_frame_free> picture; // what the video encoder is given
    Owned<AVFrame, av_frame_free> staging; // a GIF's bgr0 picture before its palette
    Owned<AVFrame, av_frame_free> sound;
    Owned<AVPacket, av_packet_free> packet;
    Owned<std::uint8_t*, freeSamples> resampled; // one plane a channel, or one interleaved
    // In samples per channel, not bytes.
    int resampledCapacity = 0;
    // The start of the next sound frame, counted in samples at the encoder's rate.
    std::int64_t soundPts = 0;
    // Each picture's length by its start, for the packet that carries it.
    std::unordered_map<std::int64_t, std::int64_t> durations;
    // Between the header and the trailer the muxer holds packets that only
    // its trailer frees.
    bool muxing = false;

    ~State()
    {
        // Reached with muxing set when the writer is dropped before finish got to the trailer, as
        // after a failure or a cancel. This still writes to the OutputFile. The body runs before
        // any member is destroyed, so the I/O context is still there to write through.
        if (muxing)
            av_write_trailer(format.value);
    }
};

VideoWriter::VideoWriter() = default;
// Defined here and not in the header because unique_ptr needs the complete State to delete it.
VideoWriter::~VideoWriter() = default;

// Returns false in every case, so that callers can fail and return in one statement.
bool VideoWriter::fail(const std::string& what, int error)
{
    failure_ = what + ": " + errorText(error);
    return false;
}

// To be called after avcodec_open2, which fills in the parameters copied here, and before the
// header is written. The time base is only a proposal: avformat_write_header may change it, which
// is why drain rescales.
int VideoWriter::addStream(const AVCodecContext& codec, AVStream*& stream)
{
    stream = avformat_new_stream(state_->format.value, nullptr);
    if (!stream)
        return AVERROR(ENOMEM);
    stream->time_base = codec.time_base;
    return avcodec_parameters_from_context(stream->codecpar, &codec);
}

bool VideoWriter::open(const VideoSettings& settings, OutputFile& file)
{
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.settings = settings;
    s.sink.file = &file;
    const FormatCodecs names = codecsOf(settings.format);
    int result = avformat_alloc_output_context2(&s.format.value, nullptr, names.muxer, nullptr);
    if (result < 0)
        return fail("cannot start the container", result);
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(CONVERT_IO_BUFFER_BYTES));
    if (buffer)
        s.io.value = avio_alloc_context(buffer, CONVERT_IO_BUFFER_BYTES, 1, &s.sink, nullptr, writeToSink,
                                        seekInSink);
    // Either allocation may have failed. Without a context nothing owns the buffer, so it is freed
    // here; av_free accepts null.
    if (!s.io.value) {
        av_free(buffer);
        return fail("cannot start the output", AVERROR(ENOMEM));
    }
    s.format.value->pb = s.io.value;
    // Tells libavformat that pb belongs to the caller and is not its to close.
    s.format.value->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Such containers keep the codec's headers in the file header instead of in the packets. The
    // encoders must know before they are opened.
    const bool globalHeader = (s.format.value->oformat->flags & AVFMT_GLOBALHEADER) != 0;

    const AVCodec* videoCodec = avcodec_find_encoder_by_name(names.video);
    if (!videoCodec)
        return fail(std::string("no ") + names.video + " encoder", AVERROR_ENCODER_NOT_FOUND);
    s.video.value = avcodec_alloc_context3(videoCodec);
    s.packet.value = av_packet_alloc();
    s.picture.value = av_frame_alloc();
    if (!s.video.value || !s.packet.value || !s.picture.value)
        return fail("cannot start the video encoder", AVERROR(ENOMEM));
    AVCodecContext& video = *s.video.value;
    video.width = settings.width;
    video.height = settings.height;
    video.sample_aspect_ratio = AVRational { settings.aspectWidth, settings.aspectHeight };
    // Every picture starts at its chunk's start. Matroska (and WebM) store
    // times in milliseconds: each start is rounded there, at most 0.5 ms
    // off, and never drifts, since each comes from the timeline on its own.
    video.time_base = settings.format == VideoFormat::GIF ? CONVERT_HUNDREDTHS : CONVERT_MICROSECONDS;
    // Approximates the rate by a fraction with terms up to 1000, such as 25/2 for 12.5. The
    // pictures' times do not depend on it.
    video.framerate = av_d2q(settings.framesPerSecond, 1000);
    // A count of 0 would let FFmpeg choose the number itself.
    video.thread_count = static_cast<int>(std::max(settings.threads, 1u));
    if (globalHeader)
        video.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* videoOptions = nullptr;
    // Only the lossy formats use this: without a quality set, WebM gets 24 and MP4 gets 18.
    const std::string crf = std::to_string(settings.quality.value_or(
        settings.format == VideoFormat::WEBM ? CONVERT_VP9_CRF : CONVERT_H264_CRF));
    switch (settings.format) {
    case VideoFormat::MKV:
        // On a little-endian machine 0x00RRGGBB lies in memory as B, G, R, 0, which is this
        // format, so rows are copied without conversion and stay lossless.
        video.pix_fmt = AV_PIX_FMT_BGR0;
        // Version 3 of FFV1 is the one with slices that can each carry a CRC.
        video.level = 3;
        video.thread_type = FF_THREAD_SLICE;
        av_dict_set(&videoOptions, "slicecrc", "1", 0);
        break;
    case VideoFormat::MP4:
    case VideoFormat::WEBM:
        video.pix_fmt = AV_PIX_FMT_YUV420P;
        // These tags tell players how to turn YUV back into RGB. They must agree with the tables
        // and ranges given to sws_setColorspaceDetails below, or colours shift.
        video.colorspace = AVCOL_SPC_BT709;
        video.color_primaries = AVCOL_PRI_BT709;
        video.color_trc = AVCOL_TRC_BT709;
        video.color_range = AVCOL_RANGE_MPEG;
        av_dict_set(&videoOptions, "crf", crf.c_str(), 0);
        if (settings.format == VideoFormat::WEBM) {
            video.thread_count = std::min(video.thread_count, CONVERT_VP9_MAX_THREADS);
            // With a bit rate of 0 libvpx holds the quality crf asks for; any other rate would act
            // as a limit on it.
            video.bit_rate = 0;
            av_dict_set(&videoOptions, "b", "0", 0);
            av_dict_set(&videoOptions, "deadline", "good", 0);
            av_dict_set(&videoOptions, "cpu-used", std::to_string(CONVERT_VP9_SPEED).c_str(), 0);
            // Lets several threads work on the rows of one tile, which matters for narrow pictures
            // that have few tiles.
            av_dict_set(&videoOptions, "row-mt", "1", 0);
        }
        break;
    case VideoFormat::GIF:
        video.pix_fmt = AV_PIX_FMT_PAL8;
        break;
    }
    // Needs the final size and thread count, and must be set before the encoder is opened.
    if (settings.format == VideoFormat::MKV)
        video.slices = ffv1Slices(video.width, video.height, video.thread_count);
    result = avcodec_open2(&video, videoCodec, &videoOptions);
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed before the
    // result is looked at, on success and failure alike.
    av_dict_free(&videoOptions);
    if (result < 0)
        return fail(std::string("cannot start the ") + names.video + " encoder", result);
    result = addStream(video, s.videoStream);
    if (result < 0)
        return fail("cannot add the video stream", result);
    s.videoStream->sample_aspect_ratio = video.sample_aspect_ratio;

    // Only describes the picture; its buffers are allocated by the first writePicture.
    s.picture.value->format = video.pix_fmt;
    s.picture.value->width = video.width;
    s.picture.value->height = video.height;
    if (isYuv(settings.format)) {
        s.sws.value = sws_getContext(video.width, video.height, AV_PIX_FMT_BGR0, video.width, video.height,
                                     AV_PIX_FMT_YUV420P, SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                                     nullptr, nullptr, nullptr);
        if (!s.sws.value)
            return fail("cannot start the colour conversion", AVERROR(EINVAL));
        // Full-range RGB to limited-range BT.709 YUV, as the stream says.
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        // The 1 marks the input as full range and the 0 after the second table the output as
        // limited. Brightness 0 and a contrast and saturation of 1 << 16, which is 1.0 in 16.16
        // fixed point, change nothing else.
        sws_setColorspaceDetails(s.sws.value, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    if (settings.format == VideoFormat::GIF) {
        s.staging.value = av_frame_alloc();
        if (!s.staging.value)
            return fail("cannot start the video encoder", AVERROR(ENOMEM));
        s.staging.value->format = AV_PIX_FMT_BGR0;
        s.staging.value->width = video.width;
        s.staging.value->height = video.height;
        s.staging.value->sample_aspect_ratio = AVRational { 1, 1 };
    }

    if (settings.channels > 0 && names.audio) {
        const AVCodec* audioCodec = avcodec_find_encoder_by_name(names.audio);
        if (!audioCodec)
            return fail(std::string("no ") + names.audio + " encoder", AVERROR_ENCODER_NOT_FOUND);
        s.audio.value = avcodec_alloc_context3(audioCodec);
        s.sound.value = av_frame_alloc();
        if (!s.audio.value || !s.sound.value)
            return fail("cannot start the sound encoder", AVERROR(ENOMEM));
        AVCodecContext& audio = *s.audio.value;
        audio.sample_fmt = encoderSampleFormat(*audioCodec);
        audio.sample_rate = encoderRate(*audioCodec, settings.format, settings.sampleRate);
        av_channel_layout_default(&audio.ch_layout, settings.channels);
        // One tick is one sample, so soundPts can simply count samples.
        audio.time_base = AVRational { 1, audio.sample_rate };
        if (settings.format == VideoFormat::MP4)
            audio.bit_rate = CONVERT_AAC_BITS_PER_CHANNEL * settings.channels;
        else if (settings.format == VideoFormat::WEBM)
            audio.bit_rate = CONVERT_OPUS_BITS_PER_CHANNEL * settings.channels;
        if (globalHeader)
            audio.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        result = avcodec_open2(&audio, audioCodec, nullptr);
        if (result < 0)
            return fail(std::string("cannot start the ") + names.audio + " encoder", result);
        result = addStream(audio, s.audioStream);
        if (result < 0)
            return fail("cannot add the sound stream", result);
        // Sound already 16-bit at the encoder's rate skips the resampler. 44100 Hz sound for WebM
        // needs it, as Opus is given 48000 Hz here.
        const bool converted = audio.sample_fmt != AV_SAMPLE_FMT_S16
            || audio.sample_rate != static_cast<int>(settings.sampleRate);
        if (converted) {
            AVChannelLayout layout {};
            av_channel_layout_default(&layout, settings.channels);
            result = swr_alloc_set_opts2(&s.swr.value, &audio.ch_layout, audio.sample_fmt, audio.sample_rate,
                                         &layout, AV_SAMPLE_FMT_S16, static_cast<int>(settings.sampleRate), 0,
                                         nullptr);
            av_channel_layout_uninit(&layout);
            if (result >= 0)
                result = swr_init(s.swr.value);
            if (result < 0)
                return fail("cannot start the resampler", result);
        }
        // avcodec_open2 sets frame_size, and 0 means that frames of any length are taken.
        // sendAudioFrames uses the same fallback. The FIFO grows when more is written, so two
        // frames are only its first size.
        const int frameSize = audio.frame_size > 0 ? audio.frame_size : 4096;
        s.fifo.value = av_audio_fifo_alloc(audio.sample_fmt, settings.channels, frameSize * 2);
        if (!s.fifo.value)
            return fail("cannot start the sound encoder", AVERROR(ENOMEM));
    }

    AVDictionary* muxerOptions = nullptr;
    // FFV1's slices carry CRCs of their own, and clusters are nearly all
    // video: a CRC of every cluster too would be the converting thread's
    // largest cost after the decoding.
    if (settings.format == VideoFormat::MKV)
        av_dict_set(&muxerOptions, "write_crc32", "0", 0);
    if (settings.format == VideoFormat::GIF) {
        // 0 makes the GIF repeat without end.
        av_dict_set(&muxerOptions, "loop", "0", 0);
        // The muxer times each frame by the next one's start; the last
        // would otherwise last as long as the one before.
        av_dict_set(&muxerOptions, "final_delay", std::to_string(settings.gifLastDelay).c_str(), 0);
    }
    result = avformat_write_header(s.format.value, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (result < 0)
        return fail("cannot write the header", result);
    // Set only once the header is written, since a trailer may not be written without one. A
    // failure before this point leaves it false and the destructor writes nothing.
    s.muxing = true;
    return true;
}

// Passes on every packet the encoder has ready. EAGAIN means that it wants more input, and EOF
// that it is empty after a flush; both are success. Emptying it each time is what lets the next
// avcodec_send_frame accept its frame.
bool VideoWriter::drain(AVCodecContext* codec, AVStream* stream, const std::atomic<bool>* cancel)
{
    State& s = *state_;
    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            // failure_ is left as it was, so callers tell a cancel from an error by cancelled().
            // muxing stays set, and the destructor still writes the trailer.
            cancelled_ = true;
            return false;
        }
        int result = avcodec_receive_packet(codec, s.packet.value);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return true;
        if (result < 0)
            return fail("cannot encode", result);
        AVPacket& packet = *s.packet.value;
        if (codec == s.video.value) {
            // An encoder may hold pictures back and return them in another order, so the length is
            // found by start time, not by turn. This must come before the rescaling, while pts is
            // still in the unit of the map's keys. Erasing the entry keeps the map to the pictures
            // still in the encoder.
            const auto length = s.durations.find(packet.pts);
            if (length != s.durations.end()) {
                packet.duration = length->second;
                s.durations.erase(length);
            }
        }
        // libopus starts its packets before 0 by its delay, which WebM
        // states as the track's CodecDelay and takes off every block's
        // time when it is read: its blocks start at 0, so that neither that
        // delay counts twice nor every stream shifts later.
        if (codec == s.audio.value && s.settings.format == VideoFormat::WEBM) {
            // Done before the rescaling, while pts still counts samples like initial_padding. With
            // a padding of 312 the first packet moves from -312 to 0.
            packet.pts += codec->initial_padding;
            packet.dts += codec->initial_padding;
        }
        packet.stream_index = stream->index;
        // Converts pts, dts and duration to the unit the muxer settled on: with milliseconds,
        // 33333 microseconds become 33.
        av_packet_rescale_ts(&packet, codec->time_base, stream->time_base);
        // Takes over the packet's data and leaves the packet blank for the next round. The muxer
        // may hold it until the other stream has caught up, to write both in order of time.
        result = av_interleaved_write_frame(s.format.value, &packet);
        if (result < 0)
            return fail("cannot write", result);
    }
}

bool VideoWriter::writePicture(const std::uint32_t* pixels, std::size_t stride, std::uint64_t startMicros,
                               std::uint64_t durationMicros)
{
    State& s = *state_;
    AVFrame& picture = *s.picture.value;
    const AVRational base = s.video.value->time_base;
    // Start and end are each rounded and the length is their difference, so that adjoining
    // pictures still adjoin after rounding. For a GIF, a start of 30000 and a duration of 40000
    // give 3 and 7, a length of 4.
    const std::int64_t pts = av_rescale_q(static_cast<std::int64_t>(startMicros), CONVERT_MICROSECONDS, base);
    const std::int64_t end
        = av_rescale_q(static_cast<std::int64_t>(startMicros + durationMicros), CONVERT_MICROSECONDS, base);
    int result = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(pixels);
    const int lineBytes = static_cast<int>(stride * sizeof(std::uint32_t));
    switch (s.settings.format) {
    case VideoFormat::MKV:
        // The encoder may still refer to the last picture's buffers; av_frame_make_writable then
        // gives this frame new ones instead of letting the copy below overwrite them. The first
        // call has no buffers yet and allocates them.
        result = picture.buf[0] ? av_frame_make_writable(&picture) : av_frame_get_buffer(&picture, 0);
        // Copies row by row, because the caller's stride and the frame's line size may differ.
        if (result >= 0)
            av_image_copy_plane(picture.data[0], picture.linesize[0], bytes, lineBytes,
                                s.settings.width * static_cast<int>(sizeof(std::uint32_t)), s.settings.height);
        break;
    case VideoFormat::MP4:
    case VideoFormat::WEBM: {
        result = picture.buf[0] ? av_frame_make_writable(&picture) : av_frame_get_buffer(&picture, 0);
        const std::uint8_t* const planes[4] { bytes, nullptr, nullptr, nullptr };
        const int lines[4] { lineBytes, 0, 0, 0 };
        // Returns the number of rows made, so a positive result is success here.
        if (result >= 0)
            result = sws_scale(s.sws.value, planes, lines, 0, picture.height, picture.data, picture.linesize);
        break;
    }
    case VideoFormat::GIF: {
        AVFrame& staging = *s.staging.value;
        // Gives up the last picture's buffers, which the encoder may still be using. This also
        // resets the frame's fields, so format and size are set again before new buffers are
        // allocated.
        av_frame_unref(&picture);
        picture.format = AV_PIX_FMT_PAL8;
        picture.width = s.settings.width;
        picture.height = s.settings.height;
        result = av_frame_get_buffer(&picture, 0);
        if (result < 0)
            break;
        std::array<std::uint32_t, 256> palette {};
        // When this succeeds the indices are already in the picture and only the palette has to
        // follow; otherwise the picture goes through staging and is dithered.
        if (exactPalette(pixels, stride, s.settings.width, s.settings.height, picture.data[0],
                         static_cast<std::size_t>(picture.linesize[0]), palette)) {
            // A PAL8 frame keeps its 256 entries of 32 bits in the second plane.
            std::memcpy(picture.data[1], palette.data(), sizeof palette);
            break;
        }
        result = staging.buf[0] ? av_frame_make_writable(&staging) : av_frame_get_buffer(&staging, 0);
        if (result >= 0) {
            av_image_copy_plane(staging.data[0], staging.linesize[0], bytes, lineBytes,
                                s.settings.width * static_cast<int>(sizeof(std::uint32_t)), s.settings.height);
            result = ditherToPalette(staging, picture);
        }
        break;
    }
    }
    if (result < 0)
        return fail("cannot make the picture", result);
    picture.pts = pts;
    picture.sample_aspect_ratio = s.video.value->sample_aspect_ratio;
    // Stored before the picture is sent, because drain may receive its packet within this same
    // call. The key is in the encoder's time base, like the packet's pts.
    s.durations[pts] = end - pts;
    result = avcodec_send_frame(s.video.value, &picture);
    if (result < 0)
        return fail("cannot encode", result);
    return drain(s.video.value, s.videoStream, nullptr);
}

// Encoders with a fixed frame size accept a shorter frame only as the last, so all is for finish
// alone. With frames of 1024 and 2500 samples queued, false sends two and keeps 452, while true
// also sends the 452.
bool VideoWriter::sendAudioFrames(bool all)
{
    State& s = *state_;
    AVCodecContext& audio = *s.audio.value;
    const int frameSize = audio.frame_size > 0 ? audio.frame_size : 4096;
    while (av_audio_fifo_size(s.fifo.value) >= (all ? 1 : frameSize)) {
        AVFrame& sound = *s.sound.value;
        // Drops the last frame's buffers and resets its fields, so everything is filled in afresh
        // below.
        av_frame_unref(&sound);
        sound.nb_samples = std::min(frameSize, av_audio_fifo_size(s.fifo.value));
        sound.format = audio.sample_fmt;
        sound.sample_rate = audio.sample_rate;
        int result = av_channel_layout_copy(&sound.ch_layout, &audio.ch_layout);
        if (result >= 0)
            result = av_frame_get_buffer(&sound, 0);
        if (result >= 0 && av_audio_fifo_read(s.fifo.value, reinterpret_cast<void**>(sound.data), sound.nb_samples)
                               != sound.nb_samples)
            result = AVERROR(EIO);
        if (result < 0)
            return fail("cannot make the sound", result);
        sound.pts = s.soundPts;
        // Each frame starts where the one before ended: with frames of 1024, at 0, 1024 and 2048.
        s.soundPts += sound.nb_samples;
        result = avcodec_send_frame(&audio, &sound);
        if (result < 0)
            return fail("cannot encode the sound", result);
        if (!drain(&audio, s.audioStream, nullptr))
            return false;
    }
    return true;
}

bool VideoWriter::writeSound(const std::int16_t* samples, std::size_t frames)
{
    // Without a sound stream the samples are dropped and the call succeeds. An empty call stops
    // here too: in queueSound, null samples with 0 frames tell the resampler to flush.
    if (!state_->audio.value || frames == 0)
        return true;
    return queueSound(samples, static_cast<int>(frames)) && sendAudioFrames(false);
}

bool VideoWriter::queueSound(const std::int16_t* samples, int frames)
{
    State& s = *state_;
    if (!s.swr.value) {
        // Interleaved samples are one plane, whatever the number of channels. The FIFO's interface
        // takes no const pointers but only reads from these, hence the cast.
        void* planes[1] { const_cast<std::int16_t*>(samples) };
        const int result = av_audio_fifo_write(s.fifo.value, planes, frames);
        return result >= 0 || fail("cannot queue the sound", result);
    }
    // An upper bound that counts what the resampler still holds, so a buffer of this size leaves
    // room for all it can give.
    const int room = swr_get_out_samples(s.swr.value, frames);
    if (room < 0)
        return fail("cannot resample", room);
    if (room > s.resampledCapacity) {
        freeSamples(&s.resampled.value);
        // Set to 0 before allocating, so that if that fails the capacity does not speak of a
        // buffer already freed.
        s.resampledCapacity = 0;
        const int result = av_samples_alloc_array_and_samples(&s.resampled.value, nullptr, s.settings.channels, room,
                                                              s.audio.value->sample_fmt, 0);
        if (result < 0)
            return fail("cannot resample", result);
        s.resampledCapacity = room;
    }
    const auto* input = reinterpret_cast<const std::uint8_t*>(samples);
    // No input drains what the resampler holds back.
    const int made = swr_convert(s.swr.value, s.resampled.value, s.resampledCapacity, samples ? &input : nullptr,
                                 frames);
    if (made < 0)
        return fail("cannot resample", made);
    const int result = av_audio_fifo_write(s.fifo.value, reinterpret_cast<void**>(s.resampled.value), made);
    return result >= 0 || fail("cannot queue the sound", result);
}

// Sound is finished first, then the pictures, and the trailer only when both encoders are empty,
// since the muxer takes no packets after it.
bool VideoWriter::finish(const std::atomic<bool>* cancel)
{
    State& s = *state_;
    if (s.audio.value) {
        // What the resampler holds back, then the last short frame.
        if (s.swr.value && !queueSound(nullptr, 0))
            return false;
        if (!sendAudioFrames(true))
            return false;
        // A null frame ends the encoder's input: it gives out what it holds and takes no more
        // frames, so nothing can be written after finish.
        const int result = avcodec_send_frame(s.audio.value, nullptr);
        if (result < 0)
            return fail("cannot encode the sound", result);
        if (!drain(s.audio.value, s.audioStream, cancel))
            return false;
    }
    const int result = avcodec_send_frame(s.video.value, nullptr);
    if (result < 0)
        return fail("cannot encode", result);
    if (!drain(s.video.value, s.videoStream, cancel))
        return false;
    // Cleared before the call, so that the destructor does not write a second trailer even when
    // this one fails.
    s.muxing = false;
    const int written = av_write_trailer(s.format.value);
    if (written < 0)
        return fail("cannot write the end", written);
    avio_flush(s.io.value);
    // The I/O context remembers a failed write here, so this catches one that the calls before did
    // not return.
    if (s.io.value->error < 0)
        return fail("cannot write", s.io.value->error);
    return true;
}

} // namespace zoetra
