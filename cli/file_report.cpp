#include "cli/file_report.h"

#include <ostream>

#include "texts/open_failure.h"
#include "texts/terminal.h"

namespace zoetra {

std::string about(std::string_view path)
{
    return "zoetra: " + escapeForTerminal(path) + ": ";
}

std::string describeForTerminal(const OutputError& error)
{
    return about(error.path) + describeOutputError(error);
}

bool openWithBuffers(std::string_view path, const RateOverride& rateOverride, std::ostream& err, OpenedFile& opened)
{
    OpenFailure failure;
    opened.animation = openForReading(std::string(path), opened.buffers, &failure);
    if (!opened.animation) {
        err << about(path) << describeOpenFailure(failure) << '\n';
        return false;
    }
    applyRateOverride(*opened.animation, rateOverride);
    return true;
}

void reportFailures(std::string_view path, const FailedReads& failed, std::ostream& err)
{
    for (const auto& [chunk, result] : failed.first)
        err << about(path) << "chunk " << chunk + 1 << ": " << readResultName(result) << " ("
            << describeReadResult(result) << ")\n";
    if (failed.count > failed.first.size())
        err << about(path) << "and " << failed.count - failed.first.size() << " more failed chunks\n";
}

bool reportScanEnd(std::string_view path, const Animation& animation, std::ostream& err)
{
    const std::string scanEnd = describeScanEnd(animation);
    if (!scanEnd.empty())
        err << about(path) << scanEnd << '\n';
    return !scanEnd.empty();
}

} // namespace zoetra
