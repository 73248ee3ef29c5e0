/*
 * Keeps a task's signals as bits of one word under a mutex. Bits stay set until wait or
 * clearSignals takes them out, so a signal sent before the wait still ends it, while the same bit
 * sent twice before then counts once.
 */
#include "platform/task.h"

namespace zoetra {

int Task::allocSignal()
{
    std::lock_guard lock(mutex_);
    for (int bit = 16; bit < 32; ++bit) {
        const std::uint32_t mask = std::uint32_t { 1 } << bit;
        if (!(allocated_ & mask)) {
            allocated_ |= mask;
            // A signal left over from the bit's former user must not wake the new one.
            received_ &= ~mask;
            return bit;
        }
    }
    return -1;
}

void Task::freeSignal(int bit)
{
    // Turns away the -1 of a failed allocSignal and the reserved low bits.
    if (bit < 16 || bit > 31)
        return;
    std::lock_guard lock(mutex_);
    allocated_ &= ~(std::uint32_t { 1 } << bit);
}

void Task::signal(std::uint32_t mask)
{
    {
        std::lock_guard lock(mutex_);
        received_ |= mask;
    }
    wake_.notify_all();
}

std::uint32_t Task::wait(std::uint32_t mask)
{
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return (received_ & mask) != 0; });
    const std::uint32_t got = received_ & mask;
    received_ &= ~got;
    return got;
}

std::uint32_t Task::clearSignals(std::uint32_t mask)
{
    std::lock_guard lock(mutex_);
    const std::uint32_t got = received_ & mask;
    received_ &= ~got;
    return got;
}

} // namespace zoetra
