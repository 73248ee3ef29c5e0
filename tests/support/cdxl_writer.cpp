/*
 * Turns chunk descriptions into file bytes. Builders such as paletteChunk and noiseChunk fill a
 * ChunkPlan, with encodePlanes turning pens into plane bytes, and withRates and withResolution
 * return a changed copy. serializeChunk then writes the header, palette, planes and audio in that
 * order, and serializeFile joins chunks while passing each one the size of the chunk before.
 * Numbers wider than a byte go out with the high byte first, through put16 and put32.
 */
#include "tests/support/cdxl_writer.h"

#include <fstream>
#include <random>

namespace zoetra::testing {

namespace {

void put16(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    put16(out, value >> 16);
    put16(out, value & 0xFFFF);
}

} // namespace

std::vector<std::uint8_t> encodePlanes(const std::vector<std::uint8_t>& pens, int width, int height, int planeCount,
                                       PlaneArrangement arrangement)
{
    // Rows are padded to whole 16-bit words: width 16 gives 2 bytes, width 17 gives 4.
    const std::size_t rowBytes = ((width + 15) >> 3) & ~1;
    std::vector<std::uint8_t> planes(rowBytes * height * planeCount, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t pen = pens.empty() ? 0 : pens[static_cast<std::size_t>(y) * width + x];
            // With 2 rows and 3 planes, row 1 of plane 0 is stored row 3 for BitLine, where the
            // planes of a row lie together, and stored row 1 otherwise.
            for (int p = 0; p < planeCount; ++p) {
                // The stored row that holds row y of plane p.
                const std::size_t row = arrangement == PlaneArrangement::BitLine ? y * planeCount + p : p * height + y;
                // Plane p takes bit p of the pen, the leftmost pixel in the highest bit: x = 10
                // sets 0x20 in byte 1 of the row. Pen bits from planeCount up are dropped.
                if ((pen >> p) & 1)
                    planes[row * rowBytes + (x >> 3)] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
            }
        }
    }
    return planes;
}

ChunkPlan paletteChunk(int width, int height, int planeCount, std::vector<std::uint16_t> palette,
                       const std::vector<std::uint8_t>& pens)
{
    ChunkPlan chunk;
    chunk.width = static_cast<std::uint16_t>(width);
    chunk.height = static_cast<std::uint16_t>(height);
    chunk.planeCount = static_cast<std::uint8_t>(planeCount);
    chunk.palette = std::move(palette);
    chunk.planes = encodePlanes(pens, width, height, planeCount);
    return chunk;
}

ChunkPlan noiseChunk(int width, int height, std::uint32_t seed)
{
    // The raw generator output is used, not a distribution, because the standard fixes its values:
    // a seed gives the same chunk with every standard library.
    std::mt19937 random(seed);
    std::vector<std::uint16_t> palette(256);
    for (std::uint16_t& word : palette)
        word = static_cast<std::uint16_t>(random() & 0x0FFF);
    std::vector<std::uint8_t> pens(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::uint8_t& pen : pens)
        pen = static_cast<std::uint8_t>(random());
    return paletteChunk(width, height, 8, std::move(palette), pens);
}

ChunkPlan withRates(ChunkPlan chunk, std::uint16_t sampleRate, std::uint8_t framesPerSecond)
{
    // 11025 is 0x2B11, so it is stored as 0x2B, 0x11.
    chunk.spare[0] = static_cast<std::uint8_t>(sampleRate >> 8);
    chunk.spare[1] = static_cast<std::uint8_t>(sampleRate);
    chunk.spare[2] = framesPerSecond;
    return chunk;
}

ChunkPlan withResolution(ChunkPlan chunk, std::uint8_t resolution)
{
    chunk.spare[3] = resolution;
    return chunk;
}

std::vector<std::uint8_t> serializeChunk(const ChunkPlan& chunk, std::uint32_t previousSize)
{
    const std::size_t paletteBytes = chunk.palette.size() * 2 + chunk.palette24.size() * 3;
    // The 32 is the header: 24 bytes of fields and the 8 spare bytes. A 4 by 2 picture in one
    // plane with two palette words and no audio or padding takes 32 + 4 + 4 = 40 bytes.
    const std::uint32_t natural = static_cast<std::uint32_t>(32 + paletteBytes + chunk.planes.size() + chunk.audio.size()
                                                             + chunk.padding[0] + chunk.padding[1] + chunk.padding[2]);
    std::vector<std::uint8_t> out;
    out.reserve(natural);
    out.push_back(chunk.type);
    out.push_back(chunk.info);
    // An override changes only what the header says; the contents below are still written in full.
    put32(out, chunk.chunkSize.value_or(natural));
    put32(out, chunk.previousChunkSize.value_or(previousSize));
    put32(out, chunk.frameNumber);
    put16(out, chunk.width);
    put16(out, chunk.height);
    out.push_back(0);
    out.push_back(chunk.headerPlaneCount.value_or(chunk.planeCount));
    put16(out, chunk.paletteSize.value_or(static_cast<std::uint16_t>(paletteBytes)));
    // The field keeps the low 16 bits, so audio of 65536 bytes would be announced as 0.
    put16(out, chunk.soundSize.value_or(static_cast<std::uint16_t>(chunk.audio.size())));
    out.insert(out.end(), chunk.spare.begin(), chunk.spare.end());
    for (std::uint16_t word : chunk.palette)
        put16(out, word);
    for (std::uint32_t colour : chunk.palette24) {
        out.push_back(static_cast<std::uint8_t>(colour >> 16));
        put16(out, colour & 0xFFFF);
    }
    out.insert(out.end(), chunk.padding[0], 0);
    out.insert(out.end(), chunk.planes.begin(), chunk.planes.end());
    out.insert(out.end(), chunk.padding[1], 0);
    for (std::int8_t sample : chunk.audio)
        out.push_back(static_cast<std::uint8_t>(sample));
    out.insert(out.end(), chunk.padding[2], 0);
    return out;
}

std::vector<std::uint8_t> serializeFile(const std::vector<ChunkPlan>& chunks)
{
    std::vector<std::uint8_t> out;
    std::uint32_t previous = 0;
    for (const ChunkPlan& chunk : chunks) {
        std::vector<std::uint8_t> bytes = serializeChunk(chunk, previous);
        // The real byte count is passed on, even when the chunk's own header claims another size.
        // The first chunk gets 0.
        previous = static_cast<std::uint32_t>(bytes.size());
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

bool writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

} // namespace zoetra::testing
