// Starting a program installed beside the running one, in the same folder
// (bin/, or the top of the build tree): zoetra starts zoetra-window for the
// window and zoetra-convert for --convert, so that neither the toolkit nor
// FFmpeg is loaded by the other commands. The folder is found from
// /proc/self/exe, never from the arguments or the environment. Called on
// the program's main thread, with no other thread running.
#pragma once

#include <iosfwd>
#include <span>
#include <string_view>

namespace zoetra {

// Replaces this process with the program named, giving it argv0 and then
// arguments, and the same environment. Returns only when that fails,
// having said why on err, with failureCode.
int replaceWithProgramBeside(std::string_view program, std::string_view argv0,
                             std::span<const std::string_view> arguments, int failureCode, std::ostream& err);

} // namespace zoetra
