/*
 * Turns microseconds on a timeline into sample positions and GIF frames in integer arithmetic; a
 * GIF frame gets its delay only once the next kept chunk, or the end, is known.
 */
#include "convert/frame_timing.h"

#include <algorithm>

namespace zoetra {

std::uint64_t sampleAtMicros(std::uint64_t micros, std::uint32_t rate)
{
    constexpr std::uint64_t MICROS = 1'000'000;
    // Whole seconds are multiplied apart from the rest, whose product stays under 1e6 * 2^32 and
    // so fits 64 bits.
    return micros / MICROS * rate + (micros % MICROS * rate + MICROS / 2) / MICROS;
}

namespace {

// A time in hundredths of a second, rounded to the nearest.
std::uint64_t hundredths(std::uint64_t micros)
{
    return (micros + 5000) / 10000;
}

} // namespace

std::vector<GifFrame> gifFrames(const ChunkTimeline& timeline)
{
    std::vector<GifFrame> frames;
    if (timeline.chunkCount() == 0)
        return frames;
    const std::uint64_t end = hundredths(timeline.totalMicros);
    std::uint64_t frameStart = 0;
    frames.push_back(GifFrame { 0, 0 });
    for (std::size_t chunk = 1; chunk < timeline.chunkCount(); ++chunk) {
        const std::uint64_t start = hundredths(timeline.startMicros[chunk]);
        // With starts 0, 1, 5, 9 and end 10, chunks 1 and 3 are skipped and both delays are 5.
        if (start < frameStart + CONVERT_GIF_MIN_DELAY || end < start + CONVERT_GIF_MIN_DELAY)
            continue;
        frames.back().delay = static_cast<std::uint32_t>(start - frameStart);
        frames.push_back(GifFrame { chunk, 0 });
        frameStart = start;
    }
    frames.back().delay = static_cast<std::uint32_t>(
        std::max<std::uint64_t>(end - frameStart, CONVERT_GIF_MIN_DELAY));
    return frames;
}

} // namespace zoetra
