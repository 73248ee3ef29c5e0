#include "player/commands.h"

#include <new>

namespace zoetra {

CommandOutcome carryOutCommand(PlayState state, std::int16_t command)
{
    switch (command) {
    case PLAYCMD_RESTART:
        return { PlayState::PLAYING, true, 1 };
    case PLAYCMD_TOGGLEPAUSE:
        return state == PlayState::PLAYING ? CommandOutcome { PlayState::PAUSED, false, 0 }
                                           : CommandOutcome { PlayState::PLAYING, false, 1 };
    default:
        return { state, false, CommandOutcome::NO_REPORT };
    }
}

void CommandQueue::push(std::int16_t command)
{
    std::lock_guard lock(mutex_);
    try {
        commands_.push_back(command);
    } catch (const std::bad_alloc&) {
        // Only without memory: a command the user can give again.
    }
}

bool CommandQueue::take(std::int16_t& command)
{
    std::lock_guard lock(mutex_);
    if (commands_.empty())
        return false;
    command = commands_.front();
    commands_.pop_front();
    return true;
}

void CommandQueue::clear()
{
    std::lock_guard lock(mutex_);
    commands_.clear();
}

std::size_t CommandQueue::waiting()
{
    std::lock_guard lock(mutex_);
    return commands_.size();
}

} // namespace zoetra
