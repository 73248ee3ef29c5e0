// A one-shot timer: a request completes no earlier than its delay after it
// was sent, on the steady clock, not counting the time the timer was paused. The device runs one thread of its own that
// replies to the requests; whoever opened it owns it and must close it (by
// destroying it) only after every request has completed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/port.h"

namespace zoetra {

constexpr std::uint16_t TR_ADDREQUEST = 9;

struct TimeRequest : IoRequest {
    std::uint32_t seconds = 0;
    std::uint32_t micros = 0;
};

class TimerDevice final : public Device {
public:
    // A running timer, or null when its thread cannot start.
    [[nodiscard]] static std::unique_ptr<TimerDevice> open();
    ~TimerDevice() override;

    void beginIO(IoRequest& request) override;
    void abortIO(IoRequest& request) override;
    // While paused nothing completes; resuming moves every due time on by
    // the pause, so each request keeps the time it had left.
    void pause() override;
    void resume() override;

private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        Clock::time_point due;
        TimeRequest* request;
    };

    TimerDevice() = default;
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Pending> pending_; // few at a time: kept unsorted
    bool closing_ = false;
    bool paused_ = false;
    Clock::time_point pausedAt_;
    std::thread thread_;
};

} // namespace zoetra
