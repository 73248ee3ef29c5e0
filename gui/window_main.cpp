// The window program, which zoetra starts for the window: the window, or
// with an option the headless command line, as zoetra takes them. No argument
// opens the window, words that are no options open it on those files, and
// the rate options and --pixel-shape may stand beside either.
#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "gui/start_up.h"
#include "texts/catalog.h"

int main(int argc, char** argv)
{
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const std::unique_ptr<zoetra::Catalog> catalog = zoetra::openCatalog();
    if (const std::optional<zoetra::WindowRequest> window = zoetra::windowRequestFor(arguments)) {
        const std::vector<std::string> files(window->files.begin(), window->files.end());
        // Qt takes options of its own from what it is given: none after "--".
        const int qtArgc = static_cast<int>(std::find(argv + 1, argv + argc, std::string_view("--")) - argv);
        return zoetra::runApplication(qtArgc, argv, catalog.get(), files, window->rateOverride,
                                      window->pixelShape);
    }
    return zoetra::runCommandLine(arguments, catalog.get(), std::cout, std::cerr);
}
