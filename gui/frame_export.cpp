/*
 * Encodes pictures as PNG and sound as 8-bit WAV. writePng builds the whole file in memory, first
 * the raw rows, then the deflated block, then the chunks, and writes it in one go. WavWriter
 * streams instead: open writes a header whose two sizes are zero, append adds samples and counts
 * them in dataBytes_, and finish goes back to fill in the sizes. The order is therefore open, any
 * number of append calls, then finish.
 */
#include "gui/frame_export.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <vector>

#include <zlib.h>

namespace zoetra {

namespace {

void put32be(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The size field covers the data alone, while the CRC runs over type and data, hence size + 4
// below. The type array has 5 elements to take a four-letter literal with its closing zero, which
// is not copied.
void putPngChunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::uint8_t* data, std::size_t size)
{
    put32be(out, static_cast<std::uint32_t>(size));
    // An index and not a pointer, since the inserts may move the buffer.
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    const uLong crc = crc32(0, out.data() + typeAt, static_cast<uInt>(size + 4));
    put32be(out, static_cast<std::uint32_t>(crc));
}

void put16le(std::uint8_t* at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

// Low half first: 0x12345678 is stored as 78 56 34 12.
void put32le(std::uint8_t* at, std::uint32_t value)
{
    put16le(at, value & 0xFFFF);
    put16le(at + 2, value >> 16);
}

} // namespace

OutputError writePng(const std::string& path, const std::uint32_t* pixels, std::size_t pixelsPerRow, int width,
                     int height)
{
    const OutputError noMemory { OutputError::SYSTEM, ENOMEM, path };
    if (width <= 0 || height <= 0)
        return OutputError { OutputError::SYSTEM, EINVAL, path };
    try {
        // One filter byte and three bytes a pixel, so a width of 2 gives 7. Widening before the
        // multiplication keeps it out of int's range limit.
        const std::size_t rowSize = 1 + std::size_t(width) * 3;
        std::vector<std::uint8_t> raw(rowSize * std::size_t(height));
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = raw.data() + rowSize * std::size_t(y);
            row[0] = 0; // no filter
            const std::uint32_t* source = pixels + pixelsPerRow * std::size_t(y);
            for (int x = 0; x < width; ++x) {
                // The top byte of the pixel is dropped: 0x00FF8040 becomes FF, 80, 40.
                row[1 + 3 * x] = static_cast<std::uint8_t>(source[x] >> 16);
                row[2 + 3 * x] = static_cast<std::uint8_t>(source[x] >> 8);
                row[3 + 3 * x] = static_cast<std::uint8_t>(source[x]);
            }
        }
        // compress2 takes packedSize as the room there is and sets it to the length used, so the
        // IDAT chunk is measured by packedSize and not by packed.size().
        uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
        std::vector<std::uint8_t> packed(packedSize);
        if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_SPEED) != Z_OK)
            return noMemory;

        std::vector<std::uint8_t> png = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
        std::vector<std::uint8_t> header;
        put32be(header, static_cast<std::uint32_t>(width));
        put32be(header, static_cast<std::uint32_t>(height));
        header.insert(header.end(), { 8, 2, 0, 0, 0 }); // 8-bit, RGB, deflate, no filter, no interlace
        putPngChunk(png, "IHDR", header.data(), header.size());
        putPngChunk(png, "IDAT", packed.data(), packedSize);
        putPngChunk(png, "IEND", nullptr, 0);

        return writeWholeFile(path, png.data(), png.size());
    } catch (const std::bad_alloc&) {
        return noMemory;
    }
}

bool WavWriter::open(const std::string& path, int channels, std::uint32_t sampleRate)
{
    // Any count but 2 is written as mono.
    channels_ = channels == 2 ? 2 : 1;
    file_ = OutputFile::create(path, &error_);
    if (!file_)
        return false;
    std::array<std::uint8_t, 44> header {};
    std::copy_n("RIFF\0\0\0\0WAVEfmt ", 16, header.begin());
    put32le(&header[16], 16);                    // format block size
    put16le(&header[20], 1);                     // PCM
    put16le(&header[22], static_cast<std::uint32_t>(channels_));
    put32le(&header[24], sampleRate);
    // Bytes a second; with one byte a sample, 22050 in stereo gives 44100.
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
        // Keeps room for a stereo frame, so that no frame is split between two writes: stereo
        // flushes at 4096 bytes, mono at 4095.
        if (used + 2 > out.size() && !flush())
            return false;
        const int left = samples[i * sliceChannels];
        const int right = sliceChannels == 2 ? samples[i * 2 + 1] : left;
        if (channels_ == 2) {
            out[used++] = unsignedSample(left & 0xFF);
            out[used++] = unsignedSample(right & 0xFF);
        } else {
            // Mixes down by averaging: 100 and 50 give 75, stored as 203. A mono slice has right
            // equal to left and comes out unchanged.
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
    // The RIFF size leaves out the file's first 8 bytes, so the 44-byte header counts as 36: 5
    // data bytes and 1 of padding give 42.
    put32le(size.data(), clamp(dataBytes_ + padding + 36));
    written = written && file_->writeAt(4, size.data(), size.size());
    put32le(size.data(), clamp(dataBytes_));
    written = written && file_->writeAt(40, size.data(), size.size());
    // close stands first so that it runs even after a failed write.
    return file_->close() && written;
}

} // namespace zoetra
