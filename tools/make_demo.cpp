// zoetra-make-demo OUTPUT: writes the bundled demo animation, palette pictures
// and then HAM8 pictures with a tune, the same bytes on every run.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "decode/colour.h"
#include "tests/support/cdxl_writer.h"
#include "tools/demo_scene.h"

namespace zoetra::demo {

namespace {

constexpr int HAM8_PLANES = 8;
constexpr int HAM8_BASE_COLOURS = 64;

// HAM8 pen controls: take a base colour, or set the upper six bits of one
// component.
constexpr std::uint8_t HAM8_SET_BASE = 0x00;
constexpr std::uint8_t HAM8_MODIFY_BLUE = 0x40;
constexpr std::uint8_t HAM8_MODIFY_RED = 0x80;
constexpr std::uint8_t HAM8_MODIFY_GREEN = 0xC0;

// A 4 x 4 x 4 cube of 12-bit colours; entry 0, where every row starts, is
// black.
std::vector<std::uint16_t> ham8BasePalette()
{
    std::vector<std::uint16_t> palette(HAM8_BASE_COLOURS);
    for (int i = 0; i < HAM8_BASE_COLOURS; ++i) {
        const int red = (i >> 4) & 3;
        const int green = (i >> 2) & 3;
        const int blue = i & 3;
        palette[i] = static_cast<std::uint16_t>((red * 5) << 8 | (green * 5) << 4 | blue * 5);
    }
    return palette;
}

struct Rgb {
    int red;
    int green;
    int blue;
};

Rgb unpack(std::uint32_t pixel)
{
    return { static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
             static_cast<int>(pixel & 0xFF) };
}

int squaredError(const Rgb& a, const Rgb& b)
{
    const int red = a.red - b.red;
    const int green = a.green - b.green;
    const int blue = a.blue - b.blue;
    return red * red + green * green + blue * blue;
}

// The component value nearest to wanted whose lower two bits are those of
// held, as a HAM8 modify leaves it; data receives the six bits to store.
int nearestModified(int wanted, int held, std::uint8_t& data)
{
    const int low = held & 3;
    data = static_cast<std::uint8_t>(std::clamp((wanted - low + 2) / 4, 0, 63));
    return data << 2 | low;
}

// Greedy HAM8 encoding, left to right: each pixel takes whichever of a base
// colour and the three component modifies comes closest to the wanted colour,
// given the colour held so far, which is tracked exactly as decoding will
// compute it.
std::vector<std::uint8_t> encodeHam8(const std::vector<std::uint32_t>& wanted,
                                     const std::vector<std::uint16_t>& palette)
{
    std::vector<Rgb> base(palette.size());
    std::transform(palette.begin(), palette.end(), base.begin(),
                   [](std::uint16_t word) { return unpack(expandColour(word)); });

    std::vector<std::uint8_t> pens(wanted.size());
    for (int y = 0; y < DEMO_HEIGHT; ++y) {
        Rgb held = base[0];
        for (int x = 0; x < DEMO_WIDTH; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * DEMO_WIDTH + x;
            const Rgb want = unpack(wanted[at]);
            std::uint8_t bestPen = HAM8_SET_BASE;
            Rgb best = base[0];
            int bestError = squaredError(best, want);
            const auto consider = [&](std::uint8_t pen, const Rgb& colour) {
                const int error = squaredError(colour, want);
                if (error < bestError) {
                    bestPen = pen;
                    best = colour;
                    bestError = error;
                }
            };
            for (std::size_t i = 1; i < base.size(); ++i)
                consider(static_cast<std::uint8_t>(HAM8_SET_BASE | i), base[i]);
            std::uint8_t data;
            Rgb colour = held;
            colour.red = nearestModified(want.red, held.red, data);
            consider(HAM8_MODIFY_RED | data, colour);
            colour = held;
            colour.green = nearestModified(want.green, held.green, data);
            consider(HAM8_MODIFY_GREEN | data, colour);
            colour = held;
            colour.blue = nearestModified(want.blue, held.blue, data);
            consider(HAM8_MODIFY_BLUE | data, colour);
            pens[at] = bestPen;
            held = best;
        }
    }
    return pens;
}

std::vector<testing::ChunkPlan> demoChunks()
{
    const std::vector<std::int8_t> samples = tune();
    const std::vector<std::uint16_t> hamPalette = ham8BasePalette();
    std::vector<testing::ChunkPlan> chunks;
    chunks.reserve(DEMO_CHUNK_COUNT);
    for (int k = 0; k < DEMO_CHUNK_COUNT; ++k) {
        testing::ChunkPlan chunk;
        if (isHam8Chunk(k)) {
            chunk.info = ENC_HAM;
            chunk.width = DEMO_WIDTH;
            chunk.height = DEMO_HEIGHT;
            chunk.planeCount = HAM8_PLANES;
            chunk.palette = hamPalette;
            chunk.planes = testing::encodePlanes(encodeHam8(wantedHam8Picture(k), hamPalette), DEMO_WIDTH,
                                                 DEMO_HEIGHT, HAM8_PLANES);
        } else {
            PalettePicture picture = palettePicture(k);
            chunk = testing::paletteChunk(DEMO_WIDTH, DEMO_HEIGHT, DEMO_PALETTE_PLANES, std::move(picture.palette),
                                          picture.pens);
        }
        // Type 1, the standard chunk, as files of the time were written:
        // other players take type 0 to mean a 24-bit palette.
        chunk.type = 1;
        chunk.frameNumber = static_cast<std::uint32_t>(k + 1);
        const auto slice = samples.begin() + static_cast<std::ptrdiff_t>(k) * DEMO_SAMPLES_PER_CHUNK;
        chunk.audio.assign(slice, slice + DEMO_SAMPLES_PER_CHUNK);
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

} // namespace

} // namespace zoetra::demo

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: zoetra-make-demo OUTPUT\n", stderr);
        return 2;
    }
    const std::vector<std::uint8_t> bytes = zoetra::testing::serializeFile(zoetra::demo::demoChunks());
    errno = 0;
    if (!zoetra::testing::writeBytes(argv[1], bytes)) {
        const char* reason = errno != 0 ? std::strerror(errno) : "cannot write the file";
        std::fprintf(stderr, "zoetra-make-demo: %s: %s\n", argv[1], reason);
        return 1;
    }
    return 0;
}
