/*
 * Works out what a command makes of a snapshot of the player, and holds commands until the player
 * thread takes them. carryOutCommand only returns an outcome; Player::takeCommands applies it and
 * builds a fresh view for the next command, so a second step counts from the first one's target.
 * The queue's one mutex guards each access to the deque.
 */
#include "player/commands.h"

#include <algorithm>
#include <new>

namespace zoetra {

namespace {

std::size_t clampChunk(std::int64_t chunk, const ChunkTimeline& timeline)
{
    // Without chunks the upper bound is 0, not a wrapped count - 1, so std::clamp never gets
    // bounds out of order.
    const std::int64_t last = timeline.chunkCount() > 0 ? static_cast<std::int64_t>(timeline.chunkCount() - 1) : 0;
    return static_cast<std::size_t>(std::clamp<std::int64_t>(chunk, 0, last));
}

// A seek keeps playing or paused; after the end it shows the target paused.
CommandOutcome seekTo(const PlayerView& view, std::size_t target)
{
    const PlayState state = view.state == PlayState::PLAYING ? PlayState::PLAYING : PlayState::PAUSED;
    // No report is needed even from ENDED, as endPass has already reported 0.
    return { state, target, CommandOutcome::NO_REPORT, view.loop, std::nullopt };
}

} // namespace

CommandOutcome carryOutCommand(const PlayerView& view, const PlayerCommand& command)
{
    using enum PlayState;
    const CommandOutcome unchanged { view.state, std::nullopt, CommandOutcome::NO_REPORT, view.loop, std::nullopt };
    switch (command.code) {
    case PLAYCMD_RESTART:
        return { PLAYING, 0, 1, view.loop, std::nullopt };
    case PLAYCMD_TOGGLEPAUSE:
        switch (view.state) {
        case PLAYING:
            return { PAUSED, std::nullopt, 0, view.loop, std::nullopt };
        case PAUSED:
            return { PLAYING, std::nullopt, 1, view.loop, std::nullopt };
        // The ring has played out by now, so unlike PAUSED this needs a chunk to start from.
        case ENDED:
            return { PLAYING, 0, 1, view.loop, std::nullopt };
        }
        return unchanged;
    case PLAYCMD_PAUSE:
        if (view.state == PLAYING)
            return { PAUSED, std::nullopt, 0, view.loop, std::nullopt };
        return unchanged;
    case PLAYCMD_PLAY:
        switch (view.state) {
        case PLAYING:
            return unchanged;
        case PAUSED:
            return { PLAYING, std::nullopt, 1, view.loop, std::nullopt };
        case ENDED:
            return { PLAYING, 0, 1, view.loop, std::nullopt };
        }
        return unchanged;
    case PLAYCMD_SEEK:
        return seekTo(view, clampChunk(command.argument, view.timeline));
    case PLAYCMD_SEEKBY: {
        const std::uint64_t from = view.currentChunk < view.timeline.chunkCount()
            ? view.timeline.startMicros[view.currentChunk]
            : view.timeline.totalMicros;
        // Widened before multiplying: 3,000,000 ms becomes 3,000,000,000 microseconds, too much
        // for 32 bits. The sum is signed, as a jump back may go below 0.
        const std::int64_t to = static_cast<std::int64_t>(from) + std::int64_t { command.argument } * 1000;
        return seekTo(view, view.timeline.chunkAtTime(to));
    }
    case PLAYCMD_STEP: {
        // The sign alone counts: -5 gives 0 - 1 = -1, and 0 gives 0, which pauses on the current
        // chunk.
        const std::int64_t by = (command.argument > 0) - (command.argument < 0);
        const std::size_t target = clampChunk(static_cast<std::int64_t>(view.currentChunk) + by, view.timeline);
        return { PAUSED, target, view.state == PLAYING ? 0 : CommandOutcome::NO_REPORT, view.loop, std::nullopt };
    }
    case PLAYCMD_LOOP:
        return { view.state, std::nullopt, CommandOutcome::NO_REPORT, command.argument != 0, std::nullopt };
    case PLAYCMD_VOLUME:
        return { view.state, std::nullopt, CommandOutcome::NO_REPORT, view.loop,
                 std::clamp(command.argument, 0, DEVICE_FULL_GAIN) };
    default:
        return unchanged;
    }
}

void CommandQueue::push(const PlayerCommand& command)
{
    std::lock_guard lock(mutex_);
    try {
        commands_.push_back(command);
    } catch (const std::bad_alloc&) {
        // Only without memory: a command the user can give again.
    }
}

// One signal may stand for several commands, so the player calls this until it returns false.
bool CommandQueue::take(PlayerCommand& command)
{
    std::lock_guard lock(mutex_);
    if (commands_.empty())
        return false;
    command = commands_.front();
    commands_.pop_front();
    return true;
}

// startPlayer calls this before its thread exists, so commands left from an earlier run don't
// reach the new player.
void CommandQueue::clear()
{
    std::lock_guard lock(mutex_);
    commands_.clear();
}

} // namespace zoetra
