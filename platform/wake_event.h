// A wake-up for one waiting thread, with a deadline on the steady clock.
// wake() never blocks and takes no lock, so an audio callback may call it;
// only the one thread that owns the event waits on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

namespace zoetra {

class WakeEvent {
public:
    static constexpr std::int64_t NO_DEADLINE = std::numeric_limits<std::int64_t>::max();

    WakeEvent() = default;
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    // Any thread; non-blocking. A wake that comes while nobody waits is kept
    // for the next wait, so none is lost.
    void wake();

    // Owner thread; potentially blocks. Returns once woken (taking the wake)
    // or at deadlineNs on the steady clock, whichever comes first; it may
    // also return early, so the caller looks again at what it waits for.
    void waitUntil(std::int64_t deadlineNs);

private:
    std::atomic<std::uint32_t> pending_ { 0 };
};

} // namespace zoetra
