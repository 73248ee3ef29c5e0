#include "cli/command_line.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <ostream>
#include <sstream>
#include <system_error>

#include "cli/check.h"
#include "cli/export.h"
#include "cli/file_report.h"
#include "cli/info.h"
#include "cli/thumbnail.h"
#include "platform/cores.h"
#include "texts/actions.h"
#include "texts/terminal.h"

namespace zoetra {

namespace {

// The commands as the table runs them, with as many operands as their rows
// ask for.
int info(const CliCommandCall& call)
{
    return runInfo(call.operands[0], call.rateOverride, call.catalog, call.out, call.err);
}

int check(const CliCommandCall& call)
{
    return runCheck(call.operands[0], call.rateOverride, usableCores(), call.out, call.err,
                    call.optionValue.value_or(CLI_PIXELS_PER_BYTE));
}

int exportFrames(const CliCommandCall& call)
{
    return runExport(call.operands[0], call.operands[1], call.rateOverride, usableCores(), call.err,
                     call.optionValue.value_or(CLI_PIXELS_PER_BYTE));
}

int thumbnail(const CliCommandCall& call)
{
    const auto size = static_cast<int>(call.optionValue.value_or(CLI_THUMBNAIL_SIZE));
    return runThumbnail(call.operands[0], call.operands[1], size, call.err);
}

using enum CliOptionKind;

// The options in the order --help lists them; a row without help is shown
// within another's operands instead.
constexpr CliOption OPTIONS[] = {
    { "--info", {}, "FILE", "print the description line of a CDXL animation", COMMAND, {}, nullptr, info },
    { "--check", {}, "[--pixels-per-byte N] FILE",
      "decode every chunk once and count failed and undecoded chunks, when they claim at most N pixels a byte of "
      "FILE (default 1024)",
      COMMAND, {}, nullptr, check },
    { "--export", {}, "[--pixels-per-byte N] DIR FILE",
      "decode every chunk once into DIR: frameNNNNN.png, frames.txt, audio.wav, within the same limit", COMMAND, {},
      nullptr, exportFrames },
    { "--thumbnail", {}, "[--size N] FILE OUT.png",
      "write a picture of FILE at most N x N pixels (default 256) for file managers", COMMAND, {}, nullptr,
      thumbnail },
    { "--size", {}, "N", {}, COMMAND_OPTION, { 1, CLI_THUMBNAIL_MAX, "a size", " pixels" } },
    { "--pixels-per-byte", {}, "N", {}, COMMAND_OPTION, { 1, std::numeric_limits<std::uint32_t>::max(), "a number of pixels", " a byte" } },
    { {}, {}, "FILE...", "play the files in the window, one after another (no argument: an empty window)",
      WINDOW_FILES },
    { "--", {}, {}, "end the options: the words after it are files, even one that starts with -", END_OF_OPTIONS },
    { "--rate", {}, "HZ", "play audio at HZ (1000 to 64000) whatever the file says", RATE,
      { RATE_MIN_HZ, RATE_MAX_HZ, "a sample rate", " Hz" }, &RateOverride::sampleRate },
    { "--fps", {}, "N", "show chunks without audio N times a second (1 to 100)", RATE,
      { 1, RATE_MAX_FPS, "a frame rate", "" }, &RateOverride::framesPerSecond },
    { "--help", "-h", {}, "show this help", HELP },
    { "--version", {}, {}, "show the version", VERSION },
};

constexpr bool takesNumber(const CliOption& option)
{
    return option.kind == RATE || option.kind == COMMAND_OPTION;
}

// The value in "NAME=VALUE"; none for any other word.
constexpr std::optional<std::string_view> joinedValue(std::string_view word, std::string_view name)
{
    if (word.size() > name.size() && word.starts_with(name) && word[name.size()] == '=')
        return word.substr(name.size() + 1);
    return std::nullopt;
}

// The row that a word names: by its name, its alias, or as NAME=N for one
// that takes a number; null for none.
constexpr const CliOption* findOption(std::string_view word)
{
    for (const CliOption& option : OPTIONS) {
        if (!option.name.empty()
            && (word == option.name || (!option.alias.empty() && word == option.alias)
                || (takesNumber(option) && joinedValue(word, option.name))))
            return &option;
    }
    return nullptr;
}

// What a command's operands, as the usage shows them, ask for: the words
// outside brackets, and the option a bracket names ("[--size N]").
struct CommandShape {
    std::size_t needed = 0;
    std::string_view option;
};

constexpr CommandShape shapeOf(std::string_view operands)
{
    CommandShape shape;
    bool bracketed = false;
    for (std::size_t start = 0; start < operands.size();) {
        const std::size_t end = std::min(operands.find(' ', start), operands.size());
        const std::string_view word = operands.substr(start, end - start);
        if (word.starts_with('[')) {
            bracketed = true;
            shape.option = word.substr(1);
        }
        if (!bracketed)
            ++shape.needed;
        if (word.ends_with(']'))
            bracketed = false;
        start = end + 1;
    }
    return shape;
}

consteval bool rowsAreSound()
{
    std::size_t ends = 0;
    for (const CliOption& option : OPTIONS) {
        ends += option.kind == END_OF_OPTIONS ? 1 : 0;
        if ((option.kind == RATE) != (option.rate != nullptr) || (option.kind == COMMAND) != (option.run != nullptr))
            return false;
        if (takesNumber(option) && (option.number.wants.empty() || option.number.low > option.number.high))
            return false;
        const std::string_view own = option.kind == COMMAND ? shapeOf(option.operands).option : std::string_view {};
        if (!own.empty() && (!findOption(own) || findOption(own)->kind != COMMAND_OPTION))
            return false;
    }
    return ends == 1;
}

static_assert(rowsAreSound(), "each option's row has what its kind needs, a command's own option has a row of its "
                              "own, and one row ends the options");

constexpr std::string_view CLI_END_OF_OPTIONS =
    std::find_if(std::begin(OPTIONS), std::end(OPTIONS), [](const CliOption& option) {
        return option.kind == END_OF_OPTIONS;
    })->name;

// A lone "-" is no option.
bool isUnknownOption(std::string_view word)
{
    return word.size() > 1 && word.starts_with('-') && !findOption(word);
}

std::string joined(std::string_view first, std::string_view separator, std::string_view second)
{
    if (first.empty() || second.empty())
        return std::string(first.empty() ? second : first);
    return std::string(first) + std::string(separator) + std::string(second);
}

// --help's two columns: what to type, and what it does. A longer first
// column stands on a line of its own.
constexpr std::size_t CLI_HELP_COLUMN = 18;

std::string helpLine(std::string_view what, std::string_view help)
{
    std::string line = "  " + std::string(what);
    if (what.size() > CLI_HELP_COLUMN)
        line += "\n" + std::string(CLI_HELP_COLUMN + 2, ' ');
    else
        line.resize(CLI_HELP_COLUMN + 2, ' ');
    return line + "  " + std::string(help) + "\n";
}

// An option as the usage line names it: "--export DIR FILE", "--help".
std::string usageForm(const CliOption& option)
{
    return joined(option.name, " ", option.operands);
}

// The usage forms of the options of these kinds, kind after kind, each in
// table order.
std::string usageForms(std::initializer_list<CliOptionKind> kinds, std::string_view separator)
{
    std::string forms;
    for (const CliOptionKind kind : kinds) {
        for (const CliOption& option : OPTIONS) {
            if (option.kind == kind)
                forms = joined(forms, separator, usageForm(option));
        }
    }
    return forms;
}

std::string usageLine()
{
    return "usage: zoetra [" + usageForms({ RATE }, "] [") + "] [" + usageForms({ WINDOW_FILES, COMMAND }, " | ")
        + "] | " + usageForms({ HELP, VERSION }, " | ");
}

int usageError(std::ostream& err)
{
    err << usageLine() << '\n';
    return EXIT_CLI_USAGE;
}

int unknownOption(std::string_view word, std::ostream& err)
{
    err << "zoetra: unknown option " << escapeForTerminal(word) << '\n';
    return usageError(err);
}

void printHelp(std::ostream& out)
{
    out << usageLine() << "\n\n";
    for (const CliOption& option : OPTIONS) {
        if (!option.help.empty())
            out << helpLine(optionSynopsis(option), option.help);
    }
    out << "\n" << keyHelp();
}

// A decimal number from low to high; none for anything else.
std::optional<std::uint32_t> parseInRange(std::string_view text, std::uint32_t low, std::uint32_t high)
{
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc {} || end != text.data() + text.size() || text.empty() || value < low || value > high)
        return std::nullopt;
    return value;
}

// How many words a number option takes from words[i] on (none when it is
// not there), and its value, none when no word follows it.
struct NumberWords {
    std::size_t count = 0;
    std::optional<std::string_view> value;
};

NumberWords numberWordsAt(std::span<const std::string_view> words, std::size_t i, const CliOption& option)
{
    if (words[i] == option.name)
        return i + 1 < words.size() ? NumberWords { 2, words[i + 1] } : NumberWords { 1, std::nullopt };
    if (const std::optional<std::string_view> value = joinedValue(words[i], option.name))
        return { 1, value };
    return {};
}

// The option's number, or none with a message on err.
std::optional<std::uint32_t> numberOf(const CliOption& option, std::optional<std::string_view> value,
                                      std::ostream& err)
{
    const CliNumber& number = option.number;
    const std::optional<std::uint32_t> parsed = value ? parseInRange(*value, number.low, number.high) : std::nullopt;
    if (!parsed)
        err << "zoetra: " << option.name << " wants " << number.wants << " from " << number.low << " to "
            << number.high << number.unit << '\n';
    return parsed;
}

// Runs a command on the words after it, of which the first optionWords
// stood before "--" and so may be its own option.
int runCommand(const CliOption& command, std::span<const std::string_view> operands, std::size_t optionWords,
               const RateOverride& rateOverride, const Catalog* catalog, std::ostream& out, std::ostream& err)
{
    const CommandShape shape = shapeOf(command.operands);
    std::optional<std::uint32_t> optionValue;
    std::size_t taken = 0;
    if (!shape.option.empty() && optionWords > 0) {
        const CliOption& option = *findOption(shape.option);
        const NumberWords words = numberWordsAt(operands, 0, option);
        if (words.count > 0) {
            optionValue = numberOf(option, words.value, err);
            if (!optionValue)
                return usageError(err);
            taken = words.count;
        } else if (isUnknownOption(operands[0])) {
            return unknownOption(operands[0], err);
        }
    }
    if (operands.size() - taken != shape.needed)
        return usageError(err);
    return command.run({ operands.subspan(taken), rateOverride, optionValue, catalog, out, err });
}

} // namespace

