/*
 * Keeps the latest stop signal in one process-wide atomic, which the handler sets and caught()
 * polls, while the object's lifetime bounds how long the handler is installed.
 */
#include "cli/stop_signals.h"

#include <atomic>
#include <cstddef>

namespace zoetra {

namespace {

std::atomic<int> stopSignal { 0 };
static_assert(std::atomic<int>::is_always_lock_free);

void noteStopSignal(int signal)
{
    stopSignal.store(signal, std::memory_order_relaxed);
}

} // namespace

StopSignals::StopSignals()
{
    // Cleared before the handler goes in, so that a signal arriving during the loop is kept.
    stopSignal.store(0, std::memory_order_relaxed);
    struct sigaction action {};
    action.sa_handler = noteStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < CLI_STOP_SIGNALS.size(); ++i)
        sigaction(CLI_STOP_SIGNALS[i], &action, &old_[i]);
}

StopSignals::~StopSignals()
{
    for (std::size_t i = 0; i < CLI_STOP_SIGNALS.size(); ++i)
        sigaction(CLI_STOP_SIGNALS[i], &old_[i], nullptr);
}

int StopSignals::caught()
{
    return stopSignal.load(std::memory_order_relaxed);
}

} // namespace zoetra
