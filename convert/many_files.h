// --convert with several files: the names of the videos it writes into a
// folder, and the exit code of the whole run. Pure functions; any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zoetra {

// The file names of the videos for files in one folder, in their order:
// each file's name without its directory and its last extension, then
// extension (".mkv"). Names that would be the same (in any case of ASCII
// letters, so that they stay apart on a folder that ignores case too) are
// made distinct: the first of them keeps its name, the others take the
// lowest free "-2", "-3", ... after it, never a name another file has of
// its own. A file without a name ("dir/") is taken as "video".
[[nodiscard]] std::vector<std::string> videoNamesFor(std::span<const std::string_view> files,
                                                     std::string_view extension);

// The worse of two exit codes of the command line, which a run of several
// files ends with: a signal's (128 and over) before a usage error, a file
// not converted, a damaged one, and success.
[[nodiscard]] int worseExitCode(int first, int second);

} // namespace zoetra
