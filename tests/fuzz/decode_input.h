// How fuzz_decode reads its input: a small header of picture parameters,
// clamped to the sizes a decoder is given in practice, then palette and plane
// bytes. Shared with the seed maker so that both read the same layout. Plain
// functions over values; any thread may call them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "decode/planar.h"

namespace zoetra::fuzz {

constexpr int DECODE_MAX_WIDTH = 1024;
constexpr int DECODE_MAX_HEIGHT = 64;
// Past the 256 entries of a colour table in either palette format, so that
// the table's own limit is exercised too.
constexpr std::size_t DECODE_MAX_PALETTE_BYTES = 780;
constexpr std::size_t DECODE_HEADER_BYTES = 7;

struct DecodeParameters {
    int width = 0;
    int height = 0;
    int planeCount = 0;
    std::size_t paletteSize = 0; // bytes
    int rowPadding = 0;          // pixels a row beyond width, 0..15
    bool bitLine = false;        // planes interleaved by row
    bool rgb24 = false;          // palette entries of three bytes
};

// The parameters that open data, each within its range; missing bytes read
// as zero. The picture has no more rows than the input's bytes after its
// palette fill, one at least, so that the work of an input (pixels decoded
// and compared) grows with its size and not with what its header claims.
inline DecodeParameters readDecodeParameters(std::span<const std::uint8_t> data)
{
    std::uint8_t header[DECODE_HEADER_BYTES] {};
    std::copy_n(data.begin(), std::min(data.size(), DECODE_HEADER_BYTES), header);
    DecodeParameters parameters;
    parameters.width = (header[0] << 8 | header[1]) % (DECODE_MAX_WIDTH + 1);
    parameters.height = header[2] % (DECODE_MAX_HEIGHT + 1);
    parameters.planeCount = header[3] % 9;
    parameters.paletteSize = static_cast<std::size_t>(header[4] << 8 | header[5]) % (DECODE_MAX_PALETTE_BYTES + 1);
    parameters.rowPadding = header[6] % 16;
    parameters.bitLine = (header[6] & 0x10) != 0;
    parameters.rgb24 = (header[6] & 0x20) != 0;
    const std::size_t planeBytes = data.size() - std::min(data.size(), DECODE_HEADER_BYTES + parameters.paletteSize);
    const std::size_t rowBytes = std::size_t { rowBytesFor(static_cast<std::uint32_t>(std::max(parameters.width, 1))) }
        * static_cast<std::size_t>(std::max(parameters.planeCount, 1));
    const std::size_t rows = std::max<std::size_t>(planeBytes / rowBytes, 1);
    parameters.height = static_cast<int>(std::min<std::size_t>(parameters.height, rows));
    return parameters;
}

// The header bytes for parameters within their ranges; palette and plane
// bytes follow it in an input.
inline std::vector<std::uint8_t> decodeHeaderBytes(const DecodeParameters& parameters)
{
    return {
        static_cast<std::uint8_t>(parameters.width >> 8), static_cast<std::uint8_t>(parameters.width),
        static_cast<std::uint8_t>(parameters.height),     static_cast<std::uint8_t>(parameters.planeCount),
        static_cast<std::uint8_t>(parameters.paletteSize >> 8), static_cast<std::uint8_t>(parameters.paletteSize),
        static_cast<std::uint8_t>(parameters.rowPadding | (parameters.bitLine ? 0x10 : 0)
                                  | (parameters.rgb24 ? 0x20 : 0)),
    };
}

} // namespace zoetra::fuzz
