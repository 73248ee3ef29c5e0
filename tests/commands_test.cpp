#include "player/commands.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace zoetra {
namespace {

TEST(PlayerCommandTable, EveryStateAndCommand)
{
    using enum PlayState;
    constexpr int NONE = CommandOutcome::NO_REPORT;
    struct Case {
        PlayState state;
        std::int16_t command;
        CommandOutcome outcome;
    };
    const Case cases[] = {
        { PLAYING, PLAYCMD_RESTART, { PLAYING, true, 1 } },
        { PAUSED, PLAYCMD_RESTART, { PLAYING, true, 1 } },
        { PLAYING, PLAYCMD_TOGGLEPAUSE, { PAUSED, false, 0 } },
        { PAUSED, PLAYCMD_TOGGLEPAUSE, { PLAYING, false, 1 } },
        { PLAYING, 0, { PLAYING, false, NONE } },
        { PAUSED, 0, { PAUSED, false, NONE } },
        { PLAYING, 3, { PLAYING, false, NONE } },
        { PAUSED, 3, { PAUSED, false, NONE } },
        { PLAYING, -1, { PLAYING, false, NONE } },
        { PAUSED, -1, { PAUSED, false, NONE } },
        { PLAYING, 0x7FFF, { PLAYING, false, NONE } },
        { PAUSED, 0x7FFF, { PAUSED, false, NONE } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.state == PLAYING ? "playing" : "paused") << ", command " << c.command);
        const CommandOutcome outcome = carryOutCommand(c.state, c.command);
        EXPECT_EQ(outcome.state, c.outcome.state);
        EXPECT_EQ(outcome.restart, c.outcome.restart);
        EXPECT_EQ(outcome.report, c.outcome.report);
    }
}

TEST(CommandQueue, GivesEveryCommandBackInTheOrderSent)
{
    CommandQueue queue;
    std::int16_t command = 0;
    EXPECT_FALSE(queue.take(command));
    for (std::int16_t i = 0; i < 100; ++i)
        queue.push(i);
    EXPECT_EQ(queue.waiting(), 100u);
    for (std::int16_t i = 0; i < 100; ++i) {
        ASSERT_TRUE(queue.take(command));
        EXPECT_EQ(command, i);
    }
    EXPECT_FALSE(queue.take(command));
    queue.push(1);
    queue.clear();
    EXPECT_FALSE(queue.take(command));
}

TEST(CommandQueue, SendersOnSeveralThreadsLoseNothing)
{
    constexpr int SENDERS = 4, EACH = 2000;
    CommandQueue queue;
    std::vector<std::thread> senders;
    for (int sender = 0; sender < SENDERS; ++sender) {
        senders.emplace_back([&queue, sender] {
            for (int i = 0; i < EACH; ++i)
                queue.push(static_cast<std::int16_t>(sender * EACH + i));
        });
    }
    // Each sender's commands arrive in its own order, none missing.
    std::vector<int> next(SENDERS, 0);
    int taken = 0;
    while (taken < SENDERS * EACH) {
        std::int16_t command = 0;
        if (!queue.take(command)) {
            std::this_thread::yield();
            continue;
        }
        const int sender = command / EACH;
        ASSERT_EQ(command % EACH, next[static_cast<std::size_t>(sender)]) << "sender " << sender;
        ++next[static_cast<std::size_t>(sender)];
        ++taken;
    }
    for (std::thread& sender : senders)
        sender.join();
    EXPECT_FALSE(queue.waiting());
}

} // namespace
} // namespace zoetra
