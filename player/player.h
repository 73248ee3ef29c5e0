// The player thread and the state it shares with the GUI thread. One
// VideoAreaData belongs to the video area on the GUI thread; startPlayer,
// stopPlayer, sendPlayerCommand and leaseShownFrame are for that thread only.
// The player thread reads and writes only the fields marked for it below.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "anim/animation.h"
#include "platform/port.h"
#include "platform/task.h"

namespace zoetra {

constexpr std::int16_t PLAYCMD_RESTART = 1;
constexpr std::int16_t PLAYCMD_TOGGLEPAUSE = 2;

// What the player thread needs from its surroundings. The GUI implements the
// two wake-ups; tests also replace the devices.
class PlayerHost {
public:
    virtual ~PlayerHost() = default;

    // Player thread, right after every store to shownIndex: ask the GUI thread
    // to redraw from the published buffer. Must not block; several requests
    // before the GUI looks may count as one.
    virtual void requestRedraw() = 0;
    // Player thread: run MM_VideoArea_SetPlaying with state (1 playing, 0
    // paused) later on the GUI thread. Must not block.
    virtual void pushSetPlaying(int state) = 0;

    // The player's reply port, timer and audio output, opened on the player
    // thread at its start. Null means the service is not to be had.
    virtual std::unique_ptr<MsgPort> createReplyPort(Task& owner);
    virtual std::unique_ptr<Device> openTimer();
    virtual std::unique_ptr<Device> openAudio(std::uint32_t sampleRate);
};

struct VideoAreaData {
    // Set by the GUI thread while no player runs; the player only reads them.
    PlayerHost* host = nullptr;
    std::unique_ptr<Animation> animation;
    std::array<FrameBuffer*, 2> buffers {};
    std::unique_ptr<MsgPort> donePort; // of guiTask; made by the first start
    Task guiTask;                      // waited on by the GUI thread only

    // Shared. command: set by the GUI, taken (read and cleared at once) by the
    // player. shownIndex: stored by the player with release after the buffer
    // it names is complete; the GUI loads it with acquire. A buffer is written
    // only under its lock, which the GUI only ever tries to take.
    std::atomic<std::int16_t> command { 0 };
    std::atomic<std::int32_t> shownIndex { 0 };
    std::array<std::mutex, 2> bufferLocks;

    // Under processLock: the running player's task, or null. The player
    // clears it and posts doneMessage under the lock as its last act, so a
    // task seen here under the lock is alive.
    std::mutex processLock;
    Task* process = nullptr;
    Message doneMessage;

    // GUI thread only: the playing state last mirrored, and the player thread
    // to join after its done message.
    int playing = 0;
    std::thread thread;
    Task playerTask;
};

// The player thread's body: plays data.animation into data.buffers until
// told to stop. Ends by posting data.doneMessage to data.donePort.
void playerProcess(VideoAreaData& data);

// Starts a player on the open animation and its two buffers: makes donePort
// when there is none, clears command and starts the thread named "Zoetra".
// False when the port or the thread cannot be made (process stays null).
[[nodiscard]] bool startPlayer(VideoAreaData& data);

// Stops the player, if any, waits until it has ended and frees the
// animation with its buffers. Also takes the done message of a player that
// ended by itself. The playing state is the caller's to clear.
void stopPlayer(VideoAreaData& data);

// Hands the low 16 bits of command to the running player; dropped when
// none runs.
void sendPlayerCommand(VideoAreaData& data, std::uint32_t command);

// The published frame, locked against a refill for as long as the lease
// lives. Empty when there is no animation or the buffer is being refilled
// right now (then the previous picture may stay on screen): never waits.
class FrameLease {
public:
    FrameLease() = default;
    FrameLease(const FrameBuffer* buffer, std::unique_lock<std::mutex> lock) : buffer_(buffer), lock_(std::move(lock)) {}
    [[nodiscard]] const FrameBuffer* get() const { return buffer_; }
    explicit operator bool() const { return buffer_ != nullptr; }

private:
    const FrameBuffer* buffer_ = nullptr;
    std::unique_lock<std::mutex> lock_;
};

[[nodiscard]] FrameLease leaseShownFrame(VideoAreaData& data);

} // namespace zoetra
