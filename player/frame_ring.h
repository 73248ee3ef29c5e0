// How many frame buffers a player keeps for an animation. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "anim/animation.h"

namespace zoetra {

// How much playing time the player keeps decoded and queued behind the frame
// on screen, so that a player thread kept waiting for the CPU does not leave
// the sound to run dry; and the bounds of the ring of frame buffers that
// holds it.
constexpr std::uint64_t PLAYER_AHEAD_MICROS = 200'000;
constexpr std::size_t PLAYER_MIN_BUFFERS = 2;
constexpr std::size_t PLAYER_MAX_BUFFERS = 64;
constexpr std::uint64_t PLAYER_MAX_RING_BYTES = 64u << 20;

// How many frame buffers playing the animation takes: enough that the chunks
// behind any one chunk last PLAYER_AHEAD_MICROS (a chunk lasts its sound, or
// silentChunkMicros without), within PLAYER_MAX_BUFFERS and
// PLAYER_MAX_RING_BYTES, and never fewer than PLAYER_MIN_BUFFERS.
[[nodiscard]] std::size_t frameRingSize(const Animation& animation);

} // namespace zoetra
