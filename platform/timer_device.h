// A one-shot timer: a request completes no earlier than its delay after it
// was sent, on the steady clock. The device runs one thread of its own that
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
    std::thread thread_;
};

} // namespace zoetra
