// SIGINT and SIGTERM end the program as Quit does. The handler only writes a
// byte to a pipe; the GUI thread's main loop reads it and ends with 0. A
// signal that the loop does not take within QUIT_SIGNAL_DEADLINE_S (the
// window stuck while it is built, or the loop stuck) ends the program
// then, and one that comes once the loop has ended (while the window is
// taken down) ends it at once, as an uncaught signal would. Install once, on
// the GUI thread, after the application object exists; run the loop through
// runMainLoop, on the GUI thread too.
#pragma once

namespace zoetra {

constexpr unsigned QUIT_SIGNAL_DEADLINE_S = 2;

// False when the pipe or the handlers cannot be set up (the signals then
// keep their default action).
[[nodiscard]] bool installQuitSignals();

// The application's main loop (QCoreApplication::exec); returns its exit
// code.
int runMainLoop();

} // namespace zoetra
