#include "player/frame_ring.h"

#include <algorithm>

namespace zoetra {

namespace {

std::uint64_t chunkMicros(const Animation& animation, const FrameIndexNode& chunk)
{
    if (chunk.samplesPerChannel == 0 || animation.sampleRate == 0)
        return animation.silentChunkMicros;
    return std::uint64_t { chunk.samplesPerChannel } * 1'000'000 / animation.sampleRate;
}

} // namespace

std::size_t frameRingSize(const Animation& animation)
{
    const std::uint64_t bufferBytes = std::uint64_t(animation.width) * std::uint64_t(animation.height) * 4
        + std::uint64_t(std::max(animation.maxSoundSize, 0));
    const std::uint64_t byMemory = bufferBytes ? PLAYER_MAX_RING_BYTES / bufferBytes : PLAYER_MAX_BUFFERS;
    const std::size_t most = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(byMemory, PLAYER_MIN_BUFFERS, PLAYER_MAX_BUFFERS));
    const std::size_t count = animation.chunks.size();
    if (count == 0)
        return PLAYER_MIN_BUFFERS;

    // The longest run of chunks, from any start and on round the loop, that
    // it takes to fill the time ahead: the window [start, end) slides once
    // over the file.
    const std::size_t aheadMost = most - 1;
    std::size_t ahead = PLAYER_MIN_BUFFERS - 1;
    std::uint64_t windowMicros = 0;
    std::size_t end = 0;
    for (std::size_t start = 0; start < count && ahead < aheadMost; ++start) {
        while (windowMicros < PLAYER_AHEAD_MICROS && end - start < aheadMost) {
            windowMicros += chunkMicros(animation, animation.chunks[end % count]);
            ++end;
        }
        ahead = std::max(ahead, end - start);
        windowMicros -= chunkMicros(animation, animation.chunks[start]);
    }
    return ahead + 1;
}

} // namespace zoetra
