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
    std::unique_ptr<Animation> animation = openAnimation(std::string(path), &failure);
    if (!animation) {
        err << about(path) << describeOpenFailure(failure) << '\n';
        return EXIT_CLI_NO_FILE;
    }
    applyRateOverride(*animation, rateOverride);
    out << describeAnimation(*animation, catalog) << '\n';
    // Only a warning: the window plays the complete chunks.
    reportScanEnd(path, *animation, err);
    return EXIT_CLI_OK;
}

} // namespace zoetra
