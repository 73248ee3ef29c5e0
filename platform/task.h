// Signals of a thread that waits: a set of bits that any thread may set and
// only the owning thread waits for. A Task is owned by whoever made it and
// must outlive every thread that may signal it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zoetra {

// The break signals keep the values the rest of the program knows them by.
constexpr std::uint32_t SIGBREAKF_CTRL_C = 0x1000; // stop
constexpr std::uint32_t SIGBREAKF_CTRL_F = 0x8000; // a command or a frame waits

class Task {
public:
    Task() = default;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    // A free signal bit of this task (bits 16 to 31), or -1 when none is
    // left. Owner thread only.
    [[nodiscard]] int allocSignal();
    void freeSignal(int bit);

    // Sets the bits and wakes the owner if it waits for any of them. Any
    // thread; never blocks for longer than a short lock.
    void signal(std::uint32_t mask);

    // Blocks until any bit of mask is set, then clears and returns the set
    // bits of mask. Owner thread only.
    std::uint32_t wait(std::uint32_t mask);

    // Clears the given bits without waiting; returns which were set.
    std::uint32_t clearSignals(std::uint32_t mask);

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::uint32_t received_ = 0;
    std::uint32_t allocated_ = 0x0000FFFF; // the low half is reserved, the break signals among it
};

} // namespace zoetra
