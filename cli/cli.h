// The program's command line: the headless commands that look into a CDXL
// file without a window (--info, --check, --export, --thumbnail), --help and
// --version, the rate options that hold for the window too, and the exit
// codes of both programs.
// Runs on the main thread, and --check and --export on threads of their own
// besides; writes only to the streams it is given and, for --export, to the
// files it names (never through a symbolic link).
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "anim/animation.h"

namespace zoetra {

class Catalog;

// Exit codes of the command line.
constexpr int EXIT_CLI_OK = 0;
constexpr int EXIT_CLI_NO_FILE = 1;   // the file does not open, or the export cannot be written
constexpr int EXIT_CLI_USAGE = 2;     // a wrong option
constexpr int EXIT_CLI_DAMAGED = 3;   // chunks failed (--check, --export) or were not decoded (--check), or the
                                      // file ends inside a chunk

// Return codes of the window.
constexpr int EXIT_WINDOW_OK = 0;
constexpr int EXIT_WINDOW_FAILED = 20;

// Takes --rate HZ and --fps N (or --rate=HZ, --fps=N) out of arguments,
// wherever they stand before a "--", leaving the rest (the "--" too) in order. False, with a message on
// err, when a value is missing or out of range.
[[nodiscard]] bool takeRateOptions(std::vector<std::string_view>& arguments, RateOverride& rateOverride,
                                   std::ostream& err);

// Arguments that ask for the window: besides the rate options, none (an
// empty window) or words that are no options (the files to play as a list);
// after "--" any word is a file.
struct WindowRequest {
    std::vector<std::string_view> files;
    RateOverride rateOverride;
};

// The window that arguments (without the program name) ask for, or none
// when they are the command line's, a wrong rate option included, which
// runCommandLine then reports.
[[nodiscard]] std::optional<WindowRequest> windowRequestFor(const std::vector<std::string_view>& arguments);

// The keys of the window, one line for each action of the key table, as
// --help lists them.
[[nodiscard]] std::string keyHelp();

// --check PATH with up to threads (at least 1) threads reading and decoding
// the chunks; runCommandLine gives one for each core it may use. Returns
// the exit code. What it prints is the same whatever the number of threads.
int runCheck(std::string_view path, const RateOverride& rateOverride, unsigned threads, std::ostream& out,
             std::ostream& err);

// --export DIRECTORY PATH with up to threads (at least 1) threads encoding
// the pictures; runCommandLine gives one for each core it may use. Returns the exit
// code. The files are the same whatever the number of threads.
int runExport(std::string_view directory, std::string_view path, const RateOverride& rateOverride, unsigned threads,
              std::ostream& err);

// Runs the command line given (without the program name) and returns the
// exit code. catalog (null for the built-in texts) localises the description.
int runCommandLine(const std::vector<std::string_view>& arguments, const Catalog* catalog, std::ostream& out,
                   std::ostream& err);

} // namespace zoetra
