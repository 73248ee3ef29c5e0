// libFuzzer target: the bitplane converter and the colour decoders (palette,
// extra-half-brite palette, HAM6 and HAM8 by every path this CPU has) on
// arbitrary plane data, sizes and palettes within their contracts. Every
// buffer has exactly the size the contract names, so that the sanitizer sees
// any access past it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "decode/colour.h"
#include "decode/ham_paths.h"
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

// One 8-bit gun at half brightness: a 12-bit gun g stands as g * 17.
std::uint32_t halfGun(std::uint32_t gun, PaletteFormat format)
{
    return format == PaletteFormat::Rgb24 ? gun >> 1 : ((gun >> 4) >> 1) * 17;
}

// The colour of each pixel of a row by the plain rules, pixel after pixel:
// what the decoders' tables and four-pixel writes must agree with.
std::uint32_t referenceColour(ColourDecoder decoder, const ColourTable& table, unsigned pen, std::uint32_t held)
{
    if (decoder == ColourDecoder::Palette)
        return table[pen];
    const unsigned dataBits = decoder == ColourDecoder::Ham8 ? 6 : 4;
    const unsigned control = (pen >> dataBits) & 3;
    const unsigned data = pen & ((1u << dataBits) - 1);
    if (control == 0)
        return table[data];
    const unsigned shift = control == 1 ? 0 : control == 2 ? 16 : 8;
    const std::uint32_t old = (held >> shift) & 0xFF;
    const std::uint32_t value = dataBits == 4 ? data * 17 : (data << 2) | (old & 3);
    return (held & ~(0xFFu << shift)) | value << shift;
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

    const PaletteFormat format = parameters.rgb24 ? PaletteFormat::Rgb24 : PaletteFormat::Rgb12;
    ColourTable table;
    loadPalette(table, palette.data(), palette.size(), format);
    ColourTable halfBrite = table;
    addHalfBrite(halfBrite, format);
    for (std::size_t i = 0; i < table.size(); ++i) {
        std::uint32_t expected = table[i];
        if (i >= HALFBRITE_BASE_COLOURS && i < 2 * HALFBRITE_BASE_COLOURS) {
            const std::uint32_t base = table[i - HALFBRITE_BASE_COLOURS];
            expected = halfGun((base >> 16) & 0xFF, format) << 16 | halfGun((base >> 8) & 0xFF, format) << 8
                | halfGun(base & 0xFF, format);
        }
        fuzz::check(halfBrite[i] == expected, "extra-half-brite halves pens 0-31 into 32-63 and keeps the rest");
    }

    struct Decoding {
        ColourDecoder decoder;
        const ColourTable* table;
    };
    const Decoding decodings[] = {
        { ColourDecoder::Palette, &table },
        { ColourDecoder::Palette, &halfBrite },
        { ColourDecoder::Ham6, &table },
        { ColourDecoder::Ham8, &table },
    };
    HamTable ham;
    std::vector<std::uint32_t> pixels(pixelsPerRow * static_cast<std::size_t>(height));
    const PenImage image { chunky.data(), stride, pixels.data(), pixelsPerRow, width, height };
    for (const Decoding& decoding : decodings) {
        const bool isHam = decoding.decoder != ColourDecoder::Palette;
        // A HAM picture is decoded by every path this CPU has, the chosen one
        // as the frame reader calls it.
        for (const HamPathName& path : HAM_PATHS) {
            if (!hamPathAvailable(path.path) || (!isHam && path.path != chosenHamPath()))
                continue;
            std::fill(pixels.begin(), pixels.end(), UNTOUCHED);
            if (path.path == chosenHamPath()) {
                decodeColours(decoding.decoder, *decoding.table, image, ham);
            } else {
                loadHamTable(ham, *decoding.table, decoding.decoder);
                decodeHamBy(path.path, ham, image);
            }
            for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
                std::uint32_t held = (*decoding.table)[0];
                for (std::size_t x = 0; x < pixelsPerRow; ++x) {
                    const std::uint32_t pixel = pixels[y * pixelsPerRow + x];
                    if (x >= static_cast<std::size_t>(width)) {
                        fuzz::check(pixel == UNTOUCHED, "a decoder writes nothing beside the picture");
                        continue;
                    }
                    held = referenceColour(decoding.decoder, *decoding.table, chunky[y * stride + x], held);
                    fuzz::check(pixel == held && (pixel >> 24) == 0,
                                "a decoder writes the 0x00RRGGBB colour that the rules give each pixel");
                }
            }
        }
    }
    return 0;
}
