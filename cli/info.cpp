#include "cli/info.h"

#include <memory>
#include <ostream>
#include <string>

#include "cli/command_line.h"
#include "cli/file_report.h"
#include "texts/description.h"
#include "texts/open_failure.h"

namespace zoetra {

int runInfo(std::string_view path, const RateOverride& rateOverride, const Catalog* catalog, std::ostream& out,
            std::ostream& err)
{
    OpenFailure failure;
    FileSummary summary = summariseFile(std::string(path), &failure);
    if (!summary.animation) {
        err << about(path) << describeOpenFailure(failure) << '\n';
        return EXIT_CLI_NO_FILE;
    }
    applyRateOverride(*summary.animation, rateOverride);
    out << describeAnimation(*summary.animation, catalog) << '\n';
    // Only warnings: the window plays the complete chunks and shows the
    // ones that can be read.
    reportUnreadableChunks(path, *summary.animation, err);
    reportScanEnd(path, summary.animation->scanEnd, summary.chunkCount, err);
    return EXIT_CLI_OK;
}

} // namespace zoetra
