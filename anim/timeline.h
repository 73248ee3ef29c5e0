// When each chunk of an Animation plays, as the running time counts it. Built
// once per file on the GUI thread, after any rate override and before a
// player starts; from then on it never changes and any thread may read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "anim/animation.h"

namespace zoetra {

// startMicros[k] is when chunk k starts, ascending from 0; totalMicros is
// when the last one ends. A chunk with sound lasts its samples per channel at
// the sample rate, a silent one silentChunkMicros. Each start is reckoned
// from running totals of samples and silent chunks, so no rounding adds up
// over a long file.
struct ChunkTimeline {
    std::vector<std::uint64_t> startMicros;
    std::uint64_t totalMicros = 0;

    [[nodiscard]] std::size_t chunkCount() const { return startMicros.size(); }
    // The chunk playing at micros: the last one starting at or before it,
    // chunk 0 before the start and the last chunk past the end (0 when there
    // are no chunks).
    [[nodiscard]] std::size_t chunkAtTime(std::int64_t micros) const;
};

// The timeline of the Animation's indexed chunks into timeline. False, with
// timeline empty, when there is no memory for it.
[[nodiscard]] bool buildTimeline(const Animation& animation, ChunkTimeline& timeline);

} // namespace zoetra
