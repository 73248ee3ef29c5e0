// Pseudo-random picture content and the CDXL files that the benchmarks and
// the FFmpeg comparison read. Plain functions; any thread may call them. The
// caller owns the bytes handed back and the files written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zoetra::bench {

// The whole-file decoding file: 320 x 256 pixels, 8 planes, a 256-entry
// palette and 441 bytes of mono audio a chunk (25 chunks a second).
constexpr std::size_t BENCH_DECODE_CHUNKS = 2000;
constexpr int BENCH_DECODE_WIDTH = 320;
constexpr int BENCH_DECODE_HEIGHT = 256;
constexpr int BENCH_DECODE_PLANES = 8;
constexpr std::size_t BENCH_DECODE_SOUND_BYTES = 441;

// The opening file: many small chunks, 64 x 32 pixels with 1 to 4 planes,
// mostly with audio, so that the header walk dominates.
constexpr std::size_t BENCH_OPEN_CHUNKS = 100000;

// count bytes from the generator: reproducible for a given seed, and varied
// enough that neither caches nor branch predictors find a pattern.
std::vector<std::uint8_t> randomBytes(std::mt19937& generator, std::size_t count);

// Write the files described above, every chunk's palette, planes and audio
// different; false when the file cannot be written completely.
bool writeDecodeBenchFile(const std::string& path);
bool writeOpenBenchFile(const std::string& path);

} // namespace zoetra::bench
