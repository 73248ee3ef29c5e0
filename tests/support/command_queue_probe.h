// How many commands wait in a CommandQueue, for tests that need to know
// whether the player has taken what was sent. Any thread.
#pragma once

#include <cstddef>
#include <mutex>

#include "player/commands.h"

namespace zoetra {

struct CommandQueueProbe {
    [[nodiscard]] static std::size_t waiting(CommandQueue& queue)
    {
        const std::lock_guard lock(queue.mutex_);
        return queue.commands_.size();
    }
};

} // namespace zoetra
