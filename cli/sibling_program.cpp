/*
 * Finds the running executable's folder through /proc/self/exe, builds an argument vector and
 * calls execv; control comes back only on failure, reported on err and answered with failureCode.
 */
#include "cli/sibling_program.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "texts/terminal.h"

namespace zoetra {

int replaceWithProgramBeside(std::string_view program, std::string_view argv0,
                             std::span<const std::string_view> arguments, int failureCode, std::ostream& err)
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        err << "zoetra: cannot find " << program << ": " << error.message() << '\n';
        return failureCode;
    }
    const std::filesystem::path path = self.parent_path() / program;
    std::vector<std::string> words { std::string(argv0) };
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into words, which must not change from here until execv.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // A successful execv discards this process's memory, unflushed output included.
    err.flush();
    ::execv(path.c_str(), argv.data());
    // Saved at once, since the output below may change errno.
    const int reason = errno;
    err << "zoetra: cannot start " << escapeForTerminal(path.string()) << ": " << std::strerror(reason) << '\n';
    return failureCode;
}

} // namespace zoetra
