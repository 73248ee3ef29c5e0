// The program's command line: the headless commands that look into a CDXL
// file without a window (--info, --check, --export), --help and --version.
// Runs on the main thread; writes only to the streams it is given and, for
// --export, to the files it names.
#pragma once

#include <iosfwd>
#include <string_view>
#include <vector>

namespace zoetra {

class Catalog;

// Exit codes of the command line.
constexpr int EXIT_CLI_OK = 0;
constexpr int EXIT_CLI_NO_FILE = 1;   // the file does not open, or the export cannot be written
constexpr int EXIT_CLI_USAGE = 2;     // a wrong option
constexpr int EXIT_CLI_DAMAGED = 3;   // --check found chunks that failed or were not decoded

// Runs the command line given (without the program name) and returns the
// exit code. catalog (null for the built-in texts) localises the description.
int runCommandLine(const std::vector<std::string_view>& arguments, const Catalog* catalog, std::ostream& out,
                   std::ostream& err);

} // namespace zoetra
