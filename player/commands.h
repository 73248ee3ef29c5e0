// The player's commands: the table that says what each does, and the queue
// that carries them from the GUI thread to the player thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "anim/timeline.h"
#include "platform/port.h"

namespace zoetra {

// Command codes and what their argument means.
constexpr std::int16_t PLAYCMD_RESTART = 1;     // none
constexpr std::int16_t PLAYCMD_TOGGLEPAUSE = 2; // none
constexpr std::int16_t PLAYCMD_SEEK = 3;        // the chunk to go to, from 0
constexpr std::int16_t PLAYCMD_SEEKBY = 4;      // milliseconds from the start of the current chunk, signed
constexpr std::int16_t PLAYCMD_STEP = 5;        // +1 or -1 chunks (by its sign), then paused
constexpr std::int16_t PLAYCMD_LOOP = 6;        // 1: a pass starts over at its end; 0: it stops there
constexpr std::int16_t PLAYCMD_VOLUME = 7;      // gain, 0 (silent) to DEVICE_FULL_GAIN
constexpr std::int16_t PLAYCMD_PAUSE = 8;       // none; pauses only what plays
constexpr std::int16_t PLAYCMD_PLAY = 9;        // none; continues where paused, starts over after the end

struct PlayerCommand {
    std::int16_t code = 0;
    std::int32_t argument = 0;

    friend bool operator==(const PlayerCommand&, const PlayerCommand&) = default;
};

// ENDED: a pass without loop has played its last chunk, which stays on screen.
enum class PlayState { PLAYING, PAUSED, ENDED };

// What the table needs to know of the player. currentChunk is the chunk on
// screen, or the target of a seek or step that is not shown yet.
struct PlayerView {
    PlayState state = PlayState::PLAYING;
    std::size_t currentChunk = 0;
    bool loop = true;
    const ChunkTimeline& timeline; // the chunk count, and the times a relative seek goes by
};

// What a command makes the player do.
struct CommandOutcome {
    static constexpr int NO_REPORT = -1;

    PlayState state;
    // Where output starts over (PLAYING), or what to show (PAUSED); none
    // goes on with what the player has.
    std::optional<std::size_t> startAt;
    int report; // 1 playing, 0 paused, or NO_REPORT
    bool loop;
    std::optional<std::int32_t> gain; // when changed

    friend bool operator==(const CommandOutcome&, const CommandOutcome&) = default;
};

// The commands' table, a pure function. Targets are clamped to the chunks
// there are; unknown codes change nothing.
[[nodiscard]] CommandOutcome carryOutCommand(const PlayerView& view, const PlayerCommand& command);

// Commands on their way to the player, in the order sent: none is lost,
// replaced or reordered.
class CommandQueue {
public:
    CommandQueue() = default;
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    // Any thread; potentially blocks for a short lock. Dropped only when
    // there is no memory for it.
    void push(const PlayerCommand& command);
    // The oldest command, removed; false when none waits. Any thread;
    // potentially blocks for a short lock, never allocates.
    bool take(PlayerCommand& command);
    void clear();

private:
    // The tests look at how many commands wait.
    friend struct CommandQueueProbe;

    std::mutex mutex_;
    std::deque<PlayerCommand> commands_;
};

} // namespace zoetra
