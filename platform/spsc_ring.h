// A fixed ring of values from one producer thread to one consumer thread,
// without locks or allocation. Either side may be handed to another thread
// as long as the handover itself orders the accesses.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace zoetra {

template <typename T, std::size_t CAPACITY>
class SpscRing {
    static_assert((CAPACITY & (CAPACITY - 1)) == 0, "capacity must be a power of two");

public:
    // False when full. Producer only.
    bool push(const T& value)
    {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == CAPACITY)
            return false;
        slots_[tail % CAPACITY] = value;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // False when empty. Consumer only.
    bool pop(T& value)
    {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire))
            return false;
        value = slots_[head % CAPACITY];
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

private:
    std::array<T, CAPACITY> slots_ {};
    std::atomic<std::size_t> head_ { 0 };
    std::atomic<std::size_t> tail_ { 0 };
};

} // namespace zoetra
