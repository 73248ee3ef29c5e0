// The zoetra program: the headless command line, or for arguments that ask
// for the window, the window program beside it (zoetra-window), which takes
// the same arguments. The window is a program of its own so that the command
// line, a thumbnailer's run included, starts without loading the window's
// libraries.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/command_line.h"
#include "texts/catalog.h"
#include "texts/terminal.h"

namespace {

// Replaces this process with the window program, with the same arguments
// and environment; returns the exit code only when that fails. The program
// is found from this one's own file, never from the arguments or the
// environment.
int startWindowProgram(char** argv)
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        std::cerr << "zoetra: cannot find the window program: " << error.message() << '\n';
        return zoetra::EXIT_WINDOW_FAILED;
    }
    const std::filesystem::path window = self.parent_path() / ZOETRA_WINDOW_PROGRAM;
    ::execv(window.c_str(), argv);
    const int reason = errno;
    std::cerr << "zoetra: cannot start " << zoetra::escapeForTerminal(window.string()) << ": "
              << std::strerror(reason) << '\n';
    return zoetra::EXIT_WINDOW_FAILED;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    if (zoetra::windowRequestFor(arguments))
        return startWindowProgram(argv);
    const std::unique_ptr<zoetra::Catalog> catalog = zoetra::openCatalog();
    return zoetra::runCommandLine(arguments, catalog.get(), std::cout, std::cerr);
}
