// The zoetra program: the headless command line, or for arguments that ask
// for the window, the window program beside it (zoetra-window), which takes
// the same arguments; --convert goes on in zoetra-convert beside it once
// its words are checked. The window and the converter are programs of their
// own so that the command line, a thumbnailer's run included, starts
// without loading the window's libraries or FFmpeg's.
#include <iostream>
#include <memory>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/sibling_program.h"
#include "texts/catalog.h"

int main(int argc, char** argv)
{
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    if (zoetra::windowRequestFor(arguments))
        return zoetra::replaceWithProgramBeside(ZOETRA_WINDOW_PROGRAM, argc > 0 ? argv[0] : ZOETRA_WINDOW_PROGRAM,
                                                arguments, zoetra::EXIT_WINDOW_FAILED, std::cerr);
    const std::unique_ptr<zoetra::Catalog> catalog = zoetra::openCatalog();
    return zoetra::runCommandLine(arguments, catalog.get(), std::cout, std::cerr);
}
