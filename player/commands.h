// The player's commands: the table that says what each does, and the queue
// that carries them from the GUI thread to the player thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace zoetra {

constexpr std::int16_t PLAYCMD_RESTART = 1;
constexpr std::int16_t PLAYCMD_TOGGLEPAUSE = 2;

// The commands' table, a pure function: from a state and a command to the
// next state, whether playing starts over at the first chunk, and the state
// to report (1 playing, 0 paused, or NO_REPORT). Unknown commands change
// nothing.
enum class PlayState { PLAYING, PAUSED };

struct CommandOutcome {
    static constexpr int NO_REPORT = -1;

    PlayState state;
    bool restart;
    int report;

    friend bool operator==(const CommandOutcome&, const CommandOutcome&) = default;
};

[[nodiscard]] CommandOutcome carryOutCommand(PlayState state, std::int16_t command);

// Commands on their way to the player, in the order sent: none is lost,
// replaced or reordered.
class CommandQueue {
public:
    CommandQueue() = default;
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    // Any thread; potentially blocks for a short lock. Dropped only when
    // there is no memory for it.
    void push(std::int16_t command);
    // The oldest command, removed; false when none waits. Any thread;
    // potentially blocks for a short lock, never allocates.
    bool take(std::int16_t& command);
    void clear();
    [[nodiscard]] std::size_t waiting();

private:
    std::mutex mutex_;
    std::deque<std::int16_t> commands_;
};

} // namespace zoetra
