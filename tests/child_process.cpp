/*
 * Runs a program as a child process and gives the test its pid, output or exit status. Both
 * launchers build the argument array before forking, and the child then only sets itself up and
 * calls execv. startProgram returns at once, so its caller follows the pid with waitUntil or
 * waitForFile and collects it with waitForExit. runOnTerminal does the whole cycle itself.
 */
#include "tests/child_process.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace zoetra::testing {

namespace {

// The program and its arguments as execv takes them, pointing into words.
std::vector<char*> argvOf(std::vector<std::string>& words)
{
    std::vector<char*> argv;
    // By reference, since a copy's data() would dangle after each pass; words must outlive the
    // result and stay unchanged.
    for (std::string& word : words)
        argv.push_back(word.data());
    // execv finds the end of the list by this null.
    argv.push_back(nullptr);
    return argv;
}

} // namespace

pid_t startProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& logs,
                   ChildLimits limits)
{
    std::vector<std::string> words { program };
    words.insert(words.end(), arguments.begin(), arguments.end());
    const std::vector<char*> argv = argvOf(words);
    const std::string err = logs + ".err";
    const pid_t pid = fork();
    if (pid == 0) {
        // Affinity and resource limits survive execv, so setting them here binds the program and
        // leaves the test process as it was.
        if (limits.oneCore) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(sched_getcpu() < 0 ? 0 : sched_getcpu(), &one);
            sched_setaffinity(0, sizeof one, &one);
        }
        if (limits.stack != 0) {
            const rlimit limit { limits.stack, limits.stack };
            setrlimit(RLIMIT_STACK, &limit);
        }
        if (limits.addressSpace != 0) {
            const rlimit limit { limits.addressSpace, limits.addressSpace };
            setrlimit(RLIMIT_AS, &limit);
        }
        if (FILE* file = std::freopen(err.c_str(), "w", stderr); !file)
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

TerminalRun runOnTerminal(const std::string& program, const std::vector<std::string>& arguments,
                          unsigned short columns)
{
    std::vector<std::string> words { program };
    words.insert(words.end(), arguments.begin(), arguments.end());
    const std::vector<char*> argv = argvOf(words);
    winsize size {};
    size.ws_row = 24;
    size.ws_col = columns;
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    TerminalRun run;
    if (pid < 0) {
        ADD_FAILURE() << "forkpty: " << std::strerror(errno);
        return run;
    }
    // Drained before waiting: a child that fills the terminal's buffer blocks in write and would
    // never exit.
    char buffer[4096];
    // Until the child has closed its side: EIO on Linux, or the end.
    for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        run.text.append(buffer, static_cast<std::size_t>(got));
    }
    close(terminal);
    run.code = waitForExit(pid);
    return run;
}

int waitForExit(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit with 3 gives 3; an end by signal 11 gives 128 + 11 = 139.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool waitUntil(pid_t pid, const std::function<bool()>& seen, const std::string& what)
{
    while (!seen()) {
        int status = 0;
        // WNOHANG returns 0 while the child runs. A match also reaps it, so after false the pid
        // must not be passed to waitForExit.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ADD_FAILURE() << "the program ended before " << what;
            return false;
        }
        usleep(500);
    }
    return true;
}

bool waitForFile(pid_t pid, const std::string& path)
{
    return waitUntil(pid, [&path] { return std::filesystem::exists(path); }, path + " appeared");
}

std::string contents(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

} // namespace zoetra::testing
