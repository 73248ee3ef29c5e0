/*
 * Decodes the 32-byte big-endian header of a chunk and works out from its fields where palette,
 * planes and sound lie. The index scan parses a header first and passes the result to layoutChunk,
 * which checks nothing itself: chunkFitsItself judges the layout afterwards.
 */
#include "anim/chunk.h"

#include <cstring>

namespace zoetra {

namespace {

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

std::uint32_t be32(const std::uint8_t* p)
{
    // Each byte is widened before shifting, since a top byte of 0x80 or more would overflow a
    // signed int.
    return std::uint32_t { p[0] } << 24 | std::uint32_t { p[1] } << 16 | std::uint32_t { p[2] } << 8 | p[3];
}

} // namespace

// A result of 0 makes the index scan fall back to SAMPLE_RATE.
std::uint32_t ChunkHeader::sampleRate() const
{
    const std::uint32_t rate = be16(spare.data());
    return rate >= RATE_MIN_HZ && rate <= RATE_MAX_HZ ? rate : 0;
}

// Reads all CHUNK_HEADER_SIZE bytes unchecked, so the caller must have a full header.
ChunkHeader parseChunkHeader(const std::uint8_t* bytes)
{
    ChunkHeader header {};
    header.type = bytes[0];
    header.info = bytes[1];
    header.chunkSize = be32(bytes + 2);
    header.previousChunkSize = be32(bytes + 6);
    header.frameNumber = be32(bytes + 10);
    header.width = be16(bytes + 14);
    header.height = be16(bytes + 16);
    header.reserved = bytes[18];
    header.planeCount = bytes[19];
    header.paletteSize = be16(bytes + 20);
    header.soundSize = be16(bytes + 22);
    std::memcpy(header.spare.data(), bytes + 24, header.spare.size());
    return header;
}

std::optional<PlaneArrangement> planeArrangement(unsigned layout)
{
    if (layout == LAYOUT_BIT_PLANAR)
        return PlaneArrangement::BitPlanar;
    if (layout == LAYOUT_BIT_LINE)
        return PlaneArrangement::BitLine;
    return std::nullopt;
}

ChunkLayout layoutChunk(const ChunkHeader& header)
{
    const std::uint16_t padding = header.padding();
    // For example, 0x1204 gives 2 bytes after the palette and 4 after the sound; 0x0204 gives
    // none.
    const bool padded = (padding >> 12) != 0;
    const std::uint32_t palettePadding = padded ? (padding >> 8) & 0xF : 0;
    const std::uint32_t picturePadding = padded ? (padding >> 4) & 0xF : 0;
    const std::uint32_t soundPadding = padded ? padding & 0xF : 0;

    ChunkLayout layout;
    layout.planesOffset = header.paletteSize + palettePadding;
    // Computed in 64 bits because 255 planes of 65535 rows can exceed 32.
    layout.planeBytes = std::uint64_t { header.planeCount } * rowBytesFor(header.width) * header.height;
    layout.soundPadding = soundPadding;

    const std::uint64_t beforeSound = CHUNK_HEADER_SIZE + layout.planesOffset + layout.planeBytes + picturePadding;
    // With beforeSound 1000, soundSize 400 and no padding, a stereo chunk of 1800 bytes holds 400
    // samples per channel, one of 1799 only 200.
    const bool perChannel
        = header.stereo() && beforeSound + 2 * std::uint64_t { header.soundSize } + soundPadding <= header.chunkSize;
    layout.soundBytes = perChannel ? 2u * header.soundSize : header.soundSize;
    layout.samplesPerChannel = header.stereo() && !perChannel ? header.soundSize / 2u : header.soundSize;
    layout.channels = layout.samplesPerChannel == 0 ? 0 : header.stereo() ? 2 : 1;
    // The sound is found from the chunk's end, so that a picture block with
    // unused bytes at its end (seen in real files) still reads.
    layout.pictureBytes = std::int64_t { header.chunkSize } - std::int64_t { CHUNK_HEADER_SIZE } - layout.soundBytes
        - soundPadding;
    // pictureBytes is negative when the sound overruns the chunk, so its sign must be tested
    // before any unsigned comparison.
    return layout;
}

} // namespace zoetra
