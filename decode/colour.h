// Pen numbers to 0x00RRGGBB pixels by the palette (plain or extra-half-brite),
// HAM6 and HAM8 rules. Works on plain memory and tables that the caller owns
// and sizes, and allocates nothing; any thread may call these functions.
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

// Extra-half-brite: a 6-plane palette picture with no more palette entries
// than this shows pens 32-63 as pens 0-31 at half brightness.
constexpr std::size_t HALFBRITE_BASE_COLOURS = 32;

// Whether a picture is extra-half-brite by its encoding, planes and whole
// palette entries; a file can still mark such a picture as plain 64 colours.
constexpr bool isHalfBrite(unsigned encoding, int planeCount, std::size_t paletteEntries)
{
    return encoding == ENC_PALETTE && planeCount == 6 && paletteEntries <= HALFBRITE_BASE_COLOURS;
}

// Entries 32-63 become entries 0-31 at half brightness: every gun shifted
// right by one at the palette's own depth, so that a 12-bit gun 0xF gives
// 0x7, shown as 0x77, and a 24-bit 0xFF gives 0x7F.
void addHalfBrite(ColourTable& table, PaletteFormat format);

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

// What one hold-and-modify pen does to the colour held from the pixel
// before: held = (held & keep) | set. A pen that takes a palette entry keeps
// nothing; one that modifies a component keeps the others.
struct HamRule {
    std::uint32_t keep;
    std::uint32_t set;
};

// Every pen's rule for one picture, made from its colour table, so that
// decoding a pixel is one and and one or, whatever the pen does.
struct HamTable {
    std::array<HamRule, 256> rules;
    std::uint32_t rowStart; // the held colour at the start of every row: entry 0
    // Ham6 or Ham8 once loaded: the vector decoders read the pens' control
    // bits themselves, and a table of neither is decoded rule by rule.
    ColourDecoder decoder = ColourDecoder::None;
};

// Hold-and-modify with 6 planes: control = pen >> 4 picks a palette entry
// (0) or replaces blue (1), red (2) or green (3) with data * 17. The held
// colour starts at entry 0 on every row.
//
// Hold-and-modify with 8 planes: control = pen >> 6 picks one of 64 entries
// (0) or sets the upper six bits of blue (1), red (2) or green (3), keeping
// that component's lower two bits (not zero when the entry was 24-bit).
//
// loadHamTable makes the rules of decoder, Ham6 or Ham8; any other decoder
// leaves ham as it was. decodeHam runs the fastest way this CPU has
// (decode/ham_paths.h), chosen on its first call.
void loadHamTable(HamTable& ham, const ColourTable& table, ColourDecoder decoder);
void decodeHam(const HamTable& ham, const PenImage& image);

// The two HAM decoders: both steps, the table made in ham first.
void decodeHam6(const ColourTable& table, const PenImage& image, HamTable& ham);
void decodeHam8(const ColourTable& table, const PenImage& image, HamTable& ham);

// Runs the chosen decoder, the HAM ones through ham, which they fill first;
// does nothing for ColourDecoder::None.
void decodeColours(ColourDecoder decoder, const ColourTable& table, const PenImage& image, HamTable& ham);

} // namespace zoetra
