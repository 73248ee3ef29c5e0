// Audio output over SDL2: requests of 8-bit signed samples play one after
// another without a gap and complete when their last sample is heard (a
// little earlier when a short request follows, so that the one after it can
// still be sent in time). The
// device owns an SDL output (or a silent clock when that goes away) and a
// completion thread that replies to requests. beginIO and abortIO come from
// the one thread that owns the requests; whoever opened the device owns it and
// destroys it only after every request has completed.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/port.h"
#include "platform/spsc_ring.h"

namespace zoetra {

constexpr std::uint16_t CMD_WRITE = 3;
constexpr std::uint32_t AHIST_M8S = 0; // 8-bit signed mono
constexpr std::uint32_t AHIST_S8S = 2; // 8-bit signed stereo, left and right interleaved

struct AudioRequest : IoRequest {
    const std::int8_t* data = nullptr; // owned by the sender; read until the request completes
    std::uint32_t length = 0;          // bytes
    std::uint32_t frequency = 0;       // samples per second
    std::uint32_t type = AHIST_M8S;
    std::int32_t volume = 0x10000;     // 1.0: full volume, played unchanged
    std::int32_t position = 0x8000;    // 0.5: centre
    AudioRequest* link = nullptr;      // the request this one follows

    // Kept by the device: when the first sample is reckoned to be heard, and
    // whether an abort has been asked for.
    std::atomic<std::int64_t> heardStartNs { 0 };
    std::atomic<bool> abortRequested { false };
};

class AudioDevice final : public Device {
public:
    using Clock = std::chrono::steady_clock;

    // Opens SDL's default output at sampleRate, 8-bit signed stereo. Null
    // for a rate of 0 or when SDL has no usable output; *why then says why.
    [[nodiscard]] static std::unique_ptr<AudioDevice> open(std::uint32_t sampleRate, std::string* why = nullptr);
    ~AudioDevice() override;

    // A request plays on the sample after the one sent before it ends, or at
    // once when nothing plays. At most MAX_QUEUED may wait at a time.
    void beginIO(IoRequest& request) override;
    void abortIO(IoRequest& request) override;

    // Acts as if the output went away: from now on the device plays into
    // silence at the pace of its own clock, and requests keep completing.
    void simulateDeviceLoss();

    [[nodiscard]] std::uint32_t sampleRate() const { return sampleRate_; }
    [[nodiscard]] std::uint32_t bufferFrames() const { return bufferFrames_; }
    // Whether the output is the device's own silent clock.
    [[nodiscard]] bool onSilentClock() const { return clockMode_.load(std::memory_order_acquire); }

    static constexpr std::size_t MAX_QUEUED = 16;

private:
    struct Finished {
        AudioRequest* request = nullptr;
        std::int64_t heardNs = 0; // when it completes: as a rule, when the last sample is heard
    };

    AudioDevice() = default;
    static void sdlCallback(void* self, std::uint8_t* stream, int bytes);
    // Fills frames stereo frames; startNs is when out[0] is heard. Called by
    // whoever holds renderMutex_.
    void render(std::int8_t* out, std::uint32_t frames, std::int64_t startNs);
    void takeSent();
    void dropFront();
    void finish(AudioRequest* request, std::int64_t heardNs);
    [[nodiscard]] std::int64_t completionDue(std::int64_t heardNs, std::int64_t renderedNs);
    void runCompletions();

    std::uint32_t sampleRate_ = 0;
    std::uint32_t bufferFrames_ = 0;
    std::uint32_t deviceId_ = 0;

    // Sender to renderer, renderer to the completion thread.
    SpscRing<AudioRequest*, MAX_QUEUED> queued_;
    SpscRing<Finished, MAX_QUEUED> finished_;

    // The renderer's state: guarded by renderMutex_, which the SDL callback
    // only ever tries to take. line_ holds what was taken from queued_, in
    // the order sent, so that an abort can end any of them; line_[0] plays.
    std::mutex renderMutex_;
    std::array<AudioRequest*, MAX_QUEUED> line_ {};
    std::size_t lineLength_ = 0;
    std::uint32_t currentOffset_ = 0;

    std::atomic<std::int64_t> lastCallbackNs_ { 0 };
    std::atomic<bool> outputLost_ { false };
    std::atomic<bool> clockMode_ { false };
    std::atomic<int> outstanding_ { 0 };

    std::mutex completionMutex_;
    std::condition_variable completionWake_;
    bool closing_ = false;
    std::vector<std::int8_t> clockBuffer_;
    std::thread completionThread_;
};

// Nanoseconds on the steady clock, the time base of the audio layer.
[[nodiscard]] std::int64_t steadyNowNs();

} // namespace zoetra
