#include "anim/frame_reader.h"

#include <algorithm>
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

// A chunk's header, where its parts lie and how its planes are arranged.
struct ChunkPlacement {
    ChunkHeader header;
    ChunkLayout layout;
    std::optional<PlaneArrangement> arrangement;
};

// Lays out the chunk whose header bytes these are and checks it as every
// read does: the size the index holds (when expectedSize is not 0) and the
// Animation's maxima.
bool placeChunk(const Animation& animation, const std::uint8_t* bytes, std::uint32_t expectedSize,
                ChunkPlacement& chunk, ReadDetails* details)
{
    chunk.header = parseChunkHeader(bytes);
    chunk.layout = layoutChunk(chunk.header);
    chunk.arrangement = planeArrangement(chunk.header.layout());
    if (details)
        details->info = chunk.header.info;
    return (expectedSize == 0 || chunk.header.chunkSize == expectedSize)
        && fitsAnimation(animation, chunk.header, chunk.layout, chunk.arrangement);
}

ColourDecoder decoderFor(const ChunkPlacement& chunk)
{
    return chunk.arrangement ? chooseColourDecoder(chunk.header.encoding(), chunk.header.planeCount)
                             : ColourDecoder::None;
}

// The chunk's colours from its palette, which starts at palette.
void loadColours(ColourTable& table, const ChunkHeader& header, const std::uint8_t* palette)
{
    loadPalette(table, palette, header.paletteSize, header.paletteFormat());
    if (header.halfBrite())
        addHalfBrite(table, header.paletteFormat());
}

