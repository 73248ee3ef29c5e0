// The program's command line: the table of its options, which the parser,
// the usage line, --help and the man page's test read; the rate options
// that hold for the window too; which arguments ask for the window; --help,
// --version and the exit codes of both programs. The commands themselves
// are in info.h, check.h, export.h, thumbnail.h and convert_command.h.
// Runs on the calling thread (the program's main thread); writes only to
// the streams it is given, and through the commands to the files they name.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "anim/animation.h"

namespace zoetra {

class Catalog;
struct ConvertRequest;

// Exit codes of the command line.
constexpr int EXIT_CLI_OK = 0;
constexpr int EXIT_CLI_NO_FILE = 1;   // the file does not open, or the export cannot be written
constexpr int EXIT_CLI_USAGE = 2;     // a wrong option
constexpr int EXIT_CLI_DAMAGED = 3;   // chunks failed (--check, --export) or were not decoded (--check), or the
                                      // file ends inside a chunk

// Return codes of the window.
constexpr int EXIT_WINDOW_OK = 0;
constexpr int EXIT_WINDOW_FAILED = 20;

// What an option is, which says where it may stand and what the parser
// does with it.
enum class CliOptionKind : std::uint8_t {
    COMMAND,        // the first word: looks into the file its operands name
    COMMAND_OPTION, // a command's own (or the window's), in brackets before its operands (--thumbnail's
                    // --size): a number, a word of its choices, or with no operands a flag alone
    RATE,           // a number for the player, taken wherever it stands before "--"
    WINDOW_FILES,   // words that are no options: the files the window plays
    END_OF_OPTIONS, // after it every word is an operand, one that starts with '-' too
    HELP,
    VERSION,
};

// The number an option takes, as "NAME N" or "NAME=N", from low to high;
// a wrong one is reported as "NAME wants WANTS from LOW to HIGHUNIT".
struct CliNumber {
    std::uint32_t low = 0, high = 0;
    std::string_view wants, unit;
};

struct CliOption;

// One of a command's own options as given: its row, and its number or word
// (neither for a flag).
struct CliGivenOption {
    const CliOption* option = nullptr;
    std::uint32_t number = 0;
    std::string_view word;
};

// What runs a --convert that the command line has checked; returns the
// exit code. zoetra-convert gives its converter; without one the command
// line starts zoetra-convert beside the running program instead.
using CliConverter = std::function<int(const ConvertRequest& request, std::ostream& err)>;

// What a command is given: the words after it (the rate options and its own
// options taken out, the "--" too), the rates, its own options as given,
// the whole command line (for a program that it starts), and the streams.
struct CliCommandCall {
    std::span<const std::string_view> operands;
    const RateOverride& rateOverride;
    std::span<const CliGivenOption> given;
    std::span<const std::string_view> commandLine;
    const CliConverter& converter;
    const Catalog* catalog;
    std::ostream& out;
    std::ostream& err;

    // The option named as given, the last one when it was given twice; null
    // when it was not.
    [[nodiscard]] const CliGivenOption* find(std::string_view name) const;
    [[nodiscard]] bool flag(std::string_view name) const { return find(name) != nullptr; }
    [[nodiscard]] std::optional<std::uint32_t> number(std::string_view name) const;
    // The option's word, empty when it was not given.
    [[nodiscard]] std::string_view word(std::string_view name) const;
};

struct CliOption {
    std::string_view name;     // empty for the window's files
    std::string_view alias;    // empty for none
    std::string_view operands; // as the usage shows them; a command needs those outside brackets
    std::string_view help;     // --help's line; empty for an option --help shows in another's operands
    CliOptionKind kind;
    CliNumber number {};                         // COMMAND_OPTION with operands but no choices, and RATE
    std::uint32_t RateOverride::*rate = nullptr; // RATE: what it sets
    int (*run)(const CliCommandCall&) = nullptr; // COMMAND: returns the exit code
    std::vector<std::string_view> (*choices)() = nullptr; // COMMAND_OPTION: the words it takes, none for a number
};

// Every option, in the order --help lists them.
extern const std::span<const CliOption> CLI_OPTIONS;

// An option as --help and the man page name it: "--export DIR FILE",
// "--help, -h", "FILE...".
[[nodiscard]] std::string optionSynopsis(const CliOption& option);

// Takes --rate HZ and --fps N (or --rate=HZ, --fps=N) out of arguments,
// wherever they stand before a "--", leaving the rest (the "--" too) in order. False, with a message on
// err, when a value is missing or out of range.
[[nodiscard]] bool takeRateOptions(std::vector<std::string_view>& arguments, RateOverride& rateOverride,
                                   std::ostream& err);

// Arguments that ask for the window: besides the rate options and the
// window's own (--pixel-shape, for every file of the list), none (an empty
// window) or words that are no options (the files to play as a list); after
// "--" any word is a file.
struct WindowRequest {
    std::vector<std::string_view> files;
    RateOverride rateOverride;
    PixelShapeChoice pixelShape = PixelShapeChoice::FROM_FILE;
};

// The window that arguments (without the program name) ask for, or none
// when they are the command line's, a wrong rate option included, which
// runCommandLine then reports.
[[nodiscard]] std::optional<WindowRequest> windowRequestFor(const std::vector<std::string_view>& arguments);

// Writes the usage line on err, after a message on what was wrong, and
// returns EXIT_CLI_USAGE.
int reportUsage(std::ostream& err);

// The formats of --convert, one line for each row of the format table, as
// --help lists them.
[[nodiscard]] std::string formatHelp();

// The keys of the window, one line for each action of the key table, as
// --help lists them.
[[nodiscard]] std::string keyHelp();

// Runs the command line given (without the program name) and returns the
// exit code. catalog (null for the built-in texts) localises the description;
// converter runs --convert (see CliConverter).
int runCommandLine(const std::vector<std::string_view>& arguments, const Catalog* catalog, std::ostream& out,
                   std::ostream& err, const CliConverter& converter = {});

} // namespace zoetra
