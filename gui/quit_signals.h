// SIGINT and SIGTERM end the program as Quit does. While the main loop runs,
// the handler only writes a byte to a pipe, and the GUI thread reads it and
// leaves the loop with 0. At any other time nothing reads the pipe (the
// window is still being built, may be stuck there, or is being taken down),
// so a signal then ends the program at once, as an uncaught one would.
// Install once, on the GUI thread, after the application object exists; run
// the loop through runMainLoop, on the GUI thread too.
#pragma once

namespace zoetra {

// False when the pipe or the handlers cannot be set up (the signals then
// keep their default action).
[[nodiscard]] bool installQuitSignals();

// The application's main loop (QCoreApplication::exec), with the quit
// signals read by it for as long as it runs; returns its exit code.
int runMainLoop();

} // namespace zoetra
