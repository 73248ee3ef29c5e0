// Helpers of the widget tests: running the GUI thread's event loop until a
// condition holds, and looking at the player threads of this process. GUI
// thread only.
#pragma once

#include <functional>

namespace zoetra::testing {

// Handles events until done() is true, or for at most five seconds; false
// when it never became true.
bool runEventsUntil(const std::function<bool()>& done);

// How many threads of this process are named "Zoetra", the player's name,
// once that count is expected (or after a wait of two seconds).
int playerThreads(int expected);

} // namespace zoetra::testing
