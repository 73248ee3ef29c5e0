// The zoetra program: its command line.
#include <iostream>
#include <string_view>
#include <vector>

#include "gui/catalog.h"
#include "gui/cli.h"

int main(int argc, char** argv)
{
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const std::unique_ptr<zoetra::Catalog> catalog = zoetra::openCatalog();
    return zoetra::runCommandLine(arguments, catalog.get(), std::cout, std::cerr);
}
