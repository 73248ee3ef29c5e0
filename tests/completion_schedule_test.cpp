/*
 * Checks the decision that tells the audio completion side what to do next: sleep, reply to a
 * finished request, take over from a lost output, or tick on the silent clock. nextCompletionStep
 * gets the time and the output's condition in a CompletionView and returns an action with its
 * time. No clock is read and no thread runs, so every case is exact to the nanosecond. Each case
 * starts from the same playing output and changes only the fields it is about.
 */
#include "platform/audio/completion_schedule.h"

#include <gtest/gtest.h>

#include "platform/wake_event.h"

namespace zoetra {
namespace {

// All times are in nanoseconds; this is one millisecond.
constexpr std::int64_t MS = 1'000'000;
constexpr std::int64_t BUFFER = 11 * MS;
constexpr std::int64_t NONE = WakeEvent::NO_DEADLINE;

// A playing output, last called back 2 ms ago, at 1000 ms; each case changes
// what it is about.
CompletionView playing()
{
    CompletionView view;
    view.nowNs = 1000 * MS;
    // The buffer length matters twice: four long buffers stretch the time an output may stay
    // silent, and one buffer is added to the last callback when the silent clock takes over.
    view.bufferNs = BUFFER;
    view.outstanding = true;
    view.lastCallbackNs = 998 * MS;
    return view;
}

TEST(CompletionSchedule, Table)
{
    using enum CompletionAction;
    struct Case {
        const char* name;
        CompletionView view;
        CompletionStep step;
    };
    // Each call changes a new view from playing(), so no case can affect another.
    const auto with = [](auto change) {
        CompletionView view = playing();
        change(view);
        return view;
    };
    // An output is lost only after more than the allowed silence, hence the extra nanosecond: with
    // 100 ms buffers and a last callback at 700 ms, the sleep ends at 1100 ms plus 1 ns. A reply
    // carries the present time, even for a buffer heard at 990 ms. A take-over starts at 998 + 11
    // = 1009 ms, or now if that has passed. A due tick keeps its own time, 995 ms, and isn't moved
    // to now.
    const Case cases[] = {
        { "nothing finished: sleep until the output would count as lost", playing(),
          { SLEEP, 998 * MS + AUDIO_OUTPUT_LOST_AFTER_NS + 1 } },
        { "nothing out: sleep until woken", with([](CompletionView& v) { v.outstanding = false; }), { SLEEP, NONE } },
        { "finished, heard later: sleep until then",
          with([](CompletionView& v) { v.finished = true, v.finishedHeardNs = 1010 * MS; }), { SLEEP, 1010 * MS } },
        { "finished and heard: reply",
          with([](CompletionView& v) { v.finished = true, v.finishedHeardNs = 1000 * MS; }), { REPLY, 1000 * MS } },
        { "aborted: reply before it is heard",
          with([](CompletionView& v) { v.finished = true, v.finishedHeardNs = 1500 * MS, v.finishedAborted = true; }),
          { REPLY, 1000 * MS } },
        { "paused: what was rendered before is still heard and replied to",
          with([](CompletionView& v) { v.paused = true, v.finished = true, v.finishedHeardNs = 990 * MS; }),
          { REPLY, 1000 * MS } },
        { "silent output for longer than allowed with requests out: take over now",
          with([](CompletionView& v) { v.lastCallbackNs = 1000 * MS - AUDIO_OUTPUT_LOST_AFTER_NS - 1; }),
          { TAKE_OVER, 1000 * MS } },
        { "silent just as long as allowed: not yet",
          with([](CompletionView& v) { v.lastCallbackNs = 1000 * MS - AUDIO_OUTPUT_LOST_AFTER_NS; }),
          { SLEEP, 1000 * MS + 1 } },
        { "silent with nothing out: nobody misses it",
          with([](CompletionView& v) { v.outstanding = false, v.lastCallbackNs = 0; }), { SLEEP, NONE } },
        { "a huge buffer waits four of them",
          with([](CompletionView& v) { v.bufferNs = 100 * MS, v.lastCallbackNs = 1000 * MS - 300 * MS; }),
          { SLEEP, 1100 * MS + 1 } },
        { "loss reported: the clock goes on after the last callback's buffer",
          with([](CompletionView& v) { v.lossReported = true; }), { TAKE_OVER, 998 * MS + BUFFER } },
        { "loss reported long after the last callback: from now",
          with([](CompletionView& v) { v.lossReported = true, v.lastCallbackNs = 500 * MS; }),
          { TAKE_OVER, 1000 * MS } },
        { "silent clock, tick due: tick",
          with([](CompletionView& v) { v.onSilentClock = true, v.nextTickNs = 995 * MS; }), { TICK, 995 * MS } },
        { "silent clock, tick ahead: sleep until it",
          with([](CompletionView& v) { v.onSilentClock = true, v.nextTickNs = 1004 * MS; }), { SLEEP, 1004 * MS } },
        { "silent clock, a reply due before the next tick",
          with([](CompletionView& v) {
              // Two things are pending here, a tick at 1004 ms and a buffer already heard at 999
              // ms; the reply mustn't wait for the tick.
              v.onSilentClock = true, v.nextTickNs = 1004 * MS, v.finished = true, v.finishedHeardNs = 999 * MS;
          }),
          { REPLY, 1000 * MS } },
        { "silent clock paused: no tick, sleep until woken",
          with([](CompletionView& v) { v.onSilentClock = true, v.nextTickNs = 900 * MS, v.paused = true; }),
          { SLEEP, NONE } },
        { "silent clock resumed: no tick before the resume, no catching up",
          with([](CompletionView& v) { v.onSilentClock = true, v.nextTickNs = 900 * MS, v.resumedNs = 1003 * MS; }),
          { SLEEP, 1003 * MS } },
        { "silent clock, once taken over, is never taken over again",
          with([](CompletionView& v) {
              // Without the silent clock, either the reported loss or the last callback at 0 would
              // lead to a take-over. Both are set to show that onSilentClock overrules them.
              v.onSilentClock = true, v.nextTickNs = 1004 * MS, v.lossReported = true, v.lastCallbackNs = 0;
          }),
          { SLEEP, 1004 * MS } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CompletionStep step = nextCompletionStep(c.view);
        // Compared as numbers, so that a failure prints readable values.
        EXPECT_EQ(static_cast<int>(step.action), static_cast<int>(c.step.action));
        EXPECT_EQ(step.atNs, c.step.atNs);
    }
}

} // namespace
} // namespace zoetra
