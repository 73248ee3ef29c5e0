// When the converter's frames and samples fall: the sample count that a time
// on the timeline starts at, and the frames and delays of an animated GIF,
// whose delays are whole hundredths of a second. Pure functions over values;
// any thread may call them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "anim/timeline.h"

namespace zoetra {

// Browsers show a GIF delay shorter than this (in hundredths of a second)
// as a tenth of a second.
constexpr std::uint32_t CONVERT_GIF_MIN_DELAY = 2;

// The sample at which micros falls at rate: micros * rate / 1e6, rounded to
// the nearest, without the product overflowing.
[[nodiscard]] std::uint64_t sampleAtMicros(std::uint64_t micros, std::uint32_t rate);

// One frame of a GIF: the chunk whose picture it shows and how long, in
// hundredths of a second.
struct GifFrame {
    std::size_t chunk = 0;
    std::uint32_t delay = 0;
};

// The GIF frames of a timeline: each starts at its chunk's start rounded to
// a hundredth, so that the remainders carry and the total does not drift; a
// chunk that would start less than CONVERT_GIF_MIN_DELAY after the frame
// before, or end the GIF sooner than that, is left out, its time going to the
// frame before. Every delay is at least CONVERT_GIF_MIN_DELAY; the first
// frame is always chunk 0.
[[nodiscard]] std::vector<GifFrame> gifFrames(const ChunkTimeline& timeline);

} // namespace zoetra
