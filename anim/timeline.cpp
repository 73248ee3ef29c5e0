/*
 * Turns a list of chunks into start times in microseconds, and finds the chunk for a given time by
 * binary search over them.
 */
#include "anim/timeline.h"

#include <algorithm>
#include <new>

namespace zoetra {

namespace {

// samples * 1e6 / rate rounded down, without the product overflowing.
std::uint64_t samplesToMicros(std::uint64_t samples, std::uint32_t rate)
{
    if (rate == 0)
        return 0; // as getRunningTime counts it: sound at no rate takes no time
    // Whole seconds and the rest are scaled apart; the rest is below rate, so its product fits 64
    // bits. 66150 samples at 44100 give 1000000 + 500000.
    return samples / rate * 1'000'000 + samples % rate * 1'000'000 / rate;
}

} // namespace

std::size_t ChunkTimeline::chunkAtTime(std::int64_t micros) const
{
    if (startMicros.empty() || micros <= 0)
        return 0;
    // The first start is 0 and micros is positive here, so after is past begin and the subtraction
    // cannot wrap. Among equal starts the last chunk wins.
    const auto after = std::upper_bound(startMicros.begin(), startMicros.end(), static_cast<std::uint64_t>(micros));
    return static_cast<std::size_t>(after - startMicros.begin()) - 1;
}

bool buildTimeline(const Animation& animation, ChunkTimeline& timeline)
{
    timeline = ChunkTimeline {};
    try {
        timeline.startMicros.reserve(animation.chunks.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::uint64_t samples = 0, silentChunks = 0;
    const auto now = [&] {
        return samplesToMicros(samples, animation.sampleRate) + silentChunks * animation.silentChunkMicros;
    };
    for (const FrameIndexNode& node : animation.chunks) {
        // Taken before this chunk's own length is added, so the first start is 0.
        timeline.startMicros.push_back(now());
        samples += node.samplesPerChannel;
        silentChunks += node.samplesPerChannel == 0;
    }
    timeline.totalMicros = now();
    return true;
}

} // namespace zoetra
