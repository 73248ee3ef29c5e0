/*
 * Wakes one waiting thread through a futex on a single word that is 1 while a wake is pending and
 * 0 otherwise. wake sets it and waitUntil takes it, sleeping only if it was 0.
 */
#include "platform/wake_event.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace zoetra {

namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t), "a futex is one 32-bit word");

std::uint32_t* futexWord(std::atomic<std::uint32_t>& word)
{
    return reinterpret_cast<std::uint32_t*>(&word);
}

} // namespace

void WakeEvent::wake()
{
    // Only the change from 0 to 1 makes the system call; further wakes before the next wait merge
    // into that one.
    if (pending_.exchange(1, std::memory_order_release) == 0)
        syscall(SYS_futex, futexWord(pending_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void WakeEvent::waitUntil(std::int64_t deadlineNs)
{
    if (pending_.exchange(0, std::memory_order_acquire) != 0)
        return;
    // FUTEX_WAIT_BITSET takes an absolute time on CLOCK_MONOTONIC, the
    // steady clock's; it returns at once if a wake came in between.
    timespec until {};
    // Left null for NO_DEADLINE, which makes the futex wait without a time limit.
    timespec* deadline = nullptr;
    if (deadlineNs != NO_DEADLINE) {
        until.tv_sec = static_cast<time_t>(deadlineNs / 1'000'000'000);
        until.tv_nsec = static_cast<long>(deadlineNs % 1'000'000'000);
        deadline = &until;
    }
    syscall(SYS_futex, futexWord(pending_), FUTEX_WAIT_BITSET_PRIVATE, 0, deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
    // Takes the wake that ended the sleep, or the next wait would return at once for it.
    pending_.exchange(0, std::memory_order_acquire);
}

} // namespace zoetra
