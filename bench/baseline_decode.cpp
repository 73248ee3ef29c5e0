/*
 * Decodes a planar picture one pixel at a time: the pen is gathered bit by bit from the planes,
 * then either looked up in the palette or, for encoding 1, used to change the colour of the pixel
 * to its left.
 */
#include "bench/baseline_decode.h"

namespace zoetra::bench {

namespace {

unsigned penAt(const BaselinePicture& picture, int x, int y)
{
    // Rows fill whole 16-bit words: width 9 gives 24 >> 3 = 3, masked to 2 bytes.
    const std::size_t rowBytes = ((picture.width + 15) >> 3) & ~1;
    unsigned pen = 0;
    for (int p = 0; p < picture.planeCount; ++p) {
        const std::uint8_t byte = picture.planes[p * picture.planeSize + y * rowBytes + (x >> 3)];
        // The leftmost pixel of a byte is its top bit.
        const unsigned bit = (byte >> (7 - (x & 7))) & 1;
        pen |= bit << p;
    }
    return pen;
}

std::uint32_t paletteColour(const BaselinePicture& picture, unsigned index)
{
    // Pens beyond the palette come out black.
    if (2 * index + 1 >= picture.paletteSize)
        return 0;
    const unsigned word = picture.palette[2 * index] << 8 | picture.palette[2 * index + 1];
    const unsigned red = (word >> 8) & 0xF;
    const unsigned green = (word >> 4) & 0xF;
    const unsigned blue = word & 0xF;
    // Times 17 repeats the four bits: 0xA becomes 0xAA.
    return (red * 17) << 16 | (green * 17) << 8 | blue * 17;
}

} // namespace

void baselineDecode(const BaselinePicture& picture, std::uint32_t* pixels, std::size_t pixelsPerRow)
{
    // Other encodings leave pixels untouched.
    if (picture.encoding > 1)
        return;
    // HAM6 and HAM8 differ in the data bits a pen carries and in how a
    // modified component is filled.
    const bool ham8 = picture.encoding == 1 && picture.planeCount > 6;
    const unsigned dataBits = ham8 ? 6 : 4;
    for (int y = 0; y < picture.height; ++y) {
        // Every row starts again from colour 0, so nothing carries over from the row above.
        std::uint32_t held = paletteColour(picture, 0);
        for (int x = 0; x < picture.width; ++x) {
            const unsigned pen = penAt(picture, x, y);
            if (picture.encoding == 0) {
                held = paletteColour(picture, pen);
            } else {
                // With 4 data bits, pen 0x2F splits into control 2 and data 15, which sets red to
                // 255.
                const unsigned control = pen >> dataBits;
                const unsigned data = pen & ((1u << dataBits) - 1);
                if (control == 0) {
                    held = paletteColour(picture, data);
                } else {
                    std::uint32_t red = (held >> 16) & 0xFF;
                    std::uint32_t green = (held >> 8) & 0xFF;
                    std::uint32_t blue = held & 0xFF;
                    std::uint32_t& component = control == 1 ? blue : control == 2 ? red : green;
                    // Six data bits replace the top of the component and its low two bits stay:
                    // data 63 over 0x01 gives 0xFD.
                    component = ham8 ? (data << 2) | (component & 3) : data * 17;
                    held = red << 16 | green << 8 | blue;
                }
            }
            pixels[y * pixelsPerRow + x] = held;
        }
    }
}

} // namespace zoetra::bench
