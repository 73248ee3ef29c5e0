// libFuzzer target: the bitplane converter and the three colour decoders on
// arbitrary plane data, sizes and palettes within their contracts. Every
// buffer has exactly the size the contract names, so that the sanitizer sees
// any access past it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "decode/colour.h"
#include "decode/planar.h"
#include "tests/fuzz/decode_input.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace zoetra;

// Marks pixels that a decoder must leave alone: it has no zero top byte, so
// no decoded colour can equal it.
constexpr std::uint32_t UNTOUCHED = 0xA5A5A5A5;

// The pen of one pixel, bit by bit from the planes: the plain reading that
// the converter's table lookups must agree with. Row y of plane p is row
// p * height + y of a bit-planar picture and row y * planeCount + p of a
// bit-line one.
std::uint8_t referencePen(const std::uint8_t* planes, const fuzz::DecodeParameters& parameters, std::size_t rowBytes,
                          int x, int y)
{
    std::uint8_t pen = 0;
    for (int p = 0; p < parameters.planeCount; ++p) {
        const std::size_t row = static_cast<std::size_t>(parameters.bitLine ? y * parameters.planeCount + p
                                                                            : p * parameters.height + y);
        if ((planes[row * rowBytes + static_cast<std::size_t>(x) / 8] >> (7 - x % 8)) & 1)
            pen |= static_cast<std::uint8_t>(1u << p);
    }
    return pen;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);
    const fuzz::DecodeParameters parameters = fuzz::readDecodeParameters(input);
    const int width = parameters.width;
    const int height = parameters.height;
    const std::size_t rowBytes = rowBytesFor(static_cast<std::uint32_t>(width));
    const std::size_t planeSize = rowBytes * static_cast<std::size_t>(height);
    const std::size_t stride = chunkyStrideFor(static_cast<std::uint32_t>(width));
    const std::size_t pixelsPerRow = static_cast<std::size_t>(width + parameters.rowPadding);

    // Palette and planes from the bytes after the header; what the input
    // lacks stays zero.
    std::span<const std::uint8_t> rest = input.subspan(std::min(input.size(), fuzz::DECODE_HEADER_BYTES));
    std::vector<std::uint8_t> palette(parameters.paletteSize, 0);
    std::vector<std::uint8_t> planes(static_cast<std::size_t>(parameters.planeCount) * planeSize, 0);
    const std::size_t paletteBytes = std::min(rest.size(), palette.size());
    std::copy_n(rest.begin(), paletteBytes, palette.begin());
    rest = rest.subspan(paletteBytes);
    std::copy_n(rest.begin(), std::min(rest.size(), planes.size()), planes.begin());

    std::vector<std::uint8_t> chunky(stride * static_cast<std::size_t>(height));
    const PlaneArrangement arrangement = parameters.bitLine ? PlaneArrangement::BitLine : PlaneArrangement::BitPlanar;
    planarToChunky(chunky.data(), planes.data(),
                   planeGeometry(arrangement, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                 parameters.planeCount),
                   width, height, parameters.planeCount);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            fuzz::check(chunky[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)]
                            == referencePen(planes.data(), parameters, rowBytes, x, y),
                        "planarToChunky gives each pixel the pen its plane bits make");
        }
    }

    ColourTable table;
    loadPalette(table, palette.data(), palette.size(),
                parameters.rgb24 ? PaletteFormat::Rgb24 : PaletteFormat::Rgb12);
    std::vector<std::uint32_t> pixels(pixelsPerRow * static_cast<std::size_t>(height));
    const PenImage image { chunky.data(), stride, pixels.data(), pixelsPerRow, width, height };
    for (auto decode : { decodePalette, decodeHam6, decodeHam8 }) {
        std::fill(pixels.begin(), pixels.end(), UNTOUCHED);
        decode(table, image);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const bool inPicture = i % pixelsPerRow < static_cast<std::size_t>(width);
            fuzz::check(inPicture ? (pixels[i] >> 24) == 0 : pixels[i] == UNTOUCHED,
                        "a decoder writes 0x00RRGGBB pixels inside the picture and nothing beside it");
        }
    }
    return 0;
}
