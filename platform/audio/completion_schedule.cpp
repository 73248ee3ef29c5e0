#include "platform/audio/completion_schedule.h"

#include <algorithm>

#include "platform/wake_event.h"

namespace zoetra {

CompletionStep nextCompletionStep(const CompletionView& view)
{
    // Paused, the silent clock stops as the output would; after the resume
    // it goes on from there rather than catch up.
    const bool ticking = view.onSilentClock && !view.paused;
    const std::int64_t tickNs = std::max(view.nextTickNs, view.resumedNs);
    if (ticking && view.nowNs >= tickNs)
        return { CompletionAction::TICK, tickNs };
    if (view.finished && (view.finishedAborted || view.nowNs >= view.finishedHeardNs))
        return { CompletionAction::REPLY, view.nowNs };
    const std::int64_t lostAfterNs = std::max(AUDIO_OUTPUT_LOST_AFTER_NS, 4 * view.bufferNs);
    const std::int64_t lostAtNs = view.lastCallbackNs + lostAfterNs;
    if (!view.onSilentClock) {
        // A reported loss goes on from where the last callback's audio ends;
        // one found by its silence, from now.
        if (view.lossReported)
            return { CompletionAction::TAKE_OVER, std::max(view.nowNs, view.lastCallbackNs + view.bufferNs) };
        if (view.outstanding && view.nowNs > lostAtNs)
            return { CompletionAction::TAKE_OVER, view.nowNs };
    }
    std::int64_t wakeNs = WakeEvent::NO_DEADLINE;
    if (view.finished)
        wakeNs = std::min(wakeNs, view.finishedHeardNs);
    if (ticking)
        wakeNs = std::min(wakeNs, tickNs);
    if (!view.onSilentClock && view.outstanding)
        wakeNs = std::min(wakeNs, lostAtNs + 1);
    return { CompletionAction::SLEEP, wakeNs };
}

} // namespace zoetra
