// --check: every chunk of a file decoded once, and a count of those that
// failed and those without a decoder. Called on one thread, which reads and
// decodes on threads of its own besides and has joined them all when it
// returns; writes only to the streams it is given.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string_view>

#include "anim/animation.h"
#include "cli/file_report.h"

namespace zoetra {

// The threads take runs of chunks in turn, about this much of the file each,
// so that a thread reads on through its file and the last runs end close
// together.
constexpr std::uint64_t CLI_CHECK_RUN_BYTES = std::uint64_t { 1 } << 20;

// --check PATH with up to threads (at least 1) threads reading and decoding
// the chunks, no more than there are runs of about runBytes (at least 1);
// runCommandLine gives one for each core it may use. Refuses a file whose
// chunks claim more than pixelsPerByte pixels a byte (see withinPixelLimit).
// Returns the exit code. What it prints is the same whatever the number of
// threads and the runs' length.
int runCheck(std::string_view path, const RateOverride& rateOverride, unsigned threads, std::ostream& out,
             std::ostream& err, std::uint32_t pixelsPerByte = CLI_PIXELS_PER_BYTE,
             std::uint64_t runBytes = CLI_CHECK_RUN_BYTES);

} // namespace zoetra
