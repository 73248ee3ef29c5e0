#include "platform/wake_event.h"

#include <gtest/gtest.h>

#include <thread>

namespace zoetra {
namespace {

// A lost wake-up would leave a wait without deadline hanging until the
// test's own timeout ends it.
TEST(WakeEvent, AWakeIsNeverLost)
{
    WakeEvent event;
    event.wake();
    event.wake();
    event.waitUntil(WakeEvent::NO_DEADLINE); // kept from before the wait
    event.waitUntil(0);                      // a deadline long past returns

    for (int round = 0; round < 200; ++round) {
        std::thread waker([&] { event.wake(); });
        event.waitUntil(WakeEvent::NO_DEADLINE);
        waker.join();
    }
}

} // namespace
} // namespace zoetra
