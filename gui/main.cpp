// The zoetra program: the window, or with an option the headless command line.
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/application.h"
#include "gui/catalog.h"
#include "gui/cli.h"

int main(int argc, char** argv)
{
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const std::unique_ptr<zoetra::Catalog> catalog = zoetra::openCatalog();
    // Besides the rate options, no argument opens the window, one that is no
    // option opens the window on that file; everything else is the command
    // line's, which reads the rate options again.
    std::vector<std::string_view> rest = arguments;
    zoetra::RateOverride rateOverride;
    if (!zoetra::takeRateOptions(rest, rateOverride, std::cerr))
        return zoetra::runCommandLine(arguments, catalog.get(), std::cout, std::cerr);
    if (rest.empty())
        return zoetra::runApplication(argc, argv, catalog.get(), std::nullopt, rateOverride);
    if (rest.size() == 1 && !rest[0].starts_with('-'))
        return zoetra::runApplication(argc, argv, catalog.get(), std::string(rest[0]), rateOverride);
    return zoetra::runCommandLine(arguments, catalog.get(), std::cout, std::cerr);
}
