// Why a file did not open, in words: in English for the terminal, and as the
// window shows it in the catalogue's language. One table of the reasons gives
// both. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "anim/animation.h"

namespace zoetra {

class Catalog;

// For example "not a CDXL animation (no complete chunk)", or the system's
// reason for a file that cannot be opened.
[[nodiscard]] std::string describeOpenFailure(const OpenFailure& failure);

// The longest message the window shows about a file; a longer one (a long
// path in it, say) is cut there.
constexpr std::size_t OPEN_FAILURE_MESSAGE_BYTES = 1024;

// The window's message for path, from catalog (null for the built-in texts),
// for example "PATH is not a CDXL file".
[[nodiscard]] std::string openFailureMessage(const Catalog* catalog, std::string_view path,
                                             const OpenFailure& failure);

} // namespace zoetra
