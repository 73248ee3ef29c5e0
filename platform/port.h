// Message ports and I/O requests between threads. A port belongs to the task
// that waits on it; any thread may put messages to it. Messages and requests
// are owned by whoever made them; a port only links them while they wait.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/task.h"

namespace zoetra {

class MsgPort;

// Node types of a message: a request marked NT_REPLYMSG counts as completed,
// which lets a teardown abort and wait on a request that was never sent.
constexpr std::uint8_t NT_MESSAGE = 5;
constexpr std::uint8_t NT_REPLYMSG = 7;

struct Message {
    std::atomic<std::uint8_t> type { NT_MESSAGE };
    MsgPort* replyPort = nullptr;
    Message* next = nullptr; // link while queued at a port

    Message() = default;
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
};

class MsgPort {
public:
    // A port of owner with a signal bit of its own, or null when the owner has
    // no free bit or there is no memory. Owner thread only.
    [[nodiscard]] static std::unique_ptr<MsgPort> create(Task& owner);
    ~MsgPort();
    MsgPort(const MsgPort&) = delete;
    MsgPort& operator=(const MsgPort&) = delete;

    [[nodiscard]] std::uint32_t signalMask() const { return std::uint32_t { 1 } << bit_; }
    [[nodiscard]] Task& owner() const { return owner_; }

    // Queues the message and signals the owner. Any thread; never allocates.
    void putMsg(Message* message);
    // Marks the message as replied and queues it, in one step.
    void putReply(Message* message);
    // Removes the message and returns true if it has been replied to.
    bool takeIfReplied(Message* message);
    // The oldest queued message, removed, or null. Any thread.
    Message* getMsg();
    // Waits until a message is queued and returns the oldest without removing
    // it. Owner thread only.
    Message* waitPort();
    // Removes the message if it is queued here.
    void remove(Message* message);

private:
    MsgPort(Task& owner, int bit) : owner_(owner), bit_(bit) {}
    void enqueue(Message* message, bool reply);
    void unlink(Message* message);

    Task& owner_;
    const int bit_;
    std::mutex mutex_;
    Message* head_ = nullptr;
    Message* tail_ = nullptr;
};

// Marks the message as replied and queues it at its reply port.
void replyMsg(Message* message);

struct IoRequest;

// A device that carries out I/O requests. beginIO and abortIO are called from
// the thread that owns the request; the device replies to the request's port
// from any thread of its own.
class Device {
public:
    virtual ~Device() = default;
    virtual void beginIO(IoRequest& request) = 0;
    // Ends a request that is still under way early; it then replies as usual,
    // at once, also while the device is paused.
    virtual void abortIO(IoRequest& request) = 0;
    // Holds every request where it is, and lets them go on from there: what
    // a device's stop and start commands do. Nothing is aborted or lost.
    virtual void pause() = 0;
    virtual void resume() = 0;
    // A device that plays sound scales it by gain / DEVICE_FULL_GAIN from now
    // on, also what is queued; any other device ignores it. Any thread.
    virtual void setGain(std::int32_t) {}
};

// The gain that plays sound unchanged; 0 is silence.
constexpr std::int32_t DEVICE_FULL_GAIN = 0x10000;

constexpr std::int8_t IOERR_ABORTED = -2;

struct IoRequest : Message {
    Device* device = nullptr;
    std::uint16_t command = 0;
    std::atomic<std::int8_t> error { 0 };
};

// Marks a request as completed, as if it had been sent and replied to.
void presetCompleted(IoRequest& request, MsgPort* replyPort);

// Starts the request; returns at once. The device replies to it when done.
void sendIO(IoRequest& request);
// Ends the request early if it is under way; nothing for a completed one.
void abortIO(IoRequest& request);
// Whether the request has completed (its reply may still wait at the port).
[[nodiscard]] bool checkIO(const IoRequest& request);
// Waits until the request has completed and takes its reply off the port.
// Returns at once for a completed or never-sent request. Owner of the reply
// port only; the port's signal is consumed, so other replies waiting there
// are found by getMsg, not by a later wait.
void waitIO(IoRequest& request);

} // namespace zoetra
