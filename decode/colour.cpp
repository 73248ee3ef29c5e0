#include "decode/colour.h"

namespace zoetra {

void loadPalette(ColourTable& table, const std::uint8_t* palette, std::size_t paletteSize, PaletteFormat format)
{
    const std::size_t entryBytes = paletteEntryBytes(format);
    const std::size_t present = paletteSize / entryBytes < table.size() ? paletteSize / entryBytes : table.size();
    for (std::size_t i = 0; i < present; ++i) {
        const std::uint8_t* entry = palette + i * entryBytes;
        table[i] = format == PaletteFormat::Rgb24
            ? std::uint32_t { entry[0] } << 16 | std::uint32_t { entry[1] } << 8 | entry[2]
            : expandColour(static_cast<std::uint16_t>(entry[0] << 8 | entry[1]));
    }
    for (std::size_t i = present; i < table.size(); ++i)
        table[i] = 0;
}

void decodePalette(const ColourTable& table, const PenImage& image)
{
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* pens = image.chunky + static_cast<std::size_t>(y) * image.chunkyStride;
        std::uint32_t* out = image.pixels + static_cast<std::size_t>(y) * image.pixelsPerRow;
        for (int x = 0; x < image.width; ++x)
            out[x] = table[pens[x]];
    }
}

namespace {

// Bit position of the component that each control value modifies: 1 blue,
// 2 red, 3 green. Control 0 takes a palette entry instead.
constexpr unsigned HAM_SHIFT[4] = { 0, 0, 16, 8 };

template <unsigned DATA_BITS>
void decodeHam(const ColourTable& table, const PenImage& image)
{
    constexpr unsigned dataMask = (1u << DATA_BITS) - 1;
    // HAM6 fills all eight bits of a component (data * 17); HAM8 the upper
    // six, keeping the lower two of the held colour.
    constexpr std::uint32_t keptBits = DATA_BITS == 4 ? 0x00 : 0x03;
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* pens = image.chunky + static_cast<std::size_t>(y) * image.chunkyStride;
        std::uint32_t* out = image.pixels + static_cast<std::size_t>(y) * image.pixelsPerRow;
        std::uint32_t held = table[0];
        for (int x = 0; x < image.width; ++x) {
            const unsigned pen = pens[x];
            const unsigned control = (pen >> DATA_BITS) & 3;
            const unsigned data = pen & dataMask;
            if (control == 0) {
                held = table[data];
            } else {
                const unsigned shift = HAM_SHIFT[control];
                const std::uint32_t value = DATA_BITS == 4 ? data * 17 : data << 2;
                held = (held & ~((0xFFu & ~keptBits) << shift)) | value << shift;
            }
            out[x] = held;
        }
    }
}

} // namespace

void decodeHam6(const ColourTable& table, const PenImage& image)
{
    decodeHam<4>(table, image);
}

void decodeHam8(const ColourTable& table, const PenImage& image)
{
    decodeHam<6>(table, image);
}

void decodeColours(ColourDecoder decoder, const ColourTable& table, const PenImage& image)
{
    switch (decoder) {
    case ColourDecoder::Palette:
        decodePalette(table, image);
        break;
    case ColourDecoder::Ham6:
        decodeHam6(table, image);
        break;
    case ColourDecoder::Ham8:
        decodeHam8(table, image);
        break;
    case ColourDecoder::None:
        break;
    }
}

} // namespace zoetra
