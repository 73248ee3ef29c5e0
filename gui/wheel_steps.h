// The mouse wheel in whole steps: each WHEEL_STEP_DELTA of angle delta (one
// notch of a common wheel) is one step, and what is short of a step is kept
// for the next event, so that a touchpad's small deltas add up. Plain
// arithmetic, any thread; each WheelSteps belongs to the widget it counts for.
#pragma once

#include <algorithm>
#include <cstdint>

namespace zoetra {

// Qt's angle delta of one notch: 15 degrees in eighths of a degree.
constexpr int WHEEL_STEP_DELTA = 120;
// The most steps one event gives. A fast wheel gives a few notches an event;
// far more is a fault of the device, not a wish to seek minutes away.
constexpr int WHEEL_MAX_STEPS = 10;

class WheelSteps {
public:
    // The steps that delta completes with what was kept: positive away from
    // the user (up), negative towards. A turn the other way first drops what
    // was kept.
    [[nodiscard]] int add(int delta)
    {
        if ((delta < 0 && kept_ > 0) || (delta > 0 && kept_ < 0))
            kept_ = 0;
        // Wide enough for any delta on top of what is kept.
        const std::int64_t total = std::int64_t { kept_ } + delta;
        kept_ = static_cast<int>(total % WHEEL_STEP_DELTA);
        return static_cast<int>(std::clamp<std::int64_t>(total / WHEEL_STEP_DELTA, -WHEEL_MAX_STEPS, WHEEL_MAX_STEPS));
    }
    // What is kept towards the next step, of the sign of the last turn.
    [[nodiscard]] int kept() const { return kept_; }

private:
    int kept_ = 0;
};

} // namespace zoetra
