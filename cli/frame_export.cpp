#include "cli/frame_export.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <new>

#include <spng.h>
#include <zlib.h>

namespace zoetra {

namespace {

// Measured on 640 x 480 HAM8 noise and on real animations: deflate's run
// strategy after the Sub filter took two thirds of the time of its fastest
// level without a filter, and packed about as well or better (a HAM pixel
// changes one channel, so Sub leaves two zero bytes of three; flat areas
// become runs of zeros). Levels 3 and 6 took 4 and 9 times as long to pack
// real animations a few per cent smaller; choosing a filter for each row
// took twice as long for about the same size.
constexpr int PNG_STRATEGY = Z_RLE;
constexpr int PNG_FILTERS = SPNG_FILTER_CHOICE_SUB;

// deflate's largest window and its default memory level; the fewest bits
// zlib takes for a window.
constexpr int ZLIB_MAX_WINDOW_BITS = 15;
constexpr int ZLIB_MIN_WINDOW_BITS = 9;
constexpr int ZLIB_MAX_MEM_LEVEL = 8;
constexpr int ZLIB_MEM_LEVEL_SHIFT = 6; // a level's symbol buffer holds 1 << (level + 6)

// The smallest power of two that holds count, as bits.
int bitsFor(std::uint64_t count)
{
    int bits = 0;
    while (bits < 63 && (std::uint64_t { 1 } << bits) < count)
        ++bits;
    return bits;
}

// deflate's window and memory level for rawBytes of filtered rows: no
// larger than they hold, since a small picture would otherwise allocate and
// clear a quarter of a megabyte. The run strategy only looks one byte back,
// and a buffer of more symbols than the rows have ends the one block in the
// same place, so the deflated bytes are the same as with the largest.
struct DeflateSizes {
    int windowBits;
    int memLevel;
};

DeflateSizes deflateSizesFor(std::uint64_t rawBytes)
{
    return { std::clamp(bitsFor(rawBytes), ZLIB_MIN_WINDOW_BITS, ZLIB_MAX_WINDOW_BITS),
             std::clamp(bitsFor(rawBytes + 2) - ZLIB_MEM_LEVEL_SHIFT, 1, ZLIB_MAX_MEM_LEVEL) };
}

// A PNG's width and height are below 2^31.
constexpr std::int64_t PNG_MAX_SIDE = std::numeric_limits<std::int32_t>::max();

struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

int appendToPng(spng_ctx*, void* user, void* data, std::size_t length)
{
    auto* png = static_cast<std::vector<std::uint8_t>*>(user);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    try {
        png->insert(png->end(), bytes, bytes + length);
    } catch (const std::bad_alloc&) {
        return SPNG_IO_ERROR;
    }
    return 0;
}

void put16le(std::uint8_t* at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put32le(std::uint8_t* at, std::uint32_t value)
{
    put16le(at, value & 0xFFFF);
    put16le(at + 2, value >> 16);
}

} // namespace

int encodePng(std::vector<std::uint8_t>& png, const std::uint32_t* pixels, std::size_t pixelsPerRow, int width,
              int height, PngShape shape)
{
    png.clear();
    const int repeats = rowRepeats(shape);
    const std::int64_t writtenRows = std::int64_t { height } * repeats;
    if (width <= 0 || height <= 0 || writtenRows > PNG_MAX_SIDE)
        return EINVAL;
    const std::unique_ptr<spng_ctx, ContextFree> context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context)
        return ENOMEM;
    spng_ihdr header {};
    header.width = static_cast<std::uint32_t>(width);
    header.height = static_cast<std::uint32_t>(writtenRows);
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    spng_phys ratio {};
    ratio.ppu_x = static_cast<std::uint32_t>(rowsPerPixel(shape.pixelShape));
    ratio.ppu_y = 1;
    ratio.unit_specifier = 0; // an aspect ratio, no physical size
    const bool saysShape = repeats == 1 && shape.pixelShape != PixelShape::SQUARE;
    // Each row starts with its filter's byte.
    const DeflateSizes sizes = deflateSizesFor((std::uint64_t(width) * 3 + 1) * std::uint64_t(writtenRows));
    if (spng_set_png_stream(context.get(), appendToPng, &png) != 0
        || spng_set_option(context.get(), SPNG_IMG_COMPRESSION_STRATEGY, PNG_STRATEGY) != 0
        || spng_set_option(context.get(), SPNG_IMG_WINDOW_BITS, sizes.windowBits) != 0
        || spng_set_option(context.get(), SPNG_IMG_MEM_LEVEL, sizes.memLevel) != 0
        || spng_set_option(context.get(), SPNG_FILTER_CHOICE, PNG_FILTERS) != 0
        || spng_set_ihdr(context.get(), &header) != 0 || (saysShape && spng_set_phys(context.get(), &ratio) != 0)
        || spng_encode_image(context.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE)
            != 0)
        return ENOMEM;
    try {
        std::vector<std::uint8_t> row(std::size_t(width) * 3);
        const std::uint32_t* converted = nullptr; // the pixels that row holds
        for (std::int64_t written = 0; written < writtenRows;) {
            const std::uint32_t* source = pixels + pixelsPerRow * std::size_t(written / repeats);
            // Rows 0 apart, a picture of one colour, are converted once.
            for (int x = 0; source != converted && x < width; ++x) {
                row[3 * x] = static_cast<std::uint8_t>(source[x] >> 16);
                row[3 * x + 1] = static_cast<std::uint8_t>(source[x] >> 8);
                row[3 * x + 2] = static_cast<std::uint8_t>(source[x]);
            }
            converted = source;
            for (int copy = 0; copy < repeats; ++copy) {
                // The last row finishes the file and says so.
                const int result = spng_encode_row(context.get(), row.data(), row.size());
                if (result != (++written == writtenRows ? SPNG_EOI : 0))
                    return ENOMEM;
            }
        }
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    return 0;
}

OutputError writePng(const OutputFolder& folder, const std::string& name, const std::uint32_t* pixels,
                     std::size_t pixelsPerRow, int width, int height, PngShape shape)
{
    std::vector<std::uint8_t> png;
    if (const int error = encodePng(png, pixels, pixelsPerRow, width, height, shape))
        return OutputError { OutputError::SYSTEM, error, folder.pathOf(name) };
    return folder.writeWholeFile(name, png.data(), png.size());
}

OutputError writePngFile(const std::string& path, const std::string& inputPath, const std::uint32_t* pixels,
                         std::size_t pixelsPerRow, int width, int height, PngShape shape)
{
    OutputError error;
    std::string name;
    const std::unique_ptr<OutputFolder> folder = OutputFolder::openParent(path, &name, &error);
    if (!folder)
        return error;
    folder->protect(identityOf(inputPath));
    return writePng(*folder, name, pixels, pixelsPerRow, width, height, shape);
}

bool WavWriter::open(const OutputFolder& folder, const std::string& name, int channels, std::uint32_t sampleRate)
{
    channels_ = channels == 2 ? 2 : 1;
    file_ = folder.create(name, &error_);
    if (!file_)
        return false;
    std::array<std::uint8_t, 44> header {};
    std::copy_n("RIFF\0\0\0\0WAVEfmt ", 16, header.begin());
    put32le(&header[16], 16);                    // format block size
    put16le(&header[20], 1);                     // PCM
    put16le(&header[22], static_cast<std::uint32_t>(channels_));
    put32le(&header[24], sampleRate);
    put32le(&header[28], sampleRate * static_cast<std::uint32_t>(channels_));
    put16le(&header[32], static_cast<std::uint32_t>(channels_)); // bytes a frame
    put16le(&header[34], 8);
    std::copy_n("data", 4, &header[36]);
    return file_->write(header.data(), header.size());
}

bool WavWriter::append(const std::int8_t* samples, std::size_t frames, int sliceChannels)
{
    if (!file_)
        return false;
    std::array<std::uint8_t, 4096> out;
    std::size_t used = 0;
    auto flush = [&] {
        const bool written = file_->write(out.data(), used);
        dataBytes_ += used;
        used = 0;
        return written;
    };
    // WAV's 8-bit samples are unsigned: flipping the top bit moves the centre.
    auto unsignedSample = [](int value) { return static_cast<std::uint8_t>(value ^ 0x80); };
    for (std::size_t i = 0; i < frames; ++i) {
        if (used + 2 > out.size() && !flush())
            return false;
        const int left = samples[i * sliceChannels];
        const int right = sliceChannels == 2 ? samples[i * 2 + 1] : left;
        if (channels_ == 2) {
            out[used++] = unsignedSample(left & 0xFF);
            out[used++] = unsignedSample(right & 0xFF);
        } else {
            out[used++] = unsignedSample(((left + right) >> 1) & 0xFF);
        }
    }
    return flush();
}

bool WavWriter::finish()
{
    if (!file_)
        return false;
    // RIFF pads a chunk of odd length with one byte that its size leaves out.
    const std::uint64_t padding = dataBytes_ & 1;
    const std::uint8_t zero = 0;
    bool written = padding == 0 || file_->write(&zero, 1);
    std::array<std::uint8_t, 4> size {};
    // Sizes beyond what the format can say are clamped.
    const auto clamp = [](std::uint64_t value) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
    };
    put32le(size.data(), clamp(dataBytes_ + padding + 36));
    written = written && file_->writeAt(4, size.data(), size.size());
    put32le(size.data(), clamp(dataBytes_));
    written = written && file_->writeAt(40, size.data(), size.size());
    return file_->close() && written;
}

} // namespace zoetra
