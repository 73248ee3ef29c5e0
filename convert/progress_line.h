// What zoetra-convert shows of its conversions on a terminal: one line for
// each file being converted (its frames done of all, its speed against real
// time, the time left), redrawn at most every CONVERT_REDRAW_INTERVAL, and
// the terminal's codes that redraw the block of lines in place. Pure
// functions of their arguments; any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "convert/convert.h"

namespace zoetra {

using ProgressClock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds CONVERT_REDRAW_INTERVAL { 100 };

// Whether the lines are to be drawn again at now, when they were last drawn
// at last (none: not yet).
[[nodiscard]] bool isRedrawDue(std::optional<ProgressClock::time_point> last, ProgressClock::time_point now);

// A length of time as "m:ss" or "h:mm:ss", whole seconds rounded up.
[[nodiscard]] std::string clockTime(std::chrono::microseconds time);

// A file's line, at most columns - 1 characters wide (so that it never
// wraps): "NAME  120 of 4500 frames  3.2x  0:42 left", the speed being the
// video's time done against the elapsed time, the time left at that speed.
// end, when not empty, stands in place of the time left ("done"). Before
// the first frame, without a speed, there is neither; before the file is
// open (no frames known) "opening" stands for the frames. name is escaped for
// the terminal; a long one is cut at its start, marked with "...".
[[nodiscard]] std::string progressLine(std::string_view name, const ConvertProgress& progress,
                                       std::chrono::microseconds elapsed, std::string_view end, std::size_t columns);

// The codes that take the cursor back up over the lines drawn (from the
// start of the line below them) and clear them and all below.
[[nodiscard]] std::string eraseLines(std::size_t drawn);

} // namespace zoetra
