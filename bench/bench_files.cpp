/*
 * Builds pseudo-random CDXL files and streams them to disk one chunk at a time. Both writers seed
 * their own generator with a fixed number and pass a chunk-making callback to a shared write loop,
 * which serialises each chunk together with the size of the one before it. The callbacks draw from
 * the generator in a fixed order, so adding, dropping or moving a draw changes the content that
 * follows.
 */
#include "bench/bench_files.h"

#include <fstream>
#include <functional>

#include "anim/animation.h"
#include "decode/planar.h"
#include "tests/support/cdxl_writer.h"

namespace zoetra::bench {

namespace {

using testing::ChunkPlan;

std::size_t planeBytes(int width, int height, int planeCount)
{
    return std::size_t { rowBytesFor(static_cast<std::uint32_t>(width)) } * static_cast<std::size_t>(height)
        * static_cast<std::size_t>(planeCount);
}

std::vector<std::uint16_t> randomPalette(std::mt19937& generator, std::size_t entries)
{
    std::vector<std::uint16_t> palette(entries);
    // The mask keeps the top four bits zero, as a 12-bit 0x0RGB colour word needs.
    for (std::uint16_t& word : palette)
        word = static_cast<std::uint16_t>(generator() & 0x0FFF);
    return palette;
}

std::vector<std::int8_t> randomAudio(std::mt19937& generator, std::size_t count)
{
    const std::vector<std::uint8_t> bytes = randomBytes(generator, count);
    // The iterator range converts byte by byte, so 0xFF becomes the sample -1.
    return { bytes.begin(), bytes.end() };
}

// Chunk by chunk, so that a file of hundreds of megabytes never sits in
// memory whole.
bool writeChunks(const std::string& path, std::size_t count, const std::function<ChunkPlan(std::size_t)>& makeChunk)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    // The first chunk has no predecessor, hence a previous size of 0.
    std::uint32_t previousSize = 0;
    for (std::size_t index = 0; index < count && file; ++index) {
        const std::vector<std::uint8_t> bytes = testing::serializeChunk(makeChunk(index), previousSize);
        previousSize = static_cast<std::uint32_t>(bytes.size());
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Closing flushes what is still buffered, so the result must be read after it. A failed open
    // also ends here as false, with no chunk made.
    file.close();
    return !file.fail();
}

} // namespace

std::vector<std::uint8_t> randomBytes(std::mt19937& generator, std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    // One draw yields four bytes, lowest first. A count of 441 takes 111 draws, and the last
    // supplies a single byte.
    for (std::size_t i = 0; i < count; i += 4) {
        std::uint32_t value = generator();
        for (std::size_t k = i; k < count && k < i + 4; ++k, value >>= 8)
            bytes[k] = static_cast<std::uint8_t>(value);
    }
    return bytes;
}

bool writeDecodeBenchFile(const std::string& path, const DecodeBenchKind& kind)
{
    std::mt19937 generator(2000);
    return writeChunks(path, BENCH_DECODE_CHUNKS, [&](std::size_t index) {
        ChunkPlan chunk;
        chunk.info = static_cast<std::uint8_t>(kind.encoding);
        chunk.frameNumber = static_cast<std::uint32_t>(index + 1);
        chunk.width = static_cast<std::uint16_t>(kind.width);
        chunk.height = static_cast<std::uint16_t>(kind.height);
        chunk.planeCount = static_cast<std::uint8_t>(kind.planeCount);
        chunk.palette = randomPalette(generator, kind.paletteEntries);
        chunk.planes = randomBytes(generator, planeBytes(kind.width, kind.height, kind.planeCount));
        chunk.audio = randomAudio(generator, BENCH_DECODE_SOUND_BYTES);
        return chunk;
    });
}

bool writeOpenBenchFile(const std::string& path)
{
    constexpr int width = 64;
    constexpr int height = 32;
    std::mt19937 generator(100000);
    return writeChunks(path, BENCH_OPEN_CHUNKS, [&](std::size_t index) {
        // Plane counts cycle through 1 to 4. Index 7, for example, gets 4 planes, 16 palette
        // entries and 160 bytes of stereo sound.
        const int planeCount = 1 + static_cast<int>(index % 4);
        ChunkPlan chunk;
        chunk.frameNumber = static_cast<std::uint32_t>(index + 1);
        // Every fifth chunk is silent; the others alternate mono and stereo.
        const bool silent = index % 5 == 0;
        chunk.info = !silent && index % 2 == 1 ? INFOF_STEREO : 0;
        chunk.width = width;
        chunk.height = height;
        chunk.planeCount = static_cast<std::uint8_t>(planeCount);
        chunk.palette = randomPalette(generator, 1u << planeCount);
        chunk.planes = randomBytes(generator, planeBytes(width, height, planeCount));
        chunk.audio = randomAudio(generator, silent ? 0 : 160);
        return chunk;
    });
}

} // namespace zoetra::bench