constinit const std::span<const CliOption> CLI_OPTIONS { OPTIONS };

std::string optionSynopsis(const CliOption& option)
{
    return joined(joined(option.name, ", ", option.alias), " ", option.operands);
}

std::string keyHelp()
{
    std::string help = "Keys in the window:\n";
    for (const Action& action : ACTIONS) {
        if (action.help.empty())
            continue;
        std::string keys;
        for (std::string_view key : keysOf(action))
            keys = joined(keys, ", ", key);
        help += helpLine(keys, action.help);
    }
    return help;
}

bool takeRateOptions(std::vector<std::string_view>& arguments, RateOverride& rateOverride, std::ostream& err)
{
    std::vector<std::string_view> rest;
    for (std::size_t i = 0; i < arguments.size();) {
        if (arguments[i] == CLI_END_OF_OPTIONS) {
            rest.insert(rest.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
            break;
        }
        const CliOption* rate = nullptr;
        NumberWords words;
        for (const CliOption& option : OPTIONS) {
            if (option.kind == RATE && (words = numberWordsAt(arguments, i, option)).count > 0) {
                rate = &option;
                break;
            }
        }
        if (!rate) {
            rest.push_back(arguments[i++]);
            continue;
        }
        const std::optional<std::uint32_t> number = numberOf(*rate, words.value, err);
        if (!number)
            return false;
        rateOverride.*(rate->rate) = *number;
        i += words.count;
    }
    arguments = std::move(rest);
    return true;
}

std::optional<WindowRequest> windowRequestFor(const std::vector<std::string_view>& arguments)
{
    std::vector<std::string_view> rest = arguments;
    WindowRequest request;
    std::ostringstream unused;
    if (!takeRateOptions(rest, request.rateOverride, unused))
        return std::nullopt;
    for (auto word = rest.begin(); word != rest.end(); ++word) {
        if (*word == CLI_END_OF_OPTIONS) {
            request.files.insert(request.files.end(), word + 1, rest.end());
            break;
        }
        // Any option before "--" is the command line's.
        if (word->starts_with('-'))
            return std::nullopt;
        request.files.push_back(*word);
    }
    return request;
}

int runCommandLine(const std::vector<std::string_view>& commandLine, const Catalog* catalog, std::ostream& out,
                   std::ostream& err)
{
    std::vector<std::string_view> arguments = commandLine;
    RateOverride rateOverride;
    if (!takeRateOptions(arguments, rateOverride, err))
        return usageError(err);
    const auto end = std::find(arguments.begin(), arguments.end(), CLI_END_OF_OPTIONS);
    const std::span<const std::string_view> options(arguments.begin(), end);
    if (options.empty())
        return usageError(err);
    const CliOption* command = findOption(options[0]);
    if (!command) {
        // An unknown option first, or the window's files with one among them.
        const auto unknown = std::find_if(options.begin(), options.end(), isUnknownOption);
        return unknown != options.end() ? unknownOption(*unknown, err) : usageError(err);
    }
    // The first "--" ends the options and is no operand itself.
    std::vector<std::string_view> operands(options.begin() + 1, options.end());
    if (end != arguments.end())
        operands.insert(operands.end(), end + 1, arguments.end());
    switch (command->kind) {
    case COMMAND:
        return runCommand(*command, operands, options.size() - 1, rateOverride, catalog, out, err);
    case HELP:
        if (!operands.empty())
            break;
        printHelp(out);
        return EXIT_CLI_OK;
    case VERSION:
        if (!operands.empty())
            break;
        out << "zoetra " ZOETRA_VERSION " (" ZOETRA_RELEASE_DATE ")\n";
        return EXIT_CLI_OK;
    default:
        break;
    }
    return usageError(err);
}

} // namespace zoetra
