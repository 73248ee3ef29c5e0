#include "decode/planar.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// One row by table, plane byte by plane byte: the portable way, and the one
// for rows too short for a block of the vector way.
template <int PLANES>
void convertByTable(std::uint8_t* out, const std::uint8_t* planes, std::size_t planeStride, std::size_t row,
                    std::size_t rowBytes)
{
    for (std::size_t column = 0; column < rowBytes; ++column) {
        std::uint64_t pens = 0;
        for (int p = 0; p < PLANES; ++p)
            pens |= SPREAD[planes[p * planeStride + row + column]] << p;
        std::memcpy(out + column * 8, &pens, sizeof pens);
    }
}

#if defined(__SSE2__)

constexpr std::size_t BLOCK_BYTES = 16;

// Exchanges, in every byte, the bits of a whose index has bit DISTANCE set
// with the bits of b DISTANCE places lower: one step of transposing the 8 x 8
// bit blocks that the eight planes' bytes of a column form.
template <int DISTANCE>
inline void swapBits(__m128i& a, __m128i& b, __m128i lowBits)
{
    const __m128i t = _mm_and_si128(_mm_xor_si128(_mm_srli_epi16(a, DISTANCE), b), lowBits);
    b = _mm_xor_si128(b, t);
    a = _mm_xor_si128(a, _mm_slli_epi16(t, DISTANCE));
}

// 128 pixels: sixteen plane bytes of every plane to 128 pen bytes. After the
// transpose, byte c of register q is the pen of pixel 8c + 7 - q; the
// interleave puts the eight pixels of each column in order.
template <int PLANES>
inline void convertBlock(std::uint8_t* out, const std::uint8_t* planes, std::size_t planeStride, std::size_t at)
{
    __m128i r[8];
    for (int p = 0; p < 8; ++p) {
        r[p] = p < PLANES ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes + p * planeStride + at))
                          : _mm_setzero_si128();
    }
    const __m128i nibbles = _mm_set1_epi8(0x0F);
    const __m128i pairs = _mm_set1_epi8(0x33);
    const __m128i bits = _mm_set1_epi8(0x55);
    for (int i : { 0, 1, 2, 3 })
        swapBits<4>(r[i], r[i + 4], nibbles);
    for (int i : { 0, 1, 4, 5 })
        swapBits<2>(r[i], r[i + 2], pairs);
    for (int i : { 0, 2, 4, 6 })
        swapBits<1>(r[i], r[i + 1], bits);

    const __m128i a0 = _mm_unpacklo_epi8(r[7], r[6]), a1 = _mm_unpackhi_epi8(r[7], r[6]);
    const __m128i b0 = _mm_unpacklo_epi8(r[5], r[4]), b1 = _mm_unpackhi_epi8(r[5], r[4]);
    const __m128i c0 = _mm_unpacklo_epi8(r[3], r[2]), c1 = _mm_unpackhi_epi8(r[3], r[2]);
    const __m128i d0 = _mm_unpacklo_epi8(r[1], r[0]), d1 = _mm_unpackhi_epi8(r[1], r[0]);
    const __m128i ab[4] = { _mm_unpacklo_epi16(a0, b0), _mm_unpackhi_epi16(a0, b0), _mm_unpacklo_epi16(a1, b1),
                            _mm_unpackhi_epi16(a1, b1) };
    const __m128i cd[4] = { _mm_unpacklo_epi16(c0, d0), _mm_unpackhi_epi16(c0, d0), _mm_unpacklo_epi16(c1, d1),
                            _mm_unpackhi_epi16(c1, d1) };
    __m128i* target = reinterpret_cast<__m128i*>(out + at * 8);
    for (int i = 0; i < 4; ++i) {
        _mm_storeu_si128(target + 2 * i, _mm_unpacklo_epi32(ab[i], cd[i]));
        _mm_storeu_si128(target + 2 * i + 1, _mm_unpackhi_epi32(ab[i], cd[i]));
    }
}

template <int PLANES>
void convertRow(std::uint8_t* out, const std::uint8_t* planes, std::size_t planeStride, std::size_t row,
                std::size_t rowBytes)
{
    if (rowBytes < BLOCK_BYTES) {
        convertByTable<PLANES>(out, planes, planeStride, row, rowBytes);
        return;
    }
    const std::uint8_t* first = planes + row;
    std::size_t at = 0;
    for (; at + BLOCK_BYTES <= rowBytes; at += BLOCK_BYTES)
        convertBlock<PLANES>(out, first, planeStride, at);
    // The last block overlaps the one before and writes some pens again.
    if (at < rowBytes)
        convertBlock<PLANES>(out, first, planeStride, rowBytes - BLOCK_BYTES);
}

#else

template <int PLANES>
void convertRow(std::uint8_t* out, const std::uint8_t* planes, std::size_t planeStride, std::size_t row,
                std::size_t rowBytes)
{
    convertByTable<PLANES>(out, planes, planeStride, row, rowBytes);
}

#endif

// One instance per plane count, so that the inner loops have a fixed length.
template <int PLANES>
void convertRows(std::uint8_t* chunky, const std::uint8_t* planes, std::size_t planeStride,
                 std::size_t rowStride, std::size_t rowBytes, std::size_t stride, int height)
{
    for (int y = 0; y < height; ++y) {
        // An offset rather than a row pointer: without planes, planes may be
        // null, and no pointer may be formed from it.
        const std::size_t row = static_cast<std::size_t>(y) * rowStride;
        std::uint8_t* out = chunky + static_cast<std::size_t>(y) * stride;
        if constexpr (PLANES == 0)
            std::memset(out, 0, rowBytes * 8);
        else
            convertRow<PLANES>(out, planes, planeStride, row, rowBytes);
    }
}

} // namespace

void planarToChunky(std::uint8_t* chunky, const std::uint8_t* planes, const PlaneGeometry& geometry,
                    int width, int height, int planeCount)
{
    if (width <= 0 || height <= 0 || planeCount < 0 || planeCount > PLANAR_MAX_PLANES)
        return;
    std::size_t rowBytes = rowBytesFor(static_cast<std::uint32_t>(width));
    // rowBytes * 8 equals the stride, so whole plane bytes always fit a row,
    // and rows that follow one another in every plane make one long row.
    if (geometry.rowStride == rowBytes) {
        rowBytes *= static_cast<std::size_t>(height);
        height = 1;
    }
    const std::size_t stride = rowBytes * 8;
    using Converter
        = void (*)(std::uint8_t*, const std::uint8_t*, std::size_t, std::size_t, std::size_t, std::size_t, int);
    static constexpr Converter CONVERTERS[PLANAR_MAX_PLANES + 1] = {
        convertRows<0>, convertRows<1>, convertRows<2>, convertRows<3>, convertRows<4>,
        convertRows<5>, convertRows<6>, convertRows<7>, convertRows<8>,
    };
    CONVERTERS[planeCount](chunky, planes, geometry.planeStride, geometry.rowStride, rowBytes, stride, height);
}

} // namespace zoetra
