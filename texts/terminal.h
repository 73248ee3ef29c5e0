// Text from outside (a path, a file's text) made safe to print on a
// terminal. A pure function; any thread.
#pragma once

#include <string>
#include <string_view>

namespace zoetra {

// The path as it may be shown on a terminal: control characters (C0, DEL,
// C1), the bidirectional embeddings, overrides and isolates, and bytes that
// are no UTF-8 are escaped byte by byte (as \x1b, \n, \xe2\x80\xae), so
// that a file name cannot move the cursor, change colours, fake a line of
// its own or turn the rest of the line around.
[[nodiscard]] std::string escapeForTerminal(std::string_view path);

} // namespace zoetra
