#include "anim/frame_reader.h"

#include <optional>

#include "decode/colour.h"
#include "decode/planar.h"
#include "platform/memory.h"

namespace zoetra {

const char* readResultName(ReadResult result)
{
    switch (result) {
    case READ_OK:
        return "READ_OK";
    case READ_NOMEM:
        return "READ_NOMEM";
    case READ_NOREWIND:
        return "READ_NOREWIND";
    case READ_ERROR:
        return "READ_ERROR";
    }
    return "READ_UNKNOWN";
}

namespace {

// Bytes of the picture block that decoding reads: palette and planes. None
// when the chunk does not fit its block or the Animation's buffers, which
// happens with damaged files and with files changed after they were indexed.
std::optional<std::size_t> usedPictureBytes(const Animation& animation, const ChunkHeader& header,
                                            std::int64_t blockSize)
{
    if (header.chunkSize > animation.maxChunkSize || header.planeCount > PLANAR_MAX_PLANES
        || header.width > animation.width || header.height > animation.height
        || header.soundSize > animation.maxSoundSize)
        return std::nullopt;
    const std::int64_t planeSize = std::int64_t { rowBytesFor(header.width) } * header.height;
    const std::int64_t used = header.paletteSize + header.planeCount * planeSize;
    if (used > blockSize)
        return std::nullopt;
    return static_cast<std::size_t>(used);
}

void decodePicture(Animation& animation, FrameBuffer& buffer, const ChunkHeader& header,
                   const std::uint8_t* block, ReadDetails* details)
{
    buffer.width = header.width;
    buffer.height = header.height;
    const ColourDecoder decoder = chooseColourDecoder(header.encoding(), header.planeCount);
    if (details)
        details->pictureDecoded = decoder != ColourDecoder::None;
    if (decoder == ColourDecoder::None)
        return; // the previous pixels stay, under the new size
    const std::size_t planeSize = std::size_t { rowBytesFor(header.width) } * header.height;
    planarToChunky(animation.chunkyBuffer.get(), block + header.paletteSize, planeSize, header.width,
                   header.height, header.planeCount);
    ColourTable table;
    loadPalette(table, block, header.paletteSize);
    const PenImage image { animation.chunkyBuffer.get(), chunkyStrideFor(header.width), buffer.pixels,
                           static_cast<std::size_t>(animation.width), header.width, header.height };
    decodeColours(decoder, table, image);
}

// Reads the slice into the buffer's audio area, stereo interleaved left,
// right (the first stored half is the left channel). False when it arrived
// short.
bool readAudio(Animation& animation, FrameBuffer& buffer, const ChunkHeader& header)
{
    const std::size_t size = header.soundSize;
    if (size == 0)
        return true;
    if (!header.stereo())
        return animation.file->read(buffer.audioData, size) == size;
    if (animation.file->read(animation.audioScratch.get(), size) != size)
        return false;
    const std::size_t frames = size / 2;
    const std::int8_t* left = animation.audioScratch.get();
    const std::int8_t* right = left + frames;
    for (std::size_t i = 0; i < frames; ++i) {
        buffer.audioData[2 * i] = left[i];
        buffer.audioData[2 * i + 1] = right[i];
    }
    return true;
}

} // namespace

ReadResult readNextChunk(Animation& animation, FrameBuffer& buffer, ReadDetails* details)
{
    std::size_t next;
    if (!animation.currentChunk || *animation.currentChunk + 1 >= animation.chunks.size()) {
        if (animation.chunks.empty() || !animation.file->seekStart())
            return READ_NOREWIND;
        next = 0;
    } else {
        next = *animation.currentChunk + 1;
    }
    if (details)
        *details = ReadDetails { next, false };

    const ReadResult result = [&] {
        std::uint8_t bytes[CHUNK_HEADER_SIZE];
        if (animation.file->read(bytes, sizeof bytes) != sizeof bytes)
            return READ_ERROR;
        const ChunkHeader header = parseChunkHeader(bytes);
        const std::int64_t blockSize
            = std::int64_t { header.chunkSize } - header.soundSize - std::int64_t { CHUNK_HEADER_SIZE };
        if (blockSize <= 0)
            return READ_ERROR;
        const std::optional<std::size_t> fits = usedPictureBytes(animation, header, blockSize);
        if (!fits)
            return READ_ERROR;
        const std::size_t used = *fits;
        Block<std::uint8_t> block = allocUninitialised<std::uint8_t>(used);
        if (!block)
            return READ_NOMEM;
        // Bytes of the block that decoding never reads are skipped, not kept.
        if (animation.file->read(block.get(), used) != used
            || !animation.file->seekCurrent(blockSize - static_cast<std::int64_t>(used)))
            return READ_ERROR;
        decodePicture(animation, buffer, header, block.get(), details);
        block.reset();

        const bool audioComplete = readAudio(animation, buffer, header);
        const std::uint32_t frames = header.samplesPerChannel();
        buffer.audioLength = audioComplete ? static_cast<std::int32_t>(frames) : 0;
        buffer.audioChannels = audioComplete && frames > 0 ? (header.stereo() ? 2 : 1) : 0;
        return audioComplete ? READ_OK : READ_ERROR;
    }();

    if (result == READ_OK)
        animation.currentChunk = next;
    else
        animation.currentChunk.reset();
    return result;
}

void rewindAnimation(Animation& animation)
{
    animation.currentChunk.reset();
}

} // namespace zoetra
