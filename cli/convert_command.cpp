/*
 * Fills one request from a call's options and operands, then settles the format by what the output
 * path is: an existing folder, or a file name whose ending decides. Each refusal writes its reason
 * to the call's error stream and returns before the converter or the other program is reached.
 */
#include "cli/convert_command.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>

#include "cli/file_report.h"
#include "cli/sibling_program.h"
#include "texts/terminal.h"

namespace zoetra {

namespace {

std::string extensionList()
{
    std::string list;
    for (const VideoFormatRow& row : VIDEO_FORMATS)
        list += (list.empty() ? "" : ", ") + std::string(row.extension);
    return list;
}

} // namespace

int runConvertCommand(const CliCommandCall& call)
{
    ConvertRequest request;
    request.force = call.flag("--force");
    request.square = call.flag("--square");
    request.pixelShape = pixelShapeChoiceNamed(call.word("--pixel-shape"));
    request.quality = call.number("--quality");
    request.rateOverride = call.rateOverride;
    // Indexing is unchecked, so the caller must have made sure that an output operand is there.
    request.out = call.operands[0];
    request.files = call.operands.subspan(1);
    const CliGivenOption* format = call.find("--format");
    const VideoFormatRow* named = format ? formatNamed(format->word) : nullptr;

    // With an error code the test does not throw; a path that cannot be examined counts as no
    // folder and goes on to the name checks.
    std::error_code error;
    request.intoFolder = std::filesystem::is_directory(std::string(request.out), error);
    if (request.intoFolder) {
        // Without a named format the table's first row is the default, so reordering the rows
        // changes it.
        request.format = named ? named->format : VIDEO_FORMATS[0].format;
    } else if (request.out.ends_with('/')) {
        call.err << about(request.out) << "no folder to convert into\n";
        return EXIT_CLI_NO_FILE;
    } else if (request.files.size() > 1) {
        call.err << about(request.out) << "no folder, and several files convert only into one\n";
        return reportUsage(call.err);
    } else if (const VideoFormatRow* byName = formatForPath(request.out); !byName) {
        call.err << about(request.out) << "the name ends in none of " << extensionList() << "\n";
        return reportUsage(call.err);
    } else if (named && named != byName) {
        // Rows are compared by address, so both lookups must point into the same table.
        call.err << about(request.out) << "the name ends in " << byName->extension << ", not in --format "
                 << named->name << "'s " << named->extension << "\n";
        return reportUsage(call.err);
    } else {
        request.format = byName->format;
    }
    if (call.converter)
        return call.converter(request, call.err);
    return replaceWithProgramBeside(ZOETRA_CONVERT_PROGRAM, ZOETRA_CONVERT_PROGRAM, call.commandLine, EXIT_CLI_NO_FILE,
                                    call.err);
}

} // namespace zoetra
