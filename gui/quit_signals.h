// SIGINT and SIGTERM end the program as Quit does. The handler only writes a
// byte to a pipe; the GUI thread reads it and leaves the main loop with 0.
// Install once, on the GUI thread, after the application object exists.
#pragma once

namespace zoetra {

// False when the pipe or the handlers cannot be set up (the signals then
// keep their default action).
[[nodiscard]] bool installQuitSignals();

} // namespace zoetra
