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

// How the rows of the planes follow one another: all rows of plane 0, then
// all of plane 1 (bit-planar), or row 0 of every plane, then row 1 of every
// plane (bit-line). Both store rowBytesFor(width) bytes a row, leftmost pixel
// in the top bit.
enum class PlaneArrangement { BitPlanar, BitLine };

// Where the planes' rows lie: row y of plane p starts p * planeStride +
// y * rowStride bytes after the first plane byte.
struct PlaneGeometry {
    std::size_t planeStride;
    std::size_t rowStride;
};

constexpr PlaneGeometry planeGeometry(PlaneArrangement arrangement, std::uint32_t width, std::uint32_t height,
                                      int planeCount)
{
    const std::size_t rowBytes = rowBytesFor(width);
    if (arrangement == PlaneArrangement::BitLine)
        return { rowBytes, rowBytes * static_cast<std::size_t>(planeCount) };
    return { rowBytes * height, rowBytes };
}

// Writes the pen number of every pixel (x < width, y < height) to
// chunky[y * chunkyStrideFor(width) + x]. Plane 0 gives the least significant
// bit, and planes from planeCount up count as zero. Bytes of a row from width
// up to the stride may be overwritten with any value.
//
// The caller guarantees: 0 <= planeCount <= PLANAR_MAX_PLANES; every row the
// geometry names lies within planes (for both arrangements, planeCount *
// rowBytesFor(width) * height bytes); chunky holds chunkyStrideFor(width) *
// height bytes.
void planarToChunky(std::uint8_t* chunky, const std::uint8_t* planes, const PlaneGeometry& geometry,
                    int width, int height, int planeCount);

} // namespace zoetra
