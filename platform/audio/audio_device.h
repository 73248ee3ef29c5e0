// Audio output over SDL2: requests of 8-bit signed samples (or of silence)
// play one after another without a gap and complete when their last sample
// is heard. The device owns an SDL output (or a silent clock when that goes
// away) and a completion thread that replies to requests. beginIO, abortIO,
// pause and resume come from the one thread that owns the requests; whoever
// opened the device owns it and destroys it only after every request has
// completed.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/port.h"
#include "platform/spsc_ring.h"
#include "platform/wake_event.h"

namespace zoetra {

constexpr std::uint16_t CMD_WRITE = 3;
constexpr std::uint32_t AHIST_M8S = 0; // 8-bit signed mono
constexpr std::uint32_t AHIST_S8S = 2; // 8-bit signed stereo, left and right interleaved

struct AudioRequest : IoRequest {
    // Owned by the sender; read until the request completes. Null plays
    // length bytes of silence.
    const std::int8_t* data = nullptr;
    std::uint32_t length = 0;          // bytes
    std::uint32_t frequency = 0;       // samples per second
    std::uint32_t type = AHIST_M8S;
    AudioRequest* link = nullptr;      // the request this one follows

    // Kept by the device: when the first sample is reckoned to be heard, and
    // whether an abort has been asked for.
    std::atomic<std::int64_t> heardStartNs { 0 };
    std::atomic<bool> abortRequested { false };
};

class AudioDevice final : public Device {
public:
    using Clock = std::chrono::steady_clock;

    // Opens SDL's default output at sampleRate, 8-bit signed stereo, for up
    // to maxRequests requests out at a time (1 to MAX_REQUESTS). Null for a
    // rate of 0, a depth out of range, or when SDL has no usable output;
    // *why then says why.
    [[nodiscard]] static std::unique_ptr<AudioDevice> open(std::uint32_t sampleRate, std::size_t maxRequests,
                                                           std::string* why = nullptr);
    ~AudioDevice() override;

    // A request plays on the sample after the one sent before it ends, or at
    // once when nothing plays. One beyond maxRequests fails at once
    // (IOERR_ABORTED).
    void beginIO(IoRequest& request) override;
    // The request stops being played at once and replies without waiting for
    // the output; its samples are not read after this returns.
    void abortIO(IoRequest& request) override;
    // Paused, the output plays silence from its next buffer on and the
    // requests wait where they are; resuming goes on with the next sample.
    void pause() override;
    void resume() override;
    // Each sample played from the next buffer on is sample * gain /
    // DEVICE_FULL_GAIN, rounded toward zero: DEVICE_FULL_GAIN (as opened)
    // plays the requests' samples unchanged, 0 is silence. Clamped to that range. Any thread; lock-free.
    void setGain(std::int32_t gain) override;

    // The output went away: from now on the device plays into silence at the
    // pace of its own clock, and requests keep completing. The completion
    // thread reports it when SDL says the device has stopped (unplugged, or
    // its server gone); any thread may. Lock-free.
    void reportOutputLost();

    [[nodiscard]] std::uint32_t sampleRate() const { return sampleRate_; }
    [[nodiscard]] std::uint32_t bufferFrames() const { return bufferFrames_; }
    // Whether the output is the device's own silent clock.
    [[nodiscard]] bool onSilentClock() const { return clockMode_.load(std::memory_order_acquire); }

    static constexpr std::size_t MAX_REQUESTS = 256;

private:
    struct Finished {
        AudioRequest* request = nullptr;
        std::int64_t heardNs = 0; // when its last sample is heard (when aborted: at once)
    };

    AudioDevice() = default;
    static void sdlCallback(void* self, std::uint8_t* stream, int bytes);
    // Fills frames stereo frames; startNs is when out[0] is heard. Called by
    // whoever holds renderMutex_.
    void render(std::int8_t* out, std::uint32_t frames, std::int64_t startNs);
    void takeSent();
    // Whether SDL has stopped the open device. Completion thread.
    bool outputStopped();
    void removeFromLine(std::size_t at);
    void finish(AudioRequest* request, std::int64_t heardNs);
    void runCompletions();
    void replyToEverything();

    std::uint32_t sampleRate_ = 0;
    std::uint32_t bufferFrames_ = 0;
    // The SDL device, 0 once closed; statusMutex_ keeps the completion
    // thread's look at it from overlapping its closing.
    std::uint32_t deviceId_ = 0;
    std::mutex statusMutex_;
    std::size_t maxRequests_ = 0;

    // Sender to renderer, renderer to the completion thread. finished_ is
    // pushed to only under renderMutex_ (by the renderer or an abort).
    SpscRing<AudioRequest*> queued_;
    SpscRing<Finished> finished_;

    // The renderer's state: guarded by renderMutex_, which the SDL callback
    // only ever tries to take. line_ holds what was taken from queued_, in
    // the order sent, so that an abort can end any of them; line_[0] plays.
    std::mutex renderMutex_;
    std::vector<AudioRequest*> line_;
    std::size_t lineLength_ = 0;
    std::uint32_t currentOffset_ = 0;

    std::atomic<std::int64_t> lastCallbackNs_ { 0 };
    std::atomic<std::int64_t> resumedNs_ { 0 };
    std::atomic<bool> paused_ { false };
    std::atomic<std::int32_t> gain_ { DEVICE_FULL_GAIN };
    std::atomic<bool> outputLost_ { false };
    std::atomic<bool> clockMode_ { false };
    std::atomic<int> outstanding_ { 0 };

    // Wakes the completion thread: something finished, was sent or aborted,
    // the output was paused or resumed, or the device closes.
    WakeEvent wake_;
    std::atomic<bool> closing_ { false };
    std::vector<std::int8_t> clockBuffer_;
    std::thread completionThread_;
};

// Nanoseconds on the steady clock, the time base of the audio layer.
[[nodiscard]] std::int64_t steadyNowNs();

} // namespace zoetra
