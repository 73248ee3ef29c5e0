// What the bundled demo animation shows and plays, before it is stored as
// CDXL chunks: palette pictures, full-colour pictures and the tune. Pure
// functions of the chunk number; any thread may call them, and the caller
// owns every vector they return.
#pragma once

#include <cstdint>
#include <vector>

namespace zoetra::demo {

constexpr int DEMO_WIDTH = 256;
constexpr int DEMO_HEIGHT = 160;
constexpr int DEMO_CHUNKS_PER_SECOND = 25;
// The first part is palette pictures, the second HAM8 pictures.
constexpr int DEMO_PALETTE_CHUNKS = 75;
constexpr int DEMO_HAM8_CHUNKS = 75;
constexpr int DEMO_CHUNK_COUNT = DEMO_PALETTE_CHUNKS + DEMO_HAM8_CHUNKS;

constexpr int DEMO_PALETTE_PLANES = 5;
constexpr int DEMO_PALETTE_COLOURS = 1 << DEMO_PALETTE_PLANES;

constexpr int DEMO_SAMPLE_RATE = 11025;
constexpr int DEMO_SAMPLES_PER_CHUNK = DEMO_SAMPLE_RATE / DEMO_CHUNKS_PER_SECOND;
constexpr int DEMO_TUNE_SAMPLES = DEMO_SAMPLES_PER_CHUNK * DEMO_CHUNK_COUNT;

constexpr bool isHam8Chunk(int chunk) { return chunk >= DEMO_PALETTE_CHUNKS; }

// A picture of the palette part: DEMO_PALETTE_COLOURS 12-bit words 0x0RGB and
// one pen a pixel, rows DEMO_WIDTH apart.
struct PalettePicture {
    std::vector<std::uint16_t> palette;
    std::vector<std::uint8_t> pens;
};

// The picture of a chunk of the palette part (chunk < DEMO_PALETTE_CHUNKS).
PalettePicture palettePicture(int chunk);

// The colours wanted for a chunk of the HAM8 part, 0x00RRGGBB, rows
// DEMO_WIDTH apart; HAM8 can only come close to them.
std::vector<std::uint32_t> wantedHam8Picture(int chunk);

// The whole tune, DEMO_TUNE_SAMPLES signed mono samples; chunk k plays
// DEMO_SAMPLES_PER_CHUNK of them from k * DEMO_SAMPLES_PER_CHUNK on.
std::vector<std::int8_t> tune();

} // namespace zoetra::demo
