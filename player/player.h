// The player thread and the state it shares with the thread of its host, the
// window's GUI thread. One VideoAreaData belongs to the host; attachAnimation,
// startPlayer, stopPlayer, sendPlayerCommand and leaseShownFrame are for that
// thread only. The player thread touches only the members marked for it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "anim/animation.h"
#include "anim/frame_reader.h"
#include "anim/timeline.h"
#include "platform/port.h"
#include "platform/task.h"
#include "player/commands.h"
#include "player/frame_ring.h"

namespace zoetra {

// What the player thread needs from its surroundings. The GUI implements the
// wake-ups; tests also replace the devices and the reads.
class PlayerHost {
public:
    virtual ~PlayerHost() = default;

    // Player thread, right after every store to shownIndex: ask the GUI thread
    // to redraw from the published buffer. Must not block; several requests
    // before the GUI looks may count as one.
    virtual void requestRedraw() = 0;
    // Player thread: report the playing state (1 playing, 0 paused) to the
    // host, which takes it up later on its own thread. Must not block.
    virtual void pushSetPlaying(int state) = 0;
    // Player thread, once a pass without loop has played its last chunk
    // (after the report of 0). Must not block.
    virtual void endOfPass() {}
    // Player thread, once at its start for a file with sound, after the first
    // report of 1: whether the audio output opened. Without one the file
    // plays silently, each chunk timed by the timer. Must not block.
    virtual void reportSoundOutput([[maybe_unused]] bool opened) {}

    // The player's reply port, timer and audio output (for up to maxRequests
    // requests out at once), opened on the player thread at its start. Null
    // means the service is not to be had.
    virtual std::unique_ptr<MsgPort> createReplyPort(Task& owner);
    virtual std::unique_ptr<Device> openTimer();
    virtual std::unique_ptr<Device> openAudio(std::uint32_t sampleRate, std::size_t maxRequests);

    // Player thread: reads chunk number index into buffer, which nobody else
    // writes meanwhile.
    virtual ReadResult readChunk(Animation& animation, std::size_t index, FrameBuffer& buffer);
};

// The playback state of one video area. Members are grouped by who may touch
// them, and how.
class VideoAreaData {
public:
    VideoAreaData() = default;
    VideoAreaData(const VideoAreaData&) = delete;
    VideoAreaData& operator=(const VideoAreaData&) = delete;

    // Set by the GUI thread while no player runs; the player only reads them.
    PlayerHost* host = nullptr;
    std::unique_ptr<Animation> animation;
    std::vector<FrameBuffer*> buffers; // the frame ring, owned by animation
    // The animation's chunk times; any thread reads it while a player runs.
    ChunkTimeline timeline;
    // How a player starts: whether a pass starts over at its end, and the
    // sound's gain (0 to DEVICE_FULL_GAIN). Later changes go by command.
    bool loop = true;
    std::int32_t gain = DEVICE_FULL_GAIN;

    // Written by the player, read by the GUI thread. shownIndex is stored
    // with release once the buffer it names is complete and loaded with
    // acquire; shownChunk, the number of the chunk in it, is stored just
    // before. The player refills buffers[i] only under bufferLocks[i], which
    // the GUI only ever tries to take.
    std::atomic<std::int32_t> shownIndex { 0 };
    std::atomic<std::int32_t> shownChunk { 0 };
    std::array<std::mutex, PLAYER_MAX_BUFFERS> bufferLocks;

    // From the GUI thread to the player, each command followed by Ctrl-F.
    CommandQueue commands;

    // Under runningTaskLock: the running player's task, or null. The player
    // clears it and posts doneMessage under the lock as its last act, so a
    // task seen here under the lock is alive.
    std::mutex runningTaskLock;
    Task* runningTask = nullptr;
    Message doneMessage;

    // Signals. Any thread signals playerTask (through runningTask, under its
    // lock); only the player thread waits on it. guiTask is waited on by the
    // GUI thread only, through donePort, which the first start makes.
    Task playerTask;
    Task guiTask;
    std::unique_ptr<MsgPort> donePort;

    // GUI thread only: the playing state last mirrored, and the player thread
    // to join after its done message.
    int playing = 0;
    std::thread thread;
};

// Gives data the animation with its ring of frameRingSize() buffers and its
// timeline. GUI thread, while no player runs. False when there is no memory
// for them: the animation is freed and data has none.
[[nodiscard]] bool attachAnimation(VideoAreaData& data, std::unique_ptr<Animation> animation);

// The player thread's body: plays data.animation through data.buffers until
// told to stop. Ends by posting data.doneMessage to data.donePort.
void playerProcess(VideoAreaData& data);

// Starts a player on the attached animation: makes donePort when there is
// none, drops any waiting command and starts the thread named "Zoetra".
// False without an attached animation or when the port or the thread cannot
// be made (runningTask stays null).
[[nodiscard]] bool startPlayer(VideoAreaData& data);

// Stops the player, if any, waits until it has ended and frees the
// animation with its buffers and timeline. Also takes the done message of a
// player that ended by itself. The playing state is the caller's to clear.
void stopPlayer(VideoAreaData& data);

// Queues the command for the running player; dropped when none runs.
void sendPlayerCommand(VideoAreaData& data, const PlayerCommand& command);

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
