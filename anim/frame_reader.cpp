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
};

constexpr ReadResultText READ_RESULT_TEXTS[] = {
    { READ_OK, "READ_OK" },
    { READ_NOMEM, "READ_NOMEM" },
    { READ_NOREWIND, "READ_NOREWIND" },
    { READ_ERROR, "READ_ERROR" },
};

struct ReadFailureText {
    ReadFailure failure;
    const char* meaning;
};

constexpr ReadFailureText READ_FAILURE_TEXTS[] = {
    { ReadFailure::NONE, "read" },
    { ReadFailure::NOT_INDEXED, "the file has no chunk of that number" },
    { ReadFailure::NO_REWIND, "the file cannot be read from its start again" },
    { ReadFailure::FILE_ENDS, "the file ends inside the chunk" },
    { ReadFailure::DISK_ERROR, "the system could not read it from the disk" },
    { ReadFailure::SIZE_CHANGED, "its size is not the one it had when the file was opened" },
    { ReadFailure::LARGER, "it is larger than any chunk was when the file was opened" },
    { ReadFailure::WIDER, "its picture is wider than any was when the file was opened" },
    { ReadFailure::TALLER, "its picture is taller than any was when the file was opened" },
    { ReadFailure::MORE_SOUND, "it has more sound than any chunk had when the file was opened" },
    { ReadFailure::MORE_PICTURE, "it has more palette and planes than any chunk had when the file was opened" },
    { ReadFailure::NO_PICTURE_ROOM, "its size leaves no room for its picture" },
    { ReadFailure::PICTURE_TOO_LARGE, "its picture does not fit in the chunk" },
};

} // namespace

const char* readResultName(ReadResult result)
{
    for (const ReadResultText& text : READ_RESULT_TEXTS) {
        if (text.result == result)
            return text.name;
    }
    return "READ_UNKNOWN";
}

const char* describeReadFailure(ReadFailure failure)
{
    for (const ReadFailureText& text : READ_FAILURE_TEXTS) {
        if (text.failure == failure)
            return text.meaning;
    }
    return "unknown failure";
}

