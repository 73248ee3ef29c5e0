// Helpers of the widget tests: running the GUI thread's event loop until a
// condition holds, and looking at the player threads of this process. GUI
// thread only.
#pragma once

#include <functional>

namespace zoetra::testing {

// Handles events until done() is true, or for at most five seconds; false
// when it never became true.
bool runEventsUntil(const std::function<bool()>& done);

// How many threads of this process are named "Zoetra": player threads and
// the threads they start, which inherit the name.
int playerThreads();

} // namespace zoetra::testing
