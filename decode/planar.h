// Bitplanes to one byte per pixel. Works on plain memory: the caller owns both
// buffers and guarantees their sizes. Pure functions; any thread may call them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zoetra {

// Bytes of one plane row: rows are whole 16-bit words (width 100 gives 14).
constexpr std::uint32_t rowBytesFor(std::uint32_t width) { return ((width + 15) >> 3) & ~1u; }

// Bytes of one row of pen numbers: a multiple of 16 (width 100 gives 112).
constexpr std::uint32_t chunkyStrideFor(std::uint32_t width) { return (width + 15) & ~15u; }

// Highest plane count a picture may have: pen numbers are bytes.
constexpr int PLANAR_MAX_PLANES = 8;

// Writes the pen number of every pixel (x < width, y < height) to
// chunky[y * chunkyStrideFor(width) + x]. Plane p starts p * planeSize bytes
// after planes; plane 0 gives the least significant bit, and planes from
// planeCount up count as zero. Bytes of a row from width up to the stride may
// be overwritten with any value.
//
// The caller guarantees: 0 <= planeCount <= PLANAR_MAX_PLANES; each plane
// holds rowBytesFor(width) * height bytes; chunky holds
// chunkyStrideFor(width) * height bytes.
void planarToChunky(std::uint8_t* chunky, const std::uint8_t* planes, std::size_t planeSize,
                    int width, int height, int planeCount);

} // namespace zoetra