namespace {

// Whether the chunk fits its own size, and then the Animation's buffers;
// damaged files break the first, files changed after they were indexed the
// second.
ReadFailure checkFit(const Animation& animation, const ChunkHeader& header, const ChunkLayout& layout,
                     const std::optional<PlaneArrangement>& arrangement)
{
    if (layout.pictureBytes <= 0)
        return ReadFailure::NO_PICTURE_ROOM;
    // Only pictures that are decoded need their planes.
    if (arrangement && !planesWithinBlock(header, layout))
        return ReadFailure::PICTURE_TOO_LARGE;
    if (header.width > animation.width)
        return ReadFailure::WIDER;
    if (header.height > animation.height)
        return ReadFailure::TALLER;
    if (header.chunkSize > animation.maxChunkSize)
        return ReadFailure::LARGER;
    if (layout.soundBytes > std::uint32_t(animation.maxSoundSize))
        return ReadFailure::MORE_SOUND;
    if (arrangement && layout.decodedBytes() > animation.maxDecodedBytes)
        return ReadFailure::MORE_PICTURE;
    return ReadFailure::NONE;
}

// Reads count bytes at the file's position; why not, when fewer arrive.
ReadFailure readExactly(File& file, void* into, std::size_t count)
{
    const std::uint64_t end = file.position() + count;
    if (file.read(into, count) == count)
        return ReadFailure::NONE;
    return file.reachesNow(end) ? ReadFailure::DISK_ERROR : ReadFailure::FILE_ENDS;
}

// Moves on over bytes of the chunk, which the file must hold.
ReadFailure skip(File& file, std::int64_t distance)
{
    return file.seekCurrent(distance) ? ReadFailure::NONE : ReadFailure::FILE_ENDS;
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
ReadFailure placeChunk(const Animation& animation, const std::uint8_t* bytes, std::uint32_t expectedSize,
                       ChunkPlacement& chunk, ReadDetails* details)
{
    chunk.header = parseChunkHeader(bytes);
    chunk.layout = layoutChunk(chunk.header);
    chunk.arrangement = planeArrangement(chunk.header.layout());
    if (details)
        details->info = chunk.header.info;
    if (expectedSize != 0 && chunk.header.chunkSize != expectedSize)
        return ReadFailure::SIZE_CHANGED;
    return checkFit(animation, chunk.header, chunk.layout, chunk.arrangement);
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
// right (the first stored block is the left channel).
ReadFailure readAudio(ChunkReader& reader, FrameBuffer& buffer, const ChunkLayout& layout)
{
    const std::size_t size = layout.soundBytes;
    if (size == 0)
        return ReadFailure::NONE;
    if (layout.channels != 2)
        return readExactly(*reader.file, buffer.audioData, size);
    if (const ReadFailure failure = readExactly(*reader.file, reader.audioScratch.get(), size);
        failure != ReadFailure::NONE)
        return failure;
    const std::size_t frames = layout.samplesPerChannel;
    const std::int8_t* left = reader.audioScratch.get();
    const std::int8_t* right = left + frames;
    for (std::size_t i = 0; i < frames; ++i) {
        buffer.audioData[2 * i] = left[i];
        buffer.audioData[2 * i + 1] = right[i];
    }
    return ReadFailure::NONE;
}

// Reads the chunk that starts at the file's position. expectedSize, when not
// 0, is what the index says the chunk's size is.
ReadFailure readChunkHere(const Animation& animation, ChunkReader& reader, FrameBuffer& buffer,
                          std::uint32_t expectedSize, ReadDetails* details)
{
    File& file = *reader.file;
    std::uint8_t bytes[CHUNK_HEADER_SIZE];
    ChunkPlacement chunk;
    ReadFailure failure = readExactly(file, bytes, sizeof bytes);
    if (failure == ReadFailure::NONE)
        failure = placeChunk(animation, bytes, expectedSize, chunk, details);
    if (failure != ReadFailure::NONE)
        return failure;
    const ChunkLayout& layout = chunk.layout;
    // Only what decoding reads is kept; the rest of the block is skipped.
    const std::size_t used = chunk.arrangement ? static_cast<std::size_t>(layout.decodedBytes()) : 0;
    failure = readExactly(file, reader.pictureBlock.get(), used);
    if (failure == ReadFailure::NONE)
        failure = skip(file, layout.pictureBytes - static_cast<std::int64_t>(used));
    if (failure != ReadFailure::NONE)
        return failure;
    decodePicture(animation, reader, buffer, chunk, reader.pictureBlock.get(), details);

    failure = readAudio(reader, buffer, layout);
    if (failure == ReadFailure::NONE && layout.soundPadding != 0)
        failure = skip(file, layout.soundPadding);
    const bool audioComplete = failure == ReadFailure::NONE;
    buffer.audioLength = audioComplete ? static_cast<std::int32_t>(layout.samplesPerChannel) : 0;
    buffer.audioChannels = audioComplete ? layout.channels : 0;
    return failure;
}

ReadResult resultOf(ReadFailure failure)
{
    if (failure == ReadFailure::NONE)
        return READ_OK;
    return failure == ReadFailure::NO_REWIND ? READ_NOREWIND : READ_ERROR;
}

ReadResult finishRead(ChunkReader& reader, std::size_t chunk, ReadFailure failure, ReadDetails* details)
{
    if (failure == ReadFailure::NONE)
        reader.currentChunk = chunk;
    else
        reader.currentChunk.reset();
    if (details)
        details->failure = failure;
    return resultOf(failure);
}

} // namespace

ReadResult readNextChunk(Animation& animation, FrameBuffer& buffer, ReadDetails* details)
{
    ChunkReader& reader = animation.reader;
    std::size_t next;
    if (!reader.currentChunk || *reader.currentChunk + 1 >= animation.chunks.size()) {
        if (animation.chunks.empty() || !reader.file->seekStart()) {
            if (details)
                *details = ReadDetails { 0, false, 0, ReadFailure::NO_REWIND };
            return READ_NOREWIND;
        }
        next = 0;
    } else {
        next = *reader.currentChunk + 1;
    }
    if (details)
        *details = ReadDetails { next, false };
    return finishRead(reader, next, readChunkHere(animation, reader, buffer, 0, details), details);
}

ReadResult readChunkAt(const Animation& animation, ChunkReader& reader, std::size_t index, FrameBuffer& buffer,
                       ReadDetails* details)
{
    if (details)
        *details = ReadDetails { index, false };
    if (index >= animation.chunks.size())
        return finishRead(reader, index, ReadFailure::NOT_INDEXED, details);
    const FrameIndexNode& node = animation.chunks[index];
    const std::uint64_t position = reader.file->position();
    // The file is shorter than the index now when the seek fails.
    const std::int64_t distance = static_cast<std::int64_t>(node.fileOffset) - static_cast<std::int64_t>(position);
    if (distance != 0 && !reader.file->seekCurrent(distance))
        return finishRead(reader, index, ReadFailure::FILE_ENDS, details);
    return finishRead(reader, index, readChunkHere(animation, reader, buffer, node.chunkSize, details), details);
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
    const ReadFailure failure = startChunk(animation, index, details);
    if (details)
        details->failure = failure;
    return resultOf(failure);
}

// A short read at an offset is taken for the end of the file: the file is
// only read here, so its size is not asked for again.
ReadFailure PictureBandReader::startChunk(const Animation& animation, std::size_t index, ReadDetails* details)
{
    if (index >= animation.chunks.size())
        return ReadFailure::NOT_INDEXED;
    const FrameIndexNode& node = animation.chunks[index];
    const File& file = *animation.reader.file;
    std::uint8_t bytes[CHUNK_HEADER_SIZE];
    if (file.readAt(node.fileOffset, bytes, sizeof bytes) != sizeof bytes)
        return ReadFailure::FILE_ENDS;
    ChunkPlacement chunk;
    if (const ReadFailure failure = placeChunk(animation, bytes, node.chunkSize, chunk, details);
        failure != ReadFailure::NONE)
        return failure;
    // A whole read reads the sound too, and fails when the chunk ends short.
    std::uint8_t lastByte;
    if (file.readAt(node.fileOffset + node.chunkSize - 1, &lastByte, 1) != 1)
        return ReadFailure::FILE_ENDS;
    // Only when the blocks were sized for another Animation.
    if (chunkyStrideFor(chunk.header.width) > capacity_)
        return ReadFailure::WIDER;
    const ColourDecoder decoder = decoderFor(chunk);
    if (details)
        details->pictureDecoded = decoder != ColourDecoder::None;
    if (decoder == ColourDecoder::None)
        return ReadFailure::NONE;
    // The colour table takes 256 entries at most.
    std::uint8_t palette[256 * 3];
    const std::size_t paletteBytes = std::min<std::size_t>(chunk.header.paletteSize, sizeof palette);
    if (file.readAt(node.fileOffset + CHUNK_HEADER_SIZE, palette, paletteBytes) != paletteBytes)
        return ReadFailure::FILE_ENDS;
    loadColours(colours_, chunk.header, palette);
    loadHamTable(ham_, colours_, decoder);
    file_ = &file;
    header_ = chunk.header;
    arrangement_ = chunk.arrangement;
    decoder_ = decoder;
    planesOffset_ = node.fileOffset + CHUNK_HEADER_SIZE + chunk.layout.planesOffset;
    nextRow_ = 0;
    return ReadFailure::NONE;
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
