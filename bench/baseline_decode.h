// The plain way to decode one chunk's picture: every pixel's pen number from
// the bit formula, then the palette or HAM rule for that pixel. The yardstick
// the decoders are timed against and checked with. A pure function; any
// thread may call it; the caller owns all memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zoetra::bench {

struct BaselinePicture {
    const std::uint8_t* palette; // big-endian 12-bit words 0x0RGB
    std::size_t paletteSize;     // bytes; entries beyond it are black
    const std::uint8_t* planes;  // plane p starts p * planeSize bytes in
    std::size_t planeSize;
    int width;
    int height;
    int planeCount;              // at most 8
    unsigned encoding;           // 0 palette, 1 HAM; others are not decoded
};

// Writes pixels 0x00RRGGBB for x < width of rows y < height, rows
// pixelsPerRow pixels apart.
void baselineDecode(const BaselinePicture& picture, std::uint32_t* pixels, std::size_t pixelsPerRow);

} // namespace zoetra::bench
