// Pseudo-random picture content and the CDXL files that the benchmarks and
// the FFmpeg comparison read. Plain functions; any thread may call them. The
// caller owns the bytes handed back and the files written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "decode/colour.h"

namespace zoetra::bench {

// The pictures that decoding is timed on, one chunk by decode_bench and a
// whole file of them by the FFmpeg comparison. The palettes have the sizes
// FFmpeg needs to decode HAM at all (16 and 64 entries). Each HAM kind has a
// palette kind of its size, to be compared with.
struct DecodeBenchKind {
    const char* name;
    int width;
    int height;
    int planeCount;
    unsigned encoding;
    std::size_t paletteEntries;
};

constexpr DecodeBenchKind DECODE_BENCH_KINDS[] = {
    { "palette8", 320, 256, 8, ENC_PALETTE, 256 },
    { "ham6", 320, 256, 6, ENC_HAM, 16 },
    { "ham8", 640, 480, 8, ENC_HAM, 64 },
    { "palette8-640", 640, 480, 8, ENC_PALETTE, 256 },
};

// A whole-file decoding file has this many chunks of one kind, each with 441
// bytes of mono audio (25 chunks a second).
constexpr std::size_t BENCH_DECODE_CHUNKS = 2000;
constexpr std::size_t BENCH_DECODE_SOUND_BYTES = 441;

// The opening file: many small chunks, 64 x 32 pixels with 1 to 4 planes,
// mostly with audio, so that the header walk dominates.
constexpr std::size_t BENCH_OPEN_CHUNKS = 1000000;

// count bytes from the generator: reproducible for a given seed, and varied
// enough that neither caches nor branch predictors find a pattern.
std::vector<std::uint8_t> randomBytes(std::mt19937& generator, std::size_t count);

// Write the files described above, every chunk's palette, planes and audio
// different; false when the file cannot be written completely.
bool writeDecodeBenchFile(const std::string& path, const DecodeBenchKind& kind);
bool writeOpenBenchFile(const std::string& path);

} // namespace zoetra::bench
