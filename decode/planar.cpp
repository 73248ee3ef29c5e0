#include "decode/planar.h"

#include <array>
#include <bit>
#include <cstring>

namespace zoetra {

namespace {

// For a plane byte, eight pen-number bytes in memory order (leftmost pixel
// first) that hold 1 where the byte's bit for that pixel is set. Shifting the
// word by p moves every 1 to bit p of its pen byte at once.
constexpr std::array<std::uint64_t, 256> makeSpreadTable()
{
    std::array<std::uint64_t, 256> table {};
    for (unsigned value = 0; value < 256; ++value) {
        std::uint64_t word = 0;
        for (unsigned pixel = 0; pixel < 8; ++pixel) {
            if ((value >> (7 - pixel)) & 1) {
                unsigned lane = std::endian::native == std::endian::little ? pixel : 7 - pixel;
                word |= std::uint64_t { 1 } << (8 * lane);
            }
        }
        table[value] = word;
    }
    return table;
}

constexpr std::array<std::uint64_t, 256> SPREAD = makeSpreadTable();

// One instance per plane count, so that the inner loop has a fixed length.
template <int PLANES>
void convertRows(std::uint8_t* chunky, const std::uint8_t* planes, std::size_t planeStride,
                 std::size_t rowStride, std::size_t rowBytes, std::size_t stride, int height)
{
    for (int y = 0; y < height; ++y) {
        // An offset rather than a row pointer: without planes, planes may be
        // null, and no pointer may be formed from it.
        const std::size_t row = static_cast<std::size_t>(y) * rowStride;
        std::uint8_t* out = chunky + static_cast<std::size_t>(y) * stride;
        for (std::size_t column = 0; column < rowBytes; ++column) {
            std::uint64_t pens = 0;
            for (int p = 0; p < PLANES; ++p)
                pens |= SPREAD[planes[p * planeStride + row + column]] << p;
            std::memcpy(out + column * 8, &pens, sizeof pens);
        }
    }
}

} // namespace

void planarToChunky(std::uint8_t* chunky, const std::uint8_t* planes, const PlaneGeometry& geometry,
                    int width, int height, int planeCount)
{
    if (width <= 0 || height <= 0 || planeCount < 0 || planeCount > PLANAR_MAX_PLANES)
        return;
    const std::size_t rowBytes = rowBytesFor(static_cast<std::uint32_t>(width));
    const std::size_t stride = chunkyStrideFor(static_cast<std::uint32_t>(width));
    // rowBytes * 8 equals the stride, so whole plane bytes always fit a row.
    using Converter
        = void (*)(std::uint8_t*, const std::uint8_t*, std::size_t, std::size_t, std::size_t, std::size_t, int);
    static constexpr Converter CONVERTERS[PLANAR_MAX_PLANES + 1] = {
        convertRows<0>, convertRows<1>, convertRows<2>, convertRows<3>, convertRows<4>,
        convertRows<5>, convertRows<6>, convertRows<7>, convertRows<8>,
    };
    CONVERTERS[planeCount](chunky, planes, geometry.planeStride, geometry.rowStride, rowBytes, stride, height);
}

} // namespace zoetra
