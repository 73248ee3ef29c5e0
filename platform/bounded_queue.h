// A first-in first-out queue between threads that holds at most a fixed
// number of items, so that a producer faster than its consumers waits
// instead of piling up memory. Any thread may call any method; the queue
// owns the items it holds until they are popped.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace zoetra {

template <typename T>
class BoundedQueue {
public:
    // capacity 0 is taken as 1.
    explicit BoundedQueue(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    // Potentially blocks: waits for room, then appends item. False, with item
    // left as it was, once the queue is closed.
    [[nodiscard]] bool push(T& item)
    {
        std::unique_lock lock(mutex_);
        notFull_.wait(lock, [this] { return closed_ || items_.size() < capacity_; });
        return appendLocked(item);
    }

    // Potentially blocks: waits for an item and takes the oldest. None once
    // the queue is closed and empty.
    [[nodiscard]] std::optional<T> pop()
    {
        std::unique_lock lock(mutex_);
        notEmpty_.wait(lock, [this] { return closed_ || !items_.empty(); });
        if (items_.empty())
            return std::nullopt;
        std::optional<T> item(std::move(items_.front()));
        items_.pop_front();
        lock.unlock();
        notFull_.notify_one();
        return item;
    }

    // Non-blocking: refuses every push from now on and wakes every waiter.
    // The items held can still be popped.
    void close()
    {
        {
            const std::lock_guard lock(mutex_);
            closed_ = true;
        }
        notFull_.notify_all();
        notEmpty_.notify_all();
    }

    // Non-blocking: how many items it holds, never more than capacity().
    [[nodiscard]] std::size_t size() const
    {
        const std::lock_guard lock(mutex_);
        return items_.size();
    }

    [[nodiscard]] std::size_t capacity() const { return capacity_; }

private:
    bool appendLocked(T& item)
    {
        if (closed_)
            return false;
        items_.push_back(std::move(item));
        notEmpty_.notify_one();
        return true;
    }

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable notFull_;
    std::condition_variable notEmpty_;
    std::deque<T> items_;
    bool closed_ = false;
};

} // namespace zoetra
