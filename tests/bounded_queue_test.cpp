/*
 * Checks a blocking queue of fixed capacity by what its pushes, pops and close return and how many
 * items remain. An item is pushed by reference, so that a refused one can stay with the caller.
 * Where a test depends on the order of two threads, it waits for a size or lets a blocking call
 * settle it, and it joins a thread before reading that thread's results.
 */
#include "platform/bounded_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace zoetra {
namespace {

// Waits, without a clock, until another thread has filled the queue to size.
template <typename T>
void waitForSize(const BoundedQueue<T>& queue, std::size_t size)
{
    while (queue.size() < size)
        std::this_thread::yield();
}

TEST(BoundedQueue, HoldsNoMoreThanItsCapacityAndKeepsTheOrder)
{
    // A capacity of 0 acts as 1. With 3, the items 0, 1 and 2 and the waiting 99 must come out as
    // 0, 1, 2, 99.
    for (const std::size_t capacity : { std::size_t { 0 }, std::size_t { 1 }, std::size_t { 3 } }) {
        SCOPED_TRACE(capacity);
        const std::size_t held = capacity == 0 ? 1 : capacity;
        BoundedQueue<std::unique_ptr<int>> queue(capacity);
        EXPECT_EQ(queue.capacity(), held);
        for (std::size_t i = 0; i < held; ++i) {
            auto item = std::make_unique<int>(static_cast<int>(i));
            ASSERT_TRUE(queue.push(item));
            EXPECT_EQ(item, nullptr) << "taken over";
        }
        // One more waits for room, which the first pop makes.
        std::thread producer([&queue] {
            auto extra = std::make_unique<int>(99);
            EXPECT_TRUE(queue.push(extra));
        });
        std::optional<std::unique_ptr<int>> first = queue.pop();
        ASSERT_TRUE(first);
        EXPECT_EQ(**first, 0);
        // The pop left held - 1 items, so a size of held again means that 99 has gone in.
        waitForSize(queue, held);
        producer.join();
        EXPECT_EQ(queue.size(), held);
        for (std::size_t i = 1; i < held; ++i)
            EXPECT_EQ(**queue.pop(), static_cast<int>(i));
        EXPECT_EQ(**queue.pop(), 99);
        EXPECT_EQ(queue.size(), 0u);
    }
}

TEST(BoundedQueue, AClosedQueueRefusesPushesAndGivesUpWhatItHolds)
{
    BoundedQueue<int> queue(3);
    int item = 1;
    ASSERT_TRUE(queue.push(item));
    item = 2;
    ASSERT_TRUE(queue.push(item));
    queue.close();
    item = 3;
    EXPECT_FALSE(queue.push(item));
    EXPECT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue.pop(), 1);
    EXPECT_EQ(queue.pop(), 2);
    EXPECT_EQ(queue.pop(), std::nullopt);
    EXPECT_EQ(queue.pop(), std::nullopt);

    BoundedQueue<std::unique_ptr<int>> closed(1);
    closed.close();
    auto refused = std::make_unique<int>(7);
    EXPECT_FALSE(closed.push(refused));
    ASSERT_NE(refused, nullptr) << "a refused item stays with the caller";
    EXPECT_EQ(*refused, 7);
}

TEST(BoundedQueue, CloseWakesAProducerWaitingForRoomAndAConsumerWaitingForAnItem)
{
    BoundedQueue<int> full(2);
    // Starts as true, so that false afterwards can only come from the refused push.
    bool extraTaken = true;
    std::thread producer([&] {
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(full.push(i));
        int extra = 2;
        extraTaken = full.push(extra);
    });
    // A close before both items are in would make one of the first two pushes fail.
    waitForSize(full, 2);
    full.close();
    producer.join();
    EXPECT_FALSE(extraTaken) << "the third item found no room before the close";
    EXPECT_EQ(full.size(), 2u);

    BoundedQueue<int> empty(2);
    std::optional<int> popped = 0;
    std::thread consumer([&] { popped = empty.pop(); });
    // The consumer may or may not be waiting by now; pop must give nullopt either way.
    empty.close();
    consumer.join();
    EXPECT_EQ(popped, std::nullopt);
}

TEST(BoundedQueue, ConsumersTakeEveryItemOnceWhileTheProducerWaitsForRoom)
{
    constexpr int ITEMS = 20000;
    constexpr std::size_t CONSUMERS = 3;
    BoundedQueue<int> queue(2);
    // Sized before the threads start, because each keeps a reference to its own element, which
    // growth would move.
    std::vector<std::vector<int>> taken(CONSUMERS);
    std::vector<std::thread> consumers;
    for (std::size_t c = 0; c < CONSUMERS; ++c)
        consumers.emplace_back([&queue, &mine = taken[c]] {
            while (std::optional<int> item = queue.pop()) {
                EXPECT_LE(queue.size(), queue.capacity());
                mine.push_back(*item);
            }
        });
    for (int i = 0; i < ITEMS; ++i) {
        int item = i;
        ASSERT_TRUE(queue.push(item));
        EXPECT_LE(queue.size(), queue.capacity());
    }
    // Lets the consumers empty the queue and then leave their loops on nullopt; without it the
    // joins would not return.
    queue.close();
    for (std::thread& consumer : consumers)
        consumer.join();

    std::vector<int> seen(ITEMS, 0);
    for (const std::vector<int>& mine : taken) {
        // Each consumer takes items in the order they were pushed.
        for (std::size_t i = 1; i < mine.size(); ++i)
            EXPECT_LT(mine[i - 1], mine[i]);
        for (int item : mine)
            ++seen[static_cast<std::size_t>(item)];
    }
    // A lost item leaves 0 in its place and one taken twice leaves 2, so the count of ones falls
    // short in both cases.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), ITEMS);
}

} // namespace
} // namespace zoetra
