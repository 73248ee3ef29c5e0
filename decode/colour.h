// Pen numbers to 0x00RRGGBB pixels by the palette, HAM6 and HAM8 rules. Works
// on plain memory that the caller owns and sizes; pure functions, any thread
// may call them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zoetra {

// Colour encodings in the low four bits of a chunk's info byte.
constexpr unsigned ENC_PALETTE = 0;
constexpr unsigned ENC_HAM = 1;

// A 12-bit colour 0x0RGB as a pixel: each 4-bit component c becomes c * 17.
// Bits 12-15 are ignored.
constexpr std::uint32_t expandColour(std::uint16_t word)
{
    const std::uint32_t red = (word >> 8) & 0xF;
    const std::uint32_t green = (word >> 4) & 0xF;
    const std::uint32_t blue = word & 0xF;
    return (red * 17) << 16 | (green * 17) << 8 | blue * 17;
}

// Every pen number's colour, expanded once per picture.
using ColourTable = std::array<std::uint32_t, 256>;

// How palette entries are stored: big-endian 12-bit words 0x0RGB, or three
// bytes red, green, blue.
enum class PaletteFormat { Rgb12, Rgb24 };

// Bytes of one palette entry.
constexpr std::size_t paletteEntryBytes(PaletteFormat format) { return format == PaletteFormat::Rgb24 ? 3 : 2; }

// Entry i is the palette's i-th entry when the palette holds it whole (i <
// paletteSize / paletteEntryBytes), and black otherwise. A 12-bit entry is
// expanded; a 24-bit one is taken as it stands.
void loadPalette(ColourTable& table, const std::uint8_t* palette, std::size_t paletteSize, PaletteFormat format);

enum class ColourDecoder { None, Palette, Ham6, Ham8 };

// Which decoder a chunk's colour encoding and plane count call for; None for
// encodings that have no decoder.
constexpr ColourDecoder chooseColourDecoder(unsigned encoding, int planeCount)
{
    if (encoding == ENC_PALETTE)
        return ColourDecoder::Palette;
    if (encoding == ENC_HAM)
        return planeCount > 6 ? ColourDecoder::Ham8 : ColourDecoder::Ham6;
    return ColourDecoder::None;
}

// The pen numbers, rows chunkyStride bytes apart, and the pixels to write,
// rows pixelsPerRow pixels apart. Only pixels x < width of rows y < height are
// written.
struct PenImage {
    const std::uint8_t* chunky;
    std::size_t chunkyStride;
    std::uint32_t* pixels;
    std::size_t pixelsPerRow;
    int width;
    int height;
};

// Each pixel is the table's colour of its pen number.
void decodePalette(const ColourTable& table, const PenImage& image);

// Hold-and-modify with 6 planes: control = pen >> 4 picks a palette entry
// (0) or replaces blue (1), red (2) or green (3) with data * 17. The held
// colour starts at entry 0 on every row.
void decodeHam6(const ColourTable& table, const PenImage& image);

// Hold-and-modify with 8 planes: control = pen >> 6 picks one of 64 entries
// (0) or sets the upper six bits of blue (1), red (2) or green (3), keeping
// that component's lower two bits (not zero when the entry was 24-bit).
void decodeHam8(const ColourTable& table, const PenImage& image);

// Runs the chosen decoder; does nothing for ColourDecoder::None.
void decodeColours(ColourDecoder decoder, const ColourTable& table, const PenImage& image);

} // namespace zoetra
