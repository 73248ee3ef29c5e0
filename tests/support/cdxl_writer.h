// A small CDXL writer for test fixtures, the bundled demo and benchmarks:
// chunks are described field by field, so that damaged files are as easy to
// make as good ones. Plain functions over values; any thread may call them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decode/planar.h"

namespace zoetra::testing {

struct ChunkPlan {
    std::uint8_t type = 0;
    std::uint8_t info = 0; // colour encoding in bits 0-3, 0x10 stereo
    std::uint32_t frameNumber = 1;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t planeCount = 0;
    std::vector<std::uint16_t> palette;   // 12-bit words 0x0RGB
    std::vector<std::uint32_t> palette24; // 0x00RRGGBB, stored as three bytes after any words
    std::vector<std::uint8_t> planes;     // plane bytes as stored
    std::vector<std::int8_t> audio;       // stored bytes; stereo: left half (or block), then right
    std::array<std::uint8_t, 8> spare {}; // header bytes 24-31
    // Zero bytes after the palette, the planes and the audio; the header's
    // padding word (spare[4], spare[5]) is the test's to set.
    std::array<std::uint8_t, 3> padding {};

    // Header fields that normally follow from the contents; set them to make
    // a chunk that lies about itself.
    std::optional<std::uint32_t> chunkSize;
    std::optional<std::uint32_t> previousChunkSize;
    std::optional<std::uint16_t> paletteSize;
    std::optional<std::uint16_t> soundSize;
    std::optional<std::uint8_t> headerPlaneCount;
};

// Pen numbers (one byte a pixel, rows width apart) as bitplanes in the
// arrangement a chunk stores them.
std::vector<std::uint8_t> encodePlanes(const std::vector<std::uint8_t>& pens, int width, int height, int planeCount,
                                       PlaneArrangement arrangement = PlaneArrangement::BitPlanar);

// A palette chunk of the given pens (or all pen 0 when pens is empty).
ChunkPlan paletteChunk(int width, int height, int planeCount, std::vector<std::uint16_t> palette,
                       const std::vector<std::uint8_t>& pens = {});

// A chunk of 256 colours in 8 planes whose palette and pens are drawn, in
// that order, from a generator seeded with seed: a picture of noise, which
// no encoder makes small quickly.
ChunkPlan noiseChunk(int width, int height, std::uint32_t seed);

// The chunk with header bytes 24-26 set: the sample rate, big-endian, and
// the frames a second (0 for none given).
ChunkPlan withRates(ChunkPlan chunk, std::uint16_t sampleRate, std::uint8_t framesPerSecond);

// The chunk with header byte 27 set: in its low nibble the screen resolution
// the picture was made for.
ChunkPlan withResolution(ChunkPlan chunk, std::uint8_t resolution);

// The bytes of one chunk, header first. previousSize fills the header field
// unless the chunk sets it.
std::vector<std::uint8_t> serializeChunk(const ChunkPlan& chunk, std::uint32_t previousSize = 0);

// The bytes of a whole file: the chunks one after another.
std::vector<std::uint8_t> serializeFile(const std::vector<ChunkPlan>& chunks);

// Writes bytes to path, replacing it; false on failure.
bool writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

} // namespace zoetra::testing
