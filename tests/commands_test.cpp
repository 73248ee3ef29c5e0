/*
 * Checks the player's commands in two parts: a table that puts one command to a player view and
 * compares the whole outcome, and a queue that carries commands from sending threads to the one
 * that takes them. For a row of the table, a view is built from state, current chunk, loop and
 * timeline, passed to carryOutCommand, and the state, start chunk, report, loop and gain that come
 * back are compared. The queue tests push numbered commands, take them back and read the number
 * waiting through a probe.
 */
#include "player/commands.h"
#include "tests/support/command_queue_probe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace zoetra {
namespace {

// Ten chunks of a second each but chunk 3, which lasts half a second.
ChunkTimeline tenChunks()
{
    // The starts come out as 0, 1, 2, 3, 3.5, 4.5 and so on up to 8.5 seconds, with a total of
    // 9.5. The short chunk lets a row tell a seek by time from one that takes a chunk for a
    // second.
    ChunkTimeline timeline;
    std::uint64_t at = 0;
    for (int k = 0; k < 10; ++k) {
        timeline.startMicros.push_back(at);
        at += k == 3 ? 500'000 : 1'000'000;
    }
    timeline.totalMicros = at;
    return timeline;
}

const char* stateName(PlayState state)
{
    switch (state) {
    case PlayState::PLAYING:
        return "playing";
    case PlayState::PAUSED:
        return "paused";
    case PlayState::ENDED:
        return "ended";
    }
    // Reached only by a value that is none of the three enumerators; without it such a value would
    // run off the end of the function, which is undefined.
    return "?";
}

TEST(PlayerCommandTable, EveryStateAndCommand)
{
    using enum PlayState;
    // The rows use three reports: 1 for a restart and for whatever turns paused or ended into
    // playing, 0 when playing turns into paused, and NONE for the rest. A seek after the end gives
    // NONE too, although the state changes to paused.
    constexpr int NONE = CommandOutcome::NO_REPORT;
    // An empty start means playback stays where it is. That differs from a start equal to the
    // current chunk: a seek to 4 at chunk 4 must give 4, not an empty value.
    const std::optional<std::size_t> GOES_ON;
    // Empty for no change of volume, which must stay apart from a gain of 0, the result of a
    // volume command of 0 or -1.
    const std::optional<std::int32_t> SAME_GAIN;
    struct Case {
        PlayState state;
        std::size_t current;
        bool loop;
        PlayerCommand command;
        // Filled in the order state, start chunk, report, loop, gain; the rows name no fields, so
        // a change of order in CommandOutcome has to be followed here.
        CommandOutcome outcome;
    };
    // A seek by is in milliseconds while the timeline is in microseconds. From chunk 3, at 3.0 s,
    // 499 reaches 3.499 s and stays in chunk 3, while 500 reaches 3.5 s, where chunk 4 starts.
    // From chunk 9 after the end, -5000 goes from 8.5 s to 3.5 s, so to chunk 4 as well.
    const Case cases[] = {
        // Restart: from the first chunk, whatever the state.
        { PLAYING, 4, true, { PLAYCMD_RESTART, 0 }, { PLAYING, 0, 1, true, SAME_GAIN } },
        { PAUSED, 4, false, { PLAYCMD_RESTART, 0 }, { PLAYING, 0, 1, false, SAME_GAIN } },
        { ENDED, 9, false, { PLAYCMD_RESTART, 0 }, { PLAYING, 0, 1, false, SAME_GAIN } },
        // Pause and continue; after the end, continue starts over.
        { PLAYING, 4, true, { PLAYCMD_TOGGLEPAUSE, 0 }, { PAUSED, GOES_ON, 0, true, SAME_GAIN } },
        { PAUSED, 4, true, { PLAYCMD_TOGGLEPAUSE, 0 }, { PLAYING, GOES_ON, 1, true, SAME_GAIN } },
        { ENDED, 9, false, { PLAYCMD_TOGGLEPAUSE, 0 }, { PLAYING, 0, 1, false, SAME_GAIN } },
        // Pause and play as such: each leaves the state it asks for alone.
        { PLAYING, 4, true, { PLAYCMD_PAUSE, 0 }, { PAUSED, GOES_ON, 0, true, SAME_GAIN } },
        { PAUSED, 4, true, { PLAYCMD_PAUSE, 0 }, { PAUSED, GOES_ON, NONE, true, SAME_GAIN } },
        { ENDED, 9, false, { PLAYCMD_PAUSE, 0 }, { ENDED, GOES_ON, NONE, false, SAME_GAIN } },
        { PLAYING, 4, true, { PLAYCMD_PLAY, 0 }, { PLAYING, GOES_ON, NONE, true, SAME_GAIN } },
        { PAUSED, 4, false, { PLAYCMD_PLAY, 0 }, { PLAYING, GOES_ON, 1, false, SAME_GAIN } },
        { ENDED, 9, false, { PLAYCMD_PLAY, 0 }, { PLAYING, 0, 1, false, SAME_GAIN } },
        // Seek: clamped to the chunks there are; after the end, paused.
        { PLAYING, 4, true, { PLAYCMD_SEEK, 7 }, { PLAYING, 7, NONE, true, SAME_GAIN } },
        { PAUSED, 4, true, { PLAYCMD_SEEK, 7 }, { PAUSED, 7, NONE, true, SAME_GAIN } },
        { ENDED, 9, false, { PLAYCMD_SEEK, 7 }, { PAUSED, 7, NONE, false, SAME_GAIN } },
        { PLAYING, 4, true, { PLAYCMD_SEEK, 4 }, { PLAYING, 4, NONE, true, SAME_GAIN } },
        { PLAYING, 4, true, { PLAYCMD_SEEK, 10 }, { PLAYING, 9, NONE, true, SAME_GAIN } },
        { PAUSED, 4, true, { PLAYCMD_SEEK, INT32_MAX }, { PAUSED, 9, NONE, true, SAME_GAIN } },
        { PLAYING, 4, true, { PLAYCMD_SEEK, -1 }, { PLAYING, 0, NONE, true, SAME_GAIN } },
        { PAUSED, 4, true, { PLAYCMD_SEEK, INT32_MIN }, { PAUSED, 0, NONE, true, SAME_GAIN } },
        // Seek by: from the start of the current chunk, by the timeline.
        { PLAYING, 2, true, { PLAYCMD_SEEKBY, 5000 }, { PLAYING, 7, NONE, true, SAME_GAIN } },
        { PAUSED, 2, true, { PLAYCMD_SEEKBY, 5000 }, { PAUSED, 7, NONE, true, SAME_GAIN } },
        { ENDED, 9, false, { PLAYCMD_SEEKBY, -5000 }, { PAUSED, 4, NONE, false, SAME_GAIN } },
        { PLAYING, 3, true, { PLAYCMD_SEEKBY, 499 }, { PLAYING, 3, NONE, true, SAME_GAIN } },
        { PLAYING, 3, true, { PLAYCMD_SEEKBY, 500 }, { PLAYING, 4, NONE, true, SAME_GAIN } },
        { PLAYING, 4, true, { PLAYCMD_SEEKBY, -1 }, { PLAYING, 3, NONE, true, SAME_GAIN } },
        { PLAYING, 4, true, { PLAYCMD_SEEKBY, 0 }, { PLAYING, 4, NONE, true, SAME_GAIN } },
        { PLAYING, 2, true, { PLAYCMD_SEEKBY, -5000 }, { PLAYING, 0, NONE, true, SAME_GAIN } },
        { PLAYING, 7, true, { PLAYCMD_SEEKBY, 60000 }, { PLAYING, 9, NONE, true, SAME_GAIN } },
        { PAUSED, 7, true, { PLAYCMD_SEEKBY, INT32_MAX }, { PAUSED, 9, NONE, true, SAME_GAIN } },
        { PAUSED, 7, true, { PLAYCMD_SEEKBY, INT32_MIN }, { PAUSED, 0, NONE, true, SAME_GAIN } },
        // Step: one chunk, paused, no wrap round at either end.
        { PLAYING, 4, true, { PLAYCMD_STEP, 1 }, { PAUSED, 5, 0, true, SAME_GAIN } },
        { PLAYING, 4, true, { PLAYCMD_STEP, -1 }, { PAUSED, 3, 0, true, SAME_GAIN } },
        { PAUSED, 4, true, { PLAYCMD_STEP, 1 }, { PAUSED, 5, NONE, true, SAME_GAIN } },
        { PAUSED, 4, true, { PLAYCMD_STEP, -1 }, { PAUSED, 3, NONE, true, SAME_GAIN } },
        { PAUSED, 9, true, { PLAYCMD_STEP, 1 }, { PAUSED, 9, NONE, true, SAME_GAIN } },
        { PAUSED, 0, true, { PLAYCMD_STEP, -1 }, { PAUSED, 0, NONE, true, SAME_GAIN } },
        { ENDED, 9, false, { PLAYCMD_STEP, -1 }, { PAUSED, 8, NONE, false, SAME_GAIN } },
        { ENDED, 9, false, { PLAYCMD_STEP, 1 }, { PAUSED, 9, NONE, false, SAME_GAIN } },
        // Loop and volume leave the state alone.
        { PLAYING, 4, true, { PLAYCMD_LOOP, 0 }, { PLAYING, GOES_ON, NONE, false, SAME_GAIN } },
        { PAUSED, 4, false, { PLAYCMD_LOOP, 1 }, { PAUSED, GOES_ON, NONE, true, SAME_GAIN } },
        { ENDED, 9, false, { PLAYCMD_LOOP, 1 }, { ENDED, GOES_ON, NONE, true, SAME_GAIN } },
        { PLAYING, 4, true, { PLAYCMD_VOLUME, 0x8000 }, { PLAYING, GOES_ON, NONE, true, 0x8000 } },
        { PAUSED, 4, true, { PLAYCMD_VOLUME, 0 }, { PAUSED, GOES_ON, NONE, true, 0 } },
        { ENDED, 9, false, { PLAYCMD_VOLUME, 0x10000 }, { ENDED, GOES_ON, NONE, false, 0x10000 } },
        { PLAYING, 4, true, { PLAYCMD_VOLUME, 0x10001 }, { PLAYING, GOES_ON, NONE, true, 0x10000 } },
        { PLAYING, 4, true, { PLAYCMD_VOLUME, -1 }, { PLAYING, GOES_ON, NONE, true, 0 } },
        // Unknown codes change nothing.
        { PLAYING, 4, true, { 0, 5 }, { PLAYING, GOES_ON, NONE, true, SAME_GAIN } },
        { PAUSED, 4, false, { 10, 5 }, { PAUSED, GOES_ON, NONE, false, SAME_GAIN } },
        { ENDED, 9, false, { -1, 5 }, { ENDED, GOES_ON, NONE, false, SAME_GAIN } },
        { PLAYING, 4, true, { 0x7FFF, 0 }, { PLAYING, GOES_ON, NONE, true, SAME_GAIN } },
    };
    const ChunkTimeline timeline = tenChunks();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << stateName(c.state) << " at chunk " << c.current
                                          << (c.loop ? ", loop" : "") << ": command " << c.command.code << " ("
                                          << c.command.argument << ")");
        const CommandOutcome outcome = carryOutCommand(PlayerView { c.state, c.current, c.loop, timeline }, c.command);
        // Both sides go through stateName since EXPECT_EQ compares two const char* by address;
        // equal states give back the same literal.
        EXPECT_EQ(stateName(outcome.state), stateName(c.outcome.state));
        EXPECT_EQ(outcome.startAt, c.outcome.startAt);
        EXPECT_EQ(outcome.report, c.outcome.report);
        EXPECT_EQ(outcome.loop, c.outcome.loop);
        EXPECT_EQ(outcome.gain, c.outcome.gain);
    }
}

