// A player host for tests that play through a real output and stop after so
// many frames: it counts the redraws that the player asks for. The player
// thread calls the overrides; the test's thread waits. Header only: whoever
// includes it links the player.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "player/player.h"

namespace zoetra::testing {

class CountingHost : public PlayerHost {
public:
    void requestRedraw() override
    {
        std::lock_guard lock(mutex_);
        ++redraws_;
        changed_.notify_all();
    }
    void pushSetPlaying(int) override {}

    [[nodiscard]] int redraws()
    {
        std::lock_guard lock(mutex_);
        return redraws_;
    }
    // False when fewer than count redraws came within timeout.
    [[nodiscard]] bool waitForRedraws(int count, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return redraws_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int redraws_ = 0;
};

} // namespace zoetra::testing
