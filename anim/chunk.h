// One chunk of a CDXL file: its 32-byte header and where the parts that
// follow it lie. Every rule about a chunk's layout lives here, so that the
// index and the frame reader cannot disagree. Plain values and pure
// functions; any thread may call them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

#include "decode/colour.h"
#include "decode/planar.h"

namespace zoetra {

constexpr std::size_t CHUNK_HEADER_SIZE = 32;

// Bit 4 of the info byte: the audio slice is stereo.
constexpr unsigned INFOF_STEREO = 0x10;
// Bits 5-7 of the info byte: how the planes are stored. Only bit-planar and
// bit-line have decoders; the other three values are read as pictures
// without one.
constexpr unsigned INFOF_LAYOUT = 0xE0;
constexpr unsigned LAYOUT_BIT_PLANAR = 0x00;
constexpr unsigned LAYOUT_BIT_LINE = 0x80;

// The colour encoding and the picture layout that an info byte names.
constexpr unsigned encodingOf(std::uint8_t info) { return info & 0x0Fu; }
constexpr unsigned layoutOf(std::uint8_t info) { return info & INFOF_LAYOUT; }

// Byte 27, bit 4: palette entries are three bytes R, G, B.
constexpr unsigned DISPF_RGB24 = 0x10;
// Byte 27, bit 5: a 6-plane palette picture is plain 64 colours even with 32
// entries or fewer, not extra-half-brite.
constexpr unsigned DISPF_KILL_EHB = 0x20;
// Byte 27, bits 0-3: the screen resolution the picture was made for.
constexpr unsigned DISPF_RESOLUTION = 0x0F;
constexpr unsigned RESOLUTION_LORES = 1;
constexpr unsigned RESOLUTION_HIRES = 2;
constexpr unsigned RESOLUTION_SUPERHIRES = 3;

// How a stored pixel looks on the screen it was made for: one screen pixel
// wide and as many screen rows tall as the value says.
enum class PixelShape : std::uint8_t { SQUARE = 1, HIRES = 2, SUPER_HIRES = 4 };

constexpr int rowsPerPixel(PixelShape shape) { return static_cast<int>(shape); }

// Lores and the values that name no resolution (0 among them) are square.
constexpr PixelShape pixelShapeOf(std::uint8_t displayByte)
{
    switch (displayByte & DISPF_RESOLUTION) {
    case RESOLUTION_HIRES:
        return PixelShape::HIRES;
    case RESOLUTION_SUPERHIRES:
        return PixelShape::SUPER_HIRES;
    default:
        return PixelShape::SQUARE;
    }
}

// What the user says a picture's pixels are, in place of what its file says;
// FROM_FILE keeps the file's shape.
enum class PixelShapeChoice : std::uint8_t { FROM_FILE, SQUARE, HIRES, SUPER_HIRES };

// Every choice with the word that the command line takes for it, in the
// order that the window's menu lists them; the menu's rows name their choice
// by its number.
struct PixelShapeChoiceName {
    PixelShapeChoice choice;
    std::string_view word;
};

inline constexpr PixelShapeChoiceName PIXEL_SHAPE_CHOICES[] = {
    { PixelShapeChoice::FROM_FILE, "auto" },
    { PixelShapeChoice::SQUARE, "square" },
    { PixelShapeChoice::HIRES, "hires" },
    { PixelShapeChoice::SUPER_HIRES, "superhires" },
};

constexpr int PIXEL_SHAPE_CHOICE_COUNT = static_cast<int>(std::size(PIXEL_SHAPE_CHOICES));

namespace pixel_shape_detail {

consteval bool choicesAreInOrder()
{
    for (int number = 0; number < PIXEL_SHAPE_CHOICE_COUNT; ++number) {
        if (static_cast<int>(PIXEL_SHAPE_CHOICES[number].choice) != number)
            return false;
    }
    return true;
}

} // namespace pixel_shape_detail

static_assert(pixel_shape_detail::choicesAreInOrder(), "a choice's number is its place among the choices");

// The choice numbered so, as the menu's rows give it; FROM_FILE for a
// number that names none.
[[nodiscard]] constexpr PixelShapeChoice pixelShapeChoiceOf(int number)
{
    return number >= 0 && number < PIXEL_SHAPE_CHOICE_COUNT ? PIXEL_SHAPE_CHOICES[number].choice
                                                            : PixelShapeChoice::FROM_FILE;
}

// The choice that a command-line word names; FROM_FILE for any other word.
[[nodiscard]] constexpr PixelShapeChoice pixelShapeChoiceNamed(std::string_view word)
{
    for (const PixelShapeChoiceName& entry : PIXEL_SHAPE_CHOICES) {
        if (entry.word == word)
            return entry.choice;
    }
    return PixelShapeChoice::FROM_FILE;
}

// The shape a picture is shown, exported and converted at: the chosen one,
// or the file's (from its resolution bits, pixelShapeOf) when the choice
// leaves it to the file. The one place where the two meet.
[[nodiscard]] constexpr PixelShape chosenPixelShape(PixelShape fromFile, PixelShapeChoice choice)
{
    switch (choice) {
    case PixelShapeChoice::SQUARE:
        return PixelShape::SQUARE;
    case PixelShapeChoice::HIRES:
        return PixelShape::HIRES;
    case PixelShapeChoice::SUPER_HIRES:
        return PixelShape::SUPER_HIRES;
    case PixelShapeChoice::FROM_FILE:
        break;
    }
    return fromFile;
}

// Bytes 24-25 give the sample rate and byte 26 the frame rate; values beyond
// these bounds are taken as not given.
constexpr std::uint32_t RATE_MIN_HZ = 1000;
constexpr std::uint32_t RATE_MAX_HZ = 64000;
constexpr std::uint32_t RATE_MAX_FPS = 100;

// The big-endian header that opens every chunk. Bytes 24-31 (spare) are read
// through the accessors below; their meaning came after the first files.
struct ChunkHeader {
    std::uint8_t type;
    std::uint8_t info;
    std::uint32_t chunkSize;
    std::uint32_t previousChunkSize;
    std::uint32_t frameNumber;
    std::uint16_t width;
    std::uint16_t height;
    std::uint8_t reserved;
    std::uint8_t planeCount;
    std::uint16_t paletteSize;
    std::uint16_t soundSize;
    std::array<std::uint8_t, 8> spare;

