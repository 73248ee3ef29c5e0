/*
 * Reads the command line against one table of options and runs what it asks for; the usage line
 * and --help are built from the same table. runCommandLine takes the rate options out first, then
 * looks up the first word left: it answers help and version itself and gives a command's words to
 * runCommand, which sorts them into operands and options by the row's operand text before calling
 * the row's function. windowRequestFor asks instead whether the words are files for the window,
 * using the same helpers with their messages dropped. A malformed row stops the build. Words are
 * passed on as views, so the caller's strings must outlive the call.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <ostream>
#include <sstream>
#include <system_error>

#include "cli/check.h"
#include "cli/convert_command.h"
#include "cli/export.h"
#include "cli/file_report.h"
#include "cli/info.h"
#include "cli/thumbnail.h"
#include "cli/video_formats.h"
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
    // The default applies only when the option is absent: its row starts at 1, so a 0 on the
    // command line has been refused before this.
    return runCheck(call.operands[0], call.rateOverride, usableCores(), call.out, call.err,
                    call.number("--pixels-per-byte").value_or(CLI_PIXELS_PER_BYTE));
}

int exportFrames(const CliCommandCall& call)
{
    // word() gives an empty view when --pixel-shape was not given, so pixelShapeChoiceNamed has to
    // accept an empty name as well as the listed choices.
    return runExport(call.operands[0], call.operands[1], call.rateOverride, usableCores(), call.err,
                     call.number("--pixels-per-byte").value_or(CLI_PIXELS_PER_BYTE), call.flag("--square"),
                     pixelShapeChoiceNamed(call.word("--pixel-shape")));
}

int thumbnail(const CliCommandCall& call)
{
    // runCommand has held the number between 1 and CLI_THUMBNAIL_MAX, so the cast loses nothing as
    // long as that maximum fits an int.
    const auto size = static_cast<int>(call.number("--size").value_or(CLI_THUMBNAIL_SIZE));
    return runThumbnail(call.operands[0], call.operands[1], size, call.err,
                        pixelShapeChoiceNamed(call.word("--pixel-shape")));
}

int convert(const CliCommandCall& call)
{
    return runConvertCommand(call);
}

// Reached through the choices pointer of the --format row, whenever a value is checked. A new row
// in VIDEO_FORMATS is therefore accepted, and listed in the error message, without a change here.
std::vector<std::string_view> formatNames()
{
    std::vector<std::string_view> names;
    for (const VideoFormatRow& row : VIDEO_FORMATS)
        names.push_back(row.name);
    return names;
}

std::vector<std::string_view> pixelShapeWords()
{
    std::vector<std::string_view> words;
    for (const PixelShapeChoiceName& entry : PIXEL_SHAPE_CHOICES)
        words.push_back(entry.word);
    return words;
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
    { "--export", {}, "[--pixels-per-byte N] [--square] [--pixel-shape S] DIR FILE",
      "decode every chunk once into DIR: frameNNNNN.png, frames.txt, audio.wav, within the same limit", COMMAND, {},
      nullptr, exportFrames },
    { "--convert", {}, "[--format F] [--force] [--square] [--quality N] [--pixel-shape S] OUT FILE...",
      "write FILE as the video OUT in the format its name ends in, or each FILE into the folder OUT as NAME.mkv "
      "(or --format's), never over a file unless --force",
      COMMAND, {}, nullptr, convert },
    { "--thumbnail", {}, "[--size N] [--pixel-shape S] FILE OUT.png",
      "write a picture of FILE at most N x N pixels (default 256) for file managers", COMMAND, {}, nullptr,
      thumbnail },
    { "--size", {}, "N", {}, COMMAND_OPTION, { 1, CLI_THUMBNAIL_MAX, "a size", " pixels" } },
    { "--pixels-per-byte", {}, "N", {}, COMMAND_OPTION, { 1, std::numeric_limits<std::uint32_t>::max(), "a number of pixels", " a byte" } },
    { "--square", {}, {}, {}, COMMAND_OPTION },
    { "--format", {}, "F", {}, COMMAND_OPTION, {}, nullptr, nullptr, formatNames },
    { "--force", {}, {}, {}, COMMAND_OPTION },
    { "--quality", {}, "N", {}, COMMAND_OPTION, { 0, CLI_QUALITY_MAX, "a quality", "" } },
    { "--pixel-shape", {}, "S",
      "show, export or convert the pixels as S: auto (as the file says), square, hires (half as wide as tall) or "
      "superhires (a quarter as wide as tall)",
      COMMAND_OPTION, {}, nullptr, nullptr, pixelShapeWords },
    { {}, {}, "[--pixel-shape S] FILE...",
      "play the files in the window, one after another, a folder as its CDXL files (no argument: an empty window)", WINDOW_FILES },
    { "--", {}, {}, "end the options: the words after it are files, even one that starts with -", END_OF_OPTIONS },
    { "--rate", {}, "HZ", "play audio at HZ (1000 to 64000) whatever the file says", RATE,
      { RATE_MIN_HZ, RATE_MAX_HZ, "a sample rate", " Hz" }, &RateOverride::sampleRate },
    { "--fps", {}, "N", "show chunks without audio N times a second (1 to 100)", RATE,
      { 1, RATE_MAX_FPS, "a frame rate", "" }, &RateOverride::framesPerSecond },
    { "--help", "-h", {}, "show this help", HELP },
    { "--version", {}, {}, "show the version", VERSION },
};

// Worked out from the row rather than stored in it: "--size" has operands "N" and no choices, so
// it takes a number; "--square" has no operands and is a flag; "--format" has choices and takes a
// word. Giving a flag operand text makes it a number option, and rowsAreSound then asks for its
// range and wording.
constexpr bool takesNumber(const CliOption& option)
{
    return option.kind == RATE || (option.kind == COMMAND_OPTION && !option.operands.empty() && !option.choices);
}

// Whether the option takes the word after it (or after '=').
constexpr bool takesValue(const CliOption& option)
{
    return takesNumber(option) || option.choices;
}

// The value in "NAME=VALUE"; none for any other word.
constexpr std::optional<std::string_view> joinedValue(std::string_view word, std::string_view name)
{
    // With the name "--size", "--size=64" gives "64" and "--sizes=64" gives none. "--size=" gives
    // an empty value, not none, so it is later refused as a wrong number. The length test comes
    // first because it keeps the index inside the word.
    if (word.size() > name.size() && word.starts_with(name) && word[name.size()] == '=')
        return word.substr(name.size() + 1);
    return std::nullopt;
}

// The row that a word names: by its name, its alias, or as NAME=N for one
// that takes a number; null for none.
constexpr const CliOption* findOption(std::string_view word)
{
    for (const CliOption& option : OPTIONS) {
        // The window's row has no name and many rows have no alias; without the two empty tests an
        // empty word would match them. A flag written with a value, such as "--force=1", matches
        // no row.
        if (!option.name.empty()
            && (word == option.name || (!option.alias.empty() && word == option.alias)
                || (takesValue(option) && joinedValue(word, option.name))))
            return &option;
    }
    return nullptr;
}

// What a command's operands, as the usage shows them, ask for: the words
// outside brackets, the last of which may be repeated ("FILE..."), and the
// options the brackets name ("[--size N]", "[--force]").
constexpr std::size_t CLI_COMMAND_OPTIONS_MAX = 5;

// The --convert row names five options and so fills the array; a sixth needs a larger
// CLI_COMMAND_OPTIONS_MAX, or fits turns false and the build stops.
struct CommandShape {
    std::size_t needed = 0;
    bool repeated = false;
    std::array<std::string_view, CLI_COMMAND_OPTIONS_MAX> options {};
    std::size_t optionCount = 0;
    bool fits = true; // false for more options than options holds
};

// For "[--size N] [--pixel-shape S] FILE OUT.png" the word "[--size" opens a bracket and records
// "--size", "N]" closes it uncounted, and the next pair does the same. FILE and OUT.png stand
// outside, so needed is 2, optionCount is 2 and repeated is false.
constexpr CommandShape shapeOf(std::string_view operands)
{
    CommandShape shape;
    bool bracketed = false;
    for (std::size_t start = 0; start < operands.size();) {
        // After the last word find returns npos, which min cuts to the text's size, so start ends
        // up past it and the loop stops. Words must be parted by exactly one space: a second one
        // would count as an empty operand.
        const std::size_t end = std::min(operands.find(' ', start), operands.size());
        std::string_view word = operands.substr(start, end - start);
        if (word.starts_with('[')) {
            bracketed = true;
            std::string_view name = word.substr(1);
            if (name.ends_with(']'))
                name.remove_suffix(1);
            if (shape.optionCount < shape.options.size())
                shape.options[shape.optionCount++] = name;
            else
                shape.fits = false;
        }
        if (!bracketed) {
            ++shape.needed;
            // Assigned afresh for each operand, so the last one decides: "OUT FILE..." leaves
            // needed at 2 and repeated true.
            shape.repeated = word.ends_with("...");
        }
        // Closed only after the count above, so that the word carrying the bracket, such as "N]"
        // or "[--force]", is not taken for an operand.
        if (word.ends_with(']'))
            bracketed = false;
        start = end + 1;
    }
    return shape;
}

// Checks at build time what the code below relies on without testing it again, so a new kind of
// row that needs a field should get its check here.
consteval bool rowsAreSound()
{
    std::size_t ends = 0;
    for (const CliOption& option : OPTIONS) {
        ends += option.kind == END_OF_OPTIONS ? 1 : 0;
        // takeRateOptions writes through rate and runCommand calls through run, neither with a
        // null test. The comparison works both ways: a row of another kind may not set them.
        if ((option.kind == RATE) != (option.rate != nullptr) || (option.kind == COMMAND) != (option.run != nullptr))
            return false;
        if (takesNumber(option) && (option.number.wants.empty() || option.number.low > option.number.high))
            return false;
        if (option.choices && (option.kind != COMMAND_OPTION || option.operands.empty()))
            return false;
        if (option.kind != COMMAND && option.kind != WINDOW_FILES)
            continue;
        const CommandShape shape = shapeOf(option.operands);
        if (!shape.fits)
            return false;
        for (std::size_t i = 0; i < shape.optionCount; ++i) {
            // This lets ownOptionAt dereference the result of findOption directly: a bracketed
            // name without a row of its own does not build.
            if (!findOption(shape.options[i]) || findOption(shape.options[i])->kind != COMMAND_OPTION)
                return false;
        }
    }
    return ends == 1;
}

static_assert(rowsAreSound(), "each option's row has what its kind needs, a command's own options have rows of "
                              "their own, and one row ends the options");

// Read from the table so that the parser and --help cannot disagree on the word. The assertion
// above makes sure that the search finds a row.
constexpr std::string_view CLI_END_OF_OPTIONS =
    std::find_if(std::begin(OPTIONS), std::end(OPTIONS), [](const CliOption& option) {
        return option.kind == END_OF_OPTIONS;
    })->name;

// The window's operands, whose brackets name its own options.
constexpr std::string_view CLI_WINDOW_OPERANDS =
    std::find_if(std::begin(OPTIONS), std::end(OPTIONS), [](const CliOption& option) {
        return option.kind == WINDOW_FILES;
    })->operands;

// takeWindowOptions reads the value of whatever option it finds as a pixel shape, without looking
// at the name. A second option in the window's brackets needs a change there too.
static_assert(shapeOf(CLI_WINDOW_OPERANDS).optionCount == 1
                  && shapeOf(CLI_WINDOW_OPERANDS).options[0] == "--pixel-shape",
              "the window's one option of its own is --pixel-shape, which takeWindowOptions takes");

// A lone "-" is no option.
bool isUnknownOption(std::string_view word)
{
    // Asks whether any row has the word, not whether the current command takes it. "--size" is
    // known here even after --check, where runCommand counts it as an operand; "--check --size 64
    // FILE" then has three operands for one and gets the usage line.
    return word.size() > 1 && word.starts_with('-') && !findOption(word);
}

// The separator appears only between two texts that are not empty. Loops can thus start from an
// empty string, and a row without operands gets no trailing space.
std::string joined(std::string_view first, std::string_view separator, std::string_view second)
{
    if (first.empty() || second.empty())
        return std::string(first.empty() ? second : first);
    return std::string(first) + std::string(separator) + std::string(second);
}

// --help's two columns: what to type, and what it does. A longer first
// column stands on a line of its own.
constexpr std::size_t CLI_HELP_COLUMN = 18;

// Both branches bring the text to 20 characters on the current line, the indent included, and two
// more spaces follow, so the help starts after 22. A first column of exactly 18 characters still
// shares the line.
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

// The separator "] [" closes one bracket and opens the next, which turns the two rate rows into
// "[--rate HZ] [--fps N]".
std::string usageLine()
{
    return "usage: zoetra [" + usageForms({ RATE }, "] [") + "] [" + usageForms({ WINDOW_FILES, COMMAND }, " | ")
        + "] | " + usageForms({ HELP, VERSION }, " | ");
}


int unknownOption(std::string_view word, std::ostream& err)
{
    // The word is whatever the user typed, so it goes through escapeForTerminal before it is
    // printed.
    err << "zoetra: unknown option " << escapeForTerminal(word) << '\n';
    return reportUsage(err);
}

void printHelp(std::ostream& out)
{
    out << usageLine() << "\n\n";
    for (const CliOption& option : OPTIONS) {
        if (!option.help.empty())
            out << helpLine(optionSynopsis(option), option.help);
    }
    out << "\n" << formatHelp() << "\n" << keyHelp();
}

// A decimal number from low to high; none for anything else.
std::optional<std::uint32_t> parseInRange(std::string_view text, std::uint32_t low, std::uint32_t high)
{
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars takes no sign or leading space for an unsigned number and stops at the first
    // character that is no digit, so the end test is what refuses "64px". A number too large for
    // 32 bits, such as 4294967296, comes back as an error.
    if (error != std::errc {} || end != text.data() + text.size() || text.empty() || value < low || value > high)
        return std::nullopt;
    return value;
}

// How many words an option with a value takes from words[i] on (none when
// it is not there), and its value, none when no word follows it.
struct NumberWords {
    std::size_t count = 0;
    std::optional<std::string_view> value;
};

// The next word is the value even when it looks like an option: "--rate --fps" yields "--fps",
// which then fails as a number. A caller that wants a value to stop at "--" has to pass only the
// words before it.
NumberWords numberWordsAt(std::span<const std::string_view> words, std::size_t i, const CliOption& option)
{
    if (words[i] == option.name)
        return i + 1 < words.size() ? NumberWords { 2, words[i + 1] } : NumberWords { 1, std::nullopt };
    if (const std::optional<std::string_view> value = joinedValue(words[i], option.name))
        return { 1, value };
    return {};
}

// The option's word among its choices, or none with a message on err.
std::optional<std::string_view> choiceOf(const CliOption& option, std::optional<std::string_view> value,
                                         std::ostream& err)
{
    const std::vector<std::string_view> choices = option.choices();
    if (value && std::find(choices.begin(), choices.end(), *value) != choices.end())
        return value;
    err << "zoetra: " << option.name << " wants ";
    for (std::size_t i = 0; i < choices.size(); ++i)
        err << (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") << choices[i];
    err << '\n';
    return std::nullopt;
}

// The option's number, or none with a message on err.
std::optional<std::uint32_t> numberOf(const CliOption& option, std::optional<std::string_view> value,
                                      std::ostream& err)
{
    const CliNumber& number = option.number;
    // A missing value and a wrong one end in the same message, which names the row's whole range.
    const std::optional<std::uint32_t> parsed = value ? parseInRange(*value, number.low, number.high) : std::nullopt;
    if (!parsed)
        err << "zoetra: " << option.name << " wants " << number.wants << " from " << number.low << " to "
            << number.high << number.unit << '\n';
    return parsed;
}

// The one of the command's own options that words[i] names, and how many
// words it takes (two for "--size N", one for "--size=N" or a flag); none
// when the word names none of them.
struct OwnOptionWords {
    const CliOption* option = nullptr;
    NumberWords words;
};

OwnOptionWords ownOptionAt(const CommandShape& shape, std::span<const std::string_view> words, std::size_t i)
{
    for (std::size_t k = 0; k < shape.optionCount; ++k) {
        const CliOption& option = *findOption(shape.options[k]);
        // A flag must match in full, while an option with a value also matches as NAME=VALUE.
        // "--square=1" is therefore not found here, and runCommand reports it as unknown.
        if (!takesValue(option) && words[i] == option.name)
            return { &option, { 1, std::nullopt } };
        if (const NumberWords taken = numberWordsAt(words, i, option); takesValue(option) && taken.count > 0)
            return { &option, taken };
    }
    return {};
}

// Runs a command on the words after it, of which the first optionWords
// stood before "--" and so may be its own options, wherever they stand
// among its operands.
int runCommand(const CliOption& command, std::span<const std::string_view> words, std::size_t optionWords,
               std::span<const std::string_view> commandLine, const RateOverride& rateOverride,
               const CliConverter& converter, const Catalog* catalog, std::ostream& out, std::ostream& err)
{
    // For "--thumbnail a.cdxl --size 64 a.png" the words are the four after the command: a.cdxl
    // becomes an operand, "--size 64" is taken as two words with the number 64, and a.png is the
    // second operand, which meets the needed 2.
    const CommandShape shape = shapeOf(command.operands);
    std::vector<CliGivenOption> given;
    std::vector<std::string_view> operands;
    for (std::size_t i = 0; i < words.size();) {
        // A command without options of its own takes a word like an option as an operand.
        const OwnOptionWords own = i < optionWords && shape.optionCount > 0
            ? ownOptionAt(shape, words.first(optionWords), i)
            : OwnOptionWords {};
        if (!own.option) {
            if (i < optionWords && shape.optionCount > 0 && isUnknownOption(words[i]))
                return unknownOption(words[i], err);
            operands.push_back(words[i++]);
            continue;
        }
        CliGivenOption option;
        option.option = own.option;
        if (own.option->choices) {
            const std::optional<std::string_view> word = choiceOf(*own.option, own.words.value, err);
            if (!word)
                return reportUsage(err);
            option.word = *word;
        } else if (takesNumber(*own.option)) {
            const std::optional<std::uint32_t> number = numberOf(*own.option, own.words.value, err);
            if (!number)
                return reportUsage(err);
            option.number = *number;
        }
        // An option given twice is kept twice, in order; CliCommandCall::find settles which one
        // counts.
        given.push_back(option);
        i += own.words.count;
    }
    // The commands index their operands without a test and rely on this one. "FILE" lets exactly
    // one through, "OUT FILE..." two or more.
    if (operands.size() < shape.needed || (operands.size() > shape.needed && !shape.repeated))
        return reportUsage(err);
    return command.run({ operands, rateOverride, given, commandLine, converter, catalog, out, err });
}

// Takes the window's own options (--pixel-shape, its only one) out of
// arguments, wherever they stand before a "--", leaving the rest in order.
// False, with a message on err, for a missing or wrong value.
bool takeWindowOptions(std::vector<std::string_view>& arguments, PixelShapeChoice& pixelShape, std::ostream& err)
{
    const CommandShape shape = shapeOf(CLI_WINDOW_OPERANDS);
    const auto end = std::find(arguments.begin(), arguments.end(), CLI_END_OF_OPTIONS);
    // A view into arguments, as end is an iterator into it, so arguments may be replaced only once
    // both are done with. On failure it stays as it was, though pixelShape may already hold an
    // earlier valid choice.
    const std::span<const std::string_view> options(arguments.begin(), end);
    std::vector<std::string_view> rest;
    for (std::size_t i = 0; i < options.size();) {
        const OwnOptionWords own = ownOptionAt(shape, options, i);
        if (!own.option) {
            rest.push_back(options[i++]);
            continue;
        }
        const std::optional<std::string_view> word = choiceOf(*own.option, own.words.value, err);
        if (!word)
            return false;
        pixelShape = pixelShapeChoiceNamed(*word);
        i += own.words.count;
    }
    // The "--" is kept with the words after it, because windowRequestFor still has to find it.
    rest.insert(rest.end(), end, arguments.end());
    arguments = std::move(rest);
    return true;
}

// Words that windowRequestFor refused: says on err when a value of the
// window's own options was wrong, then gives the usage line.
int refuseWindowWords(std::vector<std::string_view> arguments, std::ostream& err)
{
    // Run again just for its message, on a copy of the words. When no value was wrong it prints
    // nothing and the usage line stands alone.
    PixelShapeChoice unused {};
    takeWindowOptions(arguments, unused, err);
    return reportUsage(err);
}

} // namespace

// Lets other files read the table, which itself is local to this one. constinit makes it ready
// before any initialization at run time.
constinit const std::span<const CliOption> CLI_OPTIONS { OPTIONS };

// Hands back the exit code, so a caller can print and leave in one return.
int reportUsage(std::ostream& err)
{
    err << usageLine() << '\n';
    return EXIT_CLI_USAGE;
}

const CliGivenOption* CliCommandCall::find(std::string_view name) const
{
    // Searched from the back, so the last one wins: "--size 64 --size 128" gives 128. The pointer
    // leads into given and is good no longer than it.
    const auto found = std::find_if(given.rbegin(), given.rend(), [name](const CliGivenOption& option) {
        return option.option->name == name;
    });
    return found == given.rend() ? nullptr : &*found;
}

// None means that the option was not given, which leaves the default to the command. A number that
// was given has passed its row's range in runCommand.
std::optional<std::uint32_t> CliCommandCall::number(std::string_view name) const
{
    const CliGivenOption* option = find(name);
    return option ? std::optional<std::uint32_t>(option->number) : std::nullopt;
}

std::string_view CliCommandCall::word(std::string_view name) const
{
    const CliGivenOption* option = find(name);
    return option ? option->word : std::string_view {};
}

std::string optionSynopsis(const CliOption& option)
{
    // Gives "--help, -h" and "--rate HZ"; the window's row has no name, so its operands stand
    // alone.
    return joined(joined(option.name, ", ", option.alias), " ", option.operands);
}

std::string formatHelp()
{
    std::string help = "Formats of --convert (--format F, or OUT's extension):\n";
    for (const VideoFormatRow& row : VIDEO_FORMATS)
        help += helpLine(std::string(row.name) + " (" + std::string(row.extension) + ")", row.description);
    return help;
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

// Works on the whole line before a command is looked for, so "--rate 22050 --info a.cdxl" and
// "--info a.cdxl --rate 22050" both leave "--info a.cdxl". arguments changes only on success, but
// rateOverride may hold a value taken before the one that failed.
bool takeRateOptions(std::vector<std::string_view>& arguments, RateOverride& rateOverride, std::ostream& err)
{
    std::vector<std::string_view> rest;
    for (std::size_t i = 0; i < arguments.size();) {
        if (arguments[i] == CLI_END_OF_OPTIONS) {
            // Copies the "--" itself too; the callers need it to tell options from files.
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
        // The row's member pointer picks the field to set, and a repeated option overwrites the
        // earlier value.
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
    // Messages are dropped here, since a refusal may only mean that the words are a command.
    // runCommandLine reports them when given the same words.
    std::ostringstream unused;
    if (!takeRateOptions(rest, request.rateOverride, unused) || !takeWindowOptions(rest, request.pixelShape, unused))
        return std::nullopt;
    // No words at all give a request without files. "-a.cdxl" is refused, while "-- -a.cdxl" is a
    // file, as is a second "--". A lone "-" is refused too, although isUnknownOption does not
    // count it as an option.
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
                   std::ostream& err, const CliConverter& converter)
{
    std::vector<std::string_view> arguments = commandLine;
    RateOverride rateOverride;
    if (!takeRateOptions(arguments, rateOverride, err))
        return reportUsage(err);
    // Looked up only after the rate options are gone, as taking them out replaces the vector and
    // moves the words.
    const auto end = std::find(arguments.begin(), arguments.end(), CLI_END_OF_OPTIONS);
    const std::span<const std::string_view> options(arguments.begin(), end);
    // True for an empty line, for one with nothing but rate options, and for one that starts with
    // "--".
    if (options.empty())
        return reportUsage(err);
    // Only the first word can name a command: "a.cdxl --info" finds none and ends in the usage
    // line.
    const CliOption* command = findOption(options[0]);
    if (!command) {
        // An unknown option first, or the window's files with one among them.
        const auto unknown = std::find_if(options.begin(), options.end(), isUnknownOption);
        return unknown != options.end() ? unknownOption(*unknown, err) : refuseWindowWords(arguments, err);
    }
    // The first "--" ends the options and is no operand itself.
    std::vector<std::string_view> operands(options.begin() + 1, options.end());
    if (end != arguments.end())
        operands.insert(operands.end(), end + 1, arguments.end());
    switch (command->kind) {
    case COMMAND:
        // The count leaves out the command itself. For "--export d -- -a.cdxl" options holds two
        // words and operands "d" and "-a.cdxl", so optionWords is 1 and the second is not read as
        // an option. commandLine goes along as it was given, rate options included.
        return runCommand(*command, operands, options.size() - 1, commandLine, rateOverride, converter, catalog, out,
                          err);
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
    case COMMAND_OPTION:
        // A line that starts with a command's own option is no command, but it may be a window
        // line with a wrong --pixel-shape value, which this reports.
        return refuseWindowWords(arguments, err);
    default:
        break;
    }
    // Reached by --help or --version with words after them. Rate options and "--" do not get as
    // far as the switch, because they were taken out or cut off above, and the window's row has no
    // name to be found by.
    return reportUsage(err);
}

} // namespace zoetra