void decodePicture(const Animation& animation, ChunkReader& reader, FrameBuffer& buffer, const ChunkPlacement& chunk,
                   const std::uint8_t* block, ReadDetails* details)
{
    const ChunkHeader& header = chunk.header;
    buffer.width = header.width;
    buffer.height = header.height;
    const ColourDecoder decoder = decoderFor(chunk);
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
    planarToChunky(reader.chunkyBuffer.get(), block + chunk.layout.planesOffset,
                   planeGeometry(*chunk.arrangement, header.width, header.height, header.planeCount), header.width,
                   header.height, header.planeCount);
    ColourTable& table = reader.colourTable;
    loadColours(table, header, block);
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
    ChunkPlacement chunk;
    if (!placeChunk(animation, bytes, expectedSize, chunk, details))
        return READ_ERROR;
    const ChunkLayout& layout = chunk.layout;
    // Only what decoding reads is kept; the rest of the block is skipped.
    const std::size_t used = chunk.arrangement ? static_cast<std::size_t>(layout.decodedBytes()) : 0;
    if (reader.file->read(reader.pictureBlock.get(), used) != used
        || !reader.file->seekCurrent(layout.pictureBytes - static_cast<std::int64_t>(used)))
        return READ_ERROR;
    decodePicture(animation, reader, buffer, chunk, reader.pictureBlock.get(), details);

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

namespace {

// Rows of a band of a picture with rows of pens this long: whole rows of
// about BAND_PIXELS in all.
std::size_t bandRows(std::size_t penStride)
{
    return std::max<std::size_t>(1, PictureBandReader::BAND_PIXELS / std::max<std::size_t>(penStride, 1));
}

} // namespace

// A band of a picture with rows of s = chunkyStrideFor(width) pens takes
// bandRows(s) * s pens, no more than BAND_PIXELS or one row; as many pixels
// at most, and as many plane bytes at most (rowBytesFor(width) = s / 8 a row
// of each of up to eight planes).
bool PictureBandReader::allocate(const Animation& animation)
{
    capacity_ = std::max<std::size_t>(BAND_PIXELS, chunkyStrideFor(static_cast<std::uint32_t>(animation.width)));
    pixels_ = allocUninitialised<std::uint32_t>(capacity_);
    pens_ = allocUninitialised<std::uint8_t>(capacity_);
    planes_ = allocUninitialised<std::uint8_t>(capacity_);
    return pixels_ && pens_ && planes_;
}

ReadResult PictureBandReader::start(const Animation& animation, std::size_t index, ReadDetails* details)
{
    decoder_ = ColourDecoder::None;
    header_ = ChunkHeader {};
    if (details)
        *details = ReadDetails { index, false };
    if (index >= animation.chunks.size())
        return READ_ERROR;
    const FrameIndexNode& node = animation.chunks[index];
    const File& file = *animation.reader.file;
    std::uint8_t bytes[CHUNK_HEADER_SIZE];
    ChunkPlacement chunk;
    // A whole read reads the sound too, and fails when the chunk ends short.
    std::uint8_t lastByte;
    if (file.readAt(node.fileOffset, bytes, sizeof bytes) != sizeof bytes
        || !placeChunk(animation, bytes, node.chunkSize, chunk, details)
        || file.readAt(node.fileOffset + node.chunkSize - 1, &lastByte, 1) != 1)
        return READ_ERROR;
    // Only when the blocks were sized for another Animation.
    if (chunkyStrideFor(chunk.header.width) > capacity_)
        return READ_ERROR;
    const ColourDecoder decoder = decoderFor(chunk);
    if (details)
        details->pictureDecoded = decoder != ColourDecoder::None;
    if (decoder == ColourDecoder::None)
        return READ_OK;
    // The colour table takes 256 entries at most.
    std::uint8_t palette[256 * 3];
    const std::size_t paletteBytes = std::min<std::size_t>(chunk.header.paletteSize, sizeof palette);
    if (file.readAt(node.fileOffset + CHUNK_HEADER_SIZE, palette, paletteBytes) != paletteBytes)
        return READ_ERROR;
    loadColours(colours_, chunk.header, palette);
    loadHamTable(ham_, colours_, decoder);
    file_ = &file;
    header_ = chunk.header;
    arrangement_ = chunk.arrangement;
    decoder_ = decoder;
    planesOffset_ = node.fileOffset + CHUNK_HEADER_SIZE + chunk.layout.planesOffset;
    nextRow_ = 0;
    return READ_OK;
}

void PictureBandReader::decodeRows(const std::uint8_t* pens, std::size_t penStride, std::uint32_t* pixels, int width,
                                   int rows) const
{
    const PenImage image { pens, penStride, pixels, static_cast<std::size_t>(width), width, rows };
    if (decoder_ == ColourDecoder::Palette)
        decodePalette(colours_, image);
    else
        decodeHam(ham_, image);
}

std::optional<std::uint32_t> PictureBandReader::singleColour() const
{
    if (decoder_ == ColourDecoder::None || header_.planeCount != 0)
        return std::nullopt;
    constexpr std::uint8_t penZero[16] {};
    std::uint32_t colour = 0;
    decodeRows(penZero, sizeof penZero, &colour, 1, 1);
    return colour;
}

ReadResult PictureBandReader::nextBand(PictureBand& band)
{
    const int width = header_.width;
    const int height = header_.height;
    band = PictureBand { pixels_.get(), width, nextRow_, 0 };
    if (decoder_ == ColourDecoder::None || width <= 0 || nextRow_ >= height)
        return READ_OK;
    const std::size_t penStride = chunkyStrideFor(header_.width);
    const int rows = static_cast<int>(std::min<std::size_t>(bandRows(penStride), std::size_t(height - nextRow_)));
    const int planeCount = header_.planeCount;
    // The band's rows lie in one run of the file for each plane when planes
    // follow one another, and in one run for all when their rows alternate.
    const PlaneGeometry whole = planeGeometry(*arrangement_, header_.width, header_.height, planeCount);
    const PlaneGeometry part
        = planeGeometry(*arrangement_, header_.width, static_cast<std::uint32_t>(rows), planeCount);
    const bool planeByPlane = *arrangement_ == PlaneArrangement::BitPlanar;
    const std::size_t runs = planeByPlane ? std::size_t(planeCount) : 1;
    const std::size_t runBytes = std::size_t { rowBytesFor(header_.width) } * std::size_t(rows)
        * (planeByPlane ? 1 : std::size_t(planeCount));
    for (std::size_t run = 0; run < runs; ++run) {
        const std::uint64_t at = planesOffset_ + run * whole.planeStride + std::size_t(nextRow_) * whole.rowStride;
        if (file_->readAt(at, planes_.get() + run * part.planeStride, runBytes) != runBytes) {
            decoder_ = ColourDecoder::None;
            return READ_ERROR;
        }
    }
    planarToChunky(pens_.get(), planes_.get(), part, width, rows, planeCount);
    decodeRows(pens_.get(), penStride, pixels_.get(), width, rows);
    nextRow_ += rows;
    band.rows = rows;
    return READ_OK;
}

} // namespace zoetra
