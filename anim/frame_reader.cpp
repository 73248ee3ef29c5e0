#include "anim/frame_reader.h"

#include <cstring>
#include <optional>
#include <utility>

#include "decode/colour.h"
#include "decode/planar.h"
#include "platform/memory.h"

namespace zoetra {

namespace {

struct ReadResultText {
    ReadResult result;
    const char* name;
    const char* meaning;
};

constexpr ReadResultText READ_RESULT_TEXTS[] = {
    { READ_OK, "READ_OK", "read" },
    { READ_NOMEM, "READ_NOMEM", "out of memory" },
    { READ_NOREWIND, "READ_NOREWIND", "cannot seek in the file" },
    { READ_ERROR, "READ_ERROR", "damaged, cut short or changed since it was opened" },
};

constexpr ReadResultText UNKNOWN_READ_RESULT { READ_ERROR, "READ_UNKNOWN", "unknown result" };

const ReadResultText& readResultText(ReadResult result)
{
    for (const ReadResultText& text : READ_RESULT_TEXTS) {
        if (text.result == result)
            return text;
    }
    return UNKNOWN_READ_RESULT;
}

} // namespace

const char* readResultName(ReadResult result)
{
    return readResultText(result).name;
}

const char* describeReadResult(ReadResult result)
{
    return readResultText(result).meaning;
}

namespace {

// Whether the chunk fits its own size and the Animation's buffers; damaged
// files and files changed after they were indexed break this.
bool fitsAnimation(const Animation& animation, const ChunkHeader& header, const ChunkLayout& layout,
                   const std::optional<PlaneArrangement>& arrangement)
{
    if (header.chunkSize > animation.maxChunkSize || header.width > animation.width
        || header.height > animation.height || layout.soundBytes > std::uint32_t(animation.maxSoundSize)
        || layout.pictureBytes <= 0)
        return false;
    // Only pictures that are decoded need their planes.
    if (!arrangement)
        return true;
    return planesFitPicture(header, layout) && layout.decodedBytes() <= animation.maxDecodedBytes;
}

void decodePicture(const Animation& animation, ChunkReader& reader, FrameBuffer& buffer, const ChunkHeader& header,
                   const ChunkLayout& layout, const std::optional<PlaneArrangement>& arrangement,
                   const std::uint8_t* block, ReadDetails* details)
{
    buffer.width = header.width;
    buffer.height = header.height;
    const ColourDecoder decoder
        = arrangement ? chooseColourDecoder(header.encoding(), header.planeCount) : ColourDecoder::None;
    if (details)
        details->pictureDecoded = decoder != ColourDecoder::None;
    const FrameBuffer* previous = std::exchange(reader.lastPicture, &buffer);
    if (decoder == ColourDecoder::None) {
        // The previous chunk's pixels stay, under the new size, as they would
        // in a single buffer. The other buffer may be on screen: it is only read.
        if (previous && previous != &buffer)
            std::memcpy(buffer.pixels, previous->pixels,
                        static_cast<std::size_t>(buffer.bytesPerRow) * static_cast<std::size_t>(animation.height));
        return;
    }
    planarToChunky(reader.chunkyBuffer.get(), block + layout.planesOffset,
                   planeGeometry(*arrangement, header.width, header.height, header.planeCount), header.width,
                   header.height, header.planeCount);
    ColourTable& table = reader.colourTable;
    loadPalette(table, block, header.paletteSize, header.paletteFormat());
    if (header.halfBrite())
        addHalfBrite(table, header.paletteFormat());
    const PenImage image { reader.chunkyBuffer.get(), chunkyStrideFor(header.width), buffer.pixels,
                           static_cast<std::size_t>(animation.width), header.width, header.height };
    decodeColours(decoder, table, image, reader.hamTable);
}

// Reads the slice into the buffer's audio area, stereo interleaved left,
// right (the first stored block is the left channel). False when it arrived
// short.
bool readAudio(ChunkReader& reader, FrameBuffer& buffer, const ChunkLayout& layout)
{
    const std::size_t size = layout.soundBytes;
    if (size == 0)
        return true;
    if (layout.channels != 2)
        return reader.file->read(buffer.audioData, size) == size;
    if (reader.file->read(reader.audioScratch.get(), size) != size)
        return false;
    const std::size_t frames = layout.samplesPerChannel;
    const std::int8_t* left = reader.audioScratch.get();
    const std::int8_t* right = left + frames;
    for (std::size_t i = 0; i < frames; ++i) {
        buffer.audioData[2 * i] = left[i];
        buffer.audioData[2 * i + 1] = right[i];
    }
    return true;
}

// Reads the chunk that starts at the file's position. expectedSize, when not
// 0, is what the index says the chunk's size is.
ReadResult readChunkHere(const Animation& animation, ChunkReader& reader, FrameBuffer& buffer,
                         std::uint32_t expectedSize, ReadDetails* details)
{
    std::uint8_t bytes[CHUNK_HEADER_SIZE];
    if (reader.file->read(bytes, sizeof bytes) != sizeof bytes)
        return READ_ERROR;
    const ChunkHeader header = parseChunkHeader(bytes);
    const ChunkLayout layout = layoutChunk(header);
    const std::optional<PlaneArrangement> arrangement = planeArrangement(header.layout());
    if (details)
        details->info = header.info;
    if ((expectedSize != 0 && header.chunkSize != expectedSize)
        || !fitsAnimation(animation, header, layout, arrangement))
        return READ_ERROR;
    // Only what decoding reads is kept; the rest of the block is skipped.
    const std::size_t used = arrangement ? static_cast<std::size_t>(layout.decodedBytes()) : 0;
    if (reader.file->read(reader.pictureBlock.get(), used) != used
        || !reader.file->seekCurrent(layout.pictureBytes - static_cast<std::int64_t>(used)))
        return READ_ERROR;
    decodePicture(animation, reader, buffer, header, layout, arrangement, reader.pictureBlock.get(), details);

    const bool audioComplete = readAudio(reader, buffer, layout)
        && (layout.soundPadding == 0 || reader.file->seekCurrent(layout.soundPadding));
    buffer.audioLength = audioComplete ? static_cast<std::int32_t>(layout.samplesPerChannel) : 0;
    buffer.audioChannels = audioComplete ? layout.channels : 0;
    return audioComplete ? READ_OK : READ_ERROR;
}

ReadResult finishRead(ChunkReader& reader, std::size_t chunk, ReadResult result)
{
    if (result == READ_OK)
        reader.currentChunk = chunk;
    else
        reader.currentChunk.reset();
    return result;
}

} // namespace

ReadResult readNextChunk(Animation& animation, FrameBuffer& buffer, ReadDetails* details)
{
    ChunkReader& reader = animation.reader;
    std::size_t next;
    if (!reader.currentChunk || *reader.currentChunk + 1 >= animation.chunks.size()) {
        if (animation.chunks.empty() || !reader.file->seekStart())
            return READ_NOREWIND;
        next = 0;
    } else {
        next = *reader.currentChunk + 1;
    }
    if (details)
        *details = ReadDetails { next, false };
    return finishRead(reader, next, readChunkHere(animation, reader, buffer, 0, details));
}

ReadResult readChunkAt(const Animation& animation, ChunkReader& reader, std::size_t index, FrameBuffer& buffer,
                       ReadDetails* details)
{
    if (details)
        *details = ReadDetails { index, false };
    if (index >= animation.chunks.size())
        return finishRead(reader, index, READ_ERROR);
    const FrameIndexNode& node = animation.chunks[index];
    const std::uint64_t position = reader.file->position();
    // The file is shorter than the index now when the seek fails.
    const std::int64_t distance = static_cast<std::int64_t>(node.fileOffset) - static_cast<std::int64_t>(position);
    if (distance != 0 && !reader.file->seekCurrent(distance))
        return finishRead(reader, index, READ_ERROR);
    return finishRead(reader, index, readChunkHere(animation, reader, buffer, node.chunkSize, details));
}

ReadResult readChunkAt(Animation& animation, std::size_t index, FrameBuffer& buffer, ReadDetails* details)
{
    return readChunkAt(animation, animation.reader, index, buffer, details);
}

} // namespace zoetra
