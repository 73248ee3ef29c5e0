// A ring of values from one producer thread to one consumer thread, without
// locks; its slots are allocated once, when it is sized. Either side may be
// handed to another thread as long as the handover itself orders the
// accesses.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>

namespace zoetra {

template <typename T>
class SpscRing {
public:
    // Room for at least capacity values (a power of two). False when there
    // is no memory. Before either side uses the ring.
    [[nodiscard]] bool reserve(std::size_t capacity)
    {
        std::size_t size = 1;
        while (size < capacity)
            size *= 2;
        slots_.reset(new (std::nothrow) T[size] {});
        mask_ = slots_ ? size - 1 : 0;
        return slots_ != nullptr;
    }

    // False when full. Producer only.
    bool push(const T& value)
    {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (!slots_ || tail - head_.load(std::memory_order_acquire) > mask_)
            return false;
        slots_[tail & mask_] = value;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // False when empty. Consumer only.
    bool pop(T& value)
    {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire))
            return false;
        value = slots_[head & mask_];
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

private:
    std::unique_ptr<T[]> slots_;
    std::size_t mask_ = 0;
    std::atomic<std::size_t> head_ { 0 };
    std::atomic<std::size_t> tail_ { 0 };
};

} // namespace zoetra