TEST(CommandQueue, GivesEveryCommandBackInTheOrderSent)
{
    CommandQueue queue;
    PlayerCommand command;
    EXPECT_FALSE(queue.take(command));
    // Arguments travel with their codes, whole.
    const auto nth = [](std::int16_t i) { return PlayerCommand { i, (i % 2 ? -1 : 1) * (i << 20) }; };
    // Codes run from 0 to 99 and the arguments change sign: 3 travels with -3145728, which is -(3
    // << 20). That needs more than 16 bits, so an argument cut to the width of the code would not
    // compare equal.
    for (std::int16_t i = 0; i < 100; ++i)
        queue.push(nth(i));
    EXPECT_EQ(CommandQueueProbe::waiting(queue), 100u);
    for (std::int16_t i = 0; i < 100; ++i) {
        ASSERT_TRUE(queue.take(command));
        EXPECT_EQ(command, nth(i));
    }
    EXPECT_FALSE(queue.take(command));
    queue.push({ PLAYCMD_RESTART, 0 });
    queue.clear();
    EXPECT_FALSE(queue.take(command));
}

TEST(CommandQueue, SendersOnSeveralThreadsLoseNothing)
{
    // The codes are sender * 2000 + i, at most 7999, so they are distinct and fit an int16_t;
    // other numbers must keep the product at or below 32768.
    constexpr int SENDERS = 4, EACH = 2000;
    CommandQueue queue;
    std::vector<std::thread> senders;
    for (int sender = 0; sender < SENDERS; ++sender) {
        senders.emplace_back([&queue, sender] {
            for (int i = 0; i < EACH; ++i)
                queue.push({ static_cast<std::int16_t>(sender * EACH + i), sender });
        });
    }
    // Each sender's commands arrive in its own order, none missing.
    std::vector<int> next(SENDERS, 0);
    int taken = 0;
    while (taken < SENDERS * EACH) {
        PlayerCommand command;
        // An empty queue is not the end, since senders may still be pushing; the loop ends by the
        // count of 8000.
        if (!queue.take(command)) {
            std::this_thread::yield();
            continue;
        }
        // Code 4321 is from sender 2, its command 321. Only the order within a sender is checked,
        // as the pushes of different senders may interleave in any way.
        const int sender = command.code / EACH;
        ASSERT_EQ(command.argument, sender);
        ASSERT_EQ(command.code % EACH, next[static_cast<std::size_t>(sender)]) << "sender " << sender;
        ++next[static_cast<std::size_t>(sender)];
        ++taken;
    }
    // The lambdas hold the queue by reference, and a std::thread must be joined before it is
    // destroyed.
    for (std::thread& sender : senders)
        sender.join();
    EXPECT_FALSE(CommandQueueProbe::waiting(queue));
}

} // namespace
} // namespace zoetra
