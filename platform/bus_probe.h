// Whether a D-Bus bus answers, asked before anything waits on it: libdbus,
// and with it Qt's bus thread and every caller of the session bus, waits
// without end for a bus that takes the connection and never answers. Any
// thread; blocks for at most the time given.
#pragma once

#include <string_view>

namespace zoetra {

enum class BusAnswer {
    ANSWERS,     // it replied to the first line of the handshake
    SILENT,      // it took the connection and said nothing in time
    UNREACHABLE, // no socket took the connection, or it closed at once
    NOT_PROBED,  // a transport other than a unix socket, left to libdbus
};

// Asks the first address of a D-Bus address list, when it is a unix socket
// (path= or abstract=, with %-escapes), to begin the handshake.
[[nodiscard]] BusAnswer probeBus(std::string_view address, int timeoutMs);

} // namespace zoetra