    [[nodiscard]] unsigned encoding() const { return encodingOf(info); }
    [[nodiscard]] bool stereo() const { return (info & INFOF_STEREO) != 0; }
    [[nodiscard]] unsigned layout() const { return layoutOf(info); }
    // Sample rate in Hz, or 0 when the header gives none within bounds.
    [[nodiscard]] std::uint32_t sampleRate() const;
    // Frames per second, or 0 when the header gives none within bounds.
    [[nodiscard]] std::uint32_t framesPerSecond() const { return spare[2] <= RATE_MAX_FPS ? spare[2] : 0; }
    [[nodiscard]] PaletteFormat paletteFormat() const
    {
        return spare[3] & DISPF_RGB24 ? PaletteFormat::Rgb24 : PaletteFormat::Rgb12;
    }
    [[nodiscard]] PixelShape pixelShape() const { return pixelShapeOf(spare[3]); }
    // Whether pens 32-63 show pens 0-31 at half brightness.
    [[nodiscard]] bool halfBrite() const
    {
        return (spare[3] & DISPF_KILL_EHB) == 0
            && isHalfBrite(encoding(), planeCount, paletteSize / paletteEntryBytes(paletteFormat()));
    }
    // Bytes 28-29: four nibbles, high to low: alignment mode, padding after
    // the palette, after the picture, after the audio.
    [[nodiscard]] std::uint16_t padding() const { return static_cast<std::uint16_t>(spare[4] << 8 | spare[5]); }
};

[[nodiscard]] ChunkHeader parseChunkHeader(const std::uint8_t* bytes);

// How the planes of a chunk with this layout are arranged; none for the
// layouts that have no decoder.
[[nodiscard]] std::optional<PlaneArrangement> planeArrangement(unsigned layout);

// Where a chunk's parts lie, in bytes from the end of its header: the
// palette at 0, the planes at planesOffset, the picture block up to
// pictureBytes, then soundBytes of audio and soundPadding bytes up to the
// next chunk.
struct ChunkLayout {
    std::uint32_t planesOffset = 0;
    std::uint64_t planeBytes = 0;    // planeCount planes of rowBytesFor(width) * height
    std::int64_t pictureBytes = 0;   // palette, planes and their padding; <= 0 in a damaged chunk
    std::uint32_t soundBytes = 0;    // as stored: soundSize, or twice it for stereo per channel
    std::uint32_t soundPadding = 0;
    std::uint32_t samplesPerChannel = 0;
    std::int32_t channels = 0;       // 0 without samples, 1 mono, 2 stereo (left block first)

    // Bytes of the picture block that decoding reads: the palette, its
    // padding and the planes.
    [[nodiscard]] std::uint64_t decodedBytes() const { return planesOffset + planeBytes; }
};

// A stereo chunk's soundSize counts one channel when the chunk has room for
// twice that much sound after the picture, and both channels otherwise; an
// odd last byte of a shared stereo slice is not played. Padding counts only
// when its mode nibble is not 0.
[[nodiscard]] ChunkLayout layoutChunk(const ChunkHeader& header);

// Whether the planes of a chunk, arranged in a way that is decoded, lie in a
// picture block of pictureBytes >= 0: at most PLANAR_MAX_PLANES of them,
// palette and planes inside the block.
[[nodiscard]] inline bool planesWithinBlock(const ChunkHeader& header, const ChunkLayout& layout)
{
    return header.planeCount <= PLANAR_MAX_PLANES
        && layout.decodedBytes() <= static_cast<std::uint64_t>(layout.pictureBytes);
}

// Whether the planes of a chunk, arranged in a way that is decoded, can be
// decoded: planesWithinBlock of a block that is not empty. A chunk with such
// an arrangement that fails this fails to read.
[[nodiscard]] inline bool planesFitPicture(const ChunkHeader& header, const ChunkLayout& layout)
{
    return layout.pictureBytes > 0 && planesWithinBlock(header, layout);
}

// Whether the chunk's parts fit inside its own size: the sound between its
// header and its end and, when its planes are decoded, planesWithinBlock. A
// chunk that fails this can never be read, whatever file holds it; one with
// an empty picture block fits (and still fails to read).
[[nodiscard]] inline bool chunkFitsItself(const ChunkHeader& header, const ChunkLayout& layout)
{
    return layout.pictureBytes >= 0 && (!planeArrangement(header.layout()) || planesWithinBlock(header, layout));
}

} // namespace zoetra
