// What the audio device's completion thread does next, as a pure function of
// what it knows at that moment: reply to a request that has been heard to its
// end, tick the silent clock that stands in for a lost output, take over from
// an output that went away, or sleep until the next of these is due. Any
// thread may call it; it keeps no state.
#pragma once

#include <cstdint>

namespace zoetra {

// How long the output may stay silent while requests wait before it counts
// as gone; at least four of its buffers.
constexpr std::int64_t AUDIO_OUTPUT_LOST_AFTER_NS = 250'000'000;

// Times are nanoseconds on the steady clock.
struct CompletionView {
    std::int64_t nowNs = 0;
    std::int64_t bufferNs = 0; // one buffer of the output
    // The oldest request whose last sample has been rendered, if any.
    bool finished = false;
    std::int64_t finishedHeardNs = 0; // when its last sample is heard
    bool finishedAborted = false;
    bool outstanding = false; // a request was sent and not yet replied to
    bool paused = false;
    // The output: when its callback last ran, and whether it was reported lost.
    std::int64_t lastCallbackNs = 0;
    bool lossReported = false;
    // The silent clock, once it has taken over.
    bool onSilentClock = false;
    std::int64_t nextTickNs = 0;
    std::int64_t resumedNs = 0; // the last resume: no tick comes before it
};

enum class CompletionAction {
    REPLY,     // reply to the finished request now
    TICK,      // render one buffer on the silent clock, starting at atNs
    TAKE_OVER, // the output is gone: the silent clock ticks first at atNs
    SLEEP,     // nothing is due before atNs (NO_DEADLINE: before a wake-up)
};

struct CompletionStep {
    CompletionAction action;
    std::int64_t atNs;
};

[[nodiscard]] CompletionStep nextCompletionStep(const CompletionView& view);

} // namespace zoetra
