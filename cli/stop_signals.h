// SIGINT and SIGTERM while a long command runs (--export, --convert): the
// handler only notes the signal, and the command stops at its next look,
// finishes or removes what it has begun and ends as the signal would have
// (128 + the signal). The actions before are back once the StopSignals is
// gone. One at a time, made and destroyed on the command's thread; any
// thread may take the signal and any thread may call caught(): the note is
// a lock-free atomic, safe in a handler.
#pragma once

#include <array>
#include <csignal>

namespace zoetra {

class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The signal that came since this was made, or 0.
    [[nodiscard]] static int caught();

private:
    static constexpr std::array<int, 2> CLI_STOP_SIGNALS { SIGINT, SIGTERM };
    std::array<struct sigaction, 2> old_ {};
};

} // namespace zoetra
