// A program run as a child of a test, for what only a whole process shows
// (signals, limits, a terminal, its exit code): started with an argument
// list, its standard error into a file or on a pseudo-terminal, and waited
// for at points the test can see, never for a length of time. Called on the test's thread; linked into the
// tests that run a program.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace zoetra::testing {

struct ChildLimits {
    bool oneCore = false;
    rlim_t addressSpace = 0; // bytes; 0 for none
    rlim_t stack = 0;        // bytes, which each new thread reserves; 0 for as it is
};

// Starts program with these arguments, its standard error into logs +
// ".err"; the pid, or -1 when it cannot fork.
pid_t startProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& logs,
                   ChildLimits limits = {});

// What a program wrote on a terminal (a pseudo-terminal that the test reads
// to the end, as standard input, output and error), and its exit code.
struct TerminalRun {
    std::string text;
    int code = -1;
};

// Runs program with these arguments on a terminal columns wide, to its end.
TerminalRun runOnTerminal(const std::string& program, const std::vector<std::string>& arguments,
                          unsigned short columns);

// The exit code, or 128 + the signal that ended it, as a shell gives it.
int waitForExit(pid_t pid);

// Waits until seen() is true; false, with a failure of the test naming
// what, when the child ended first.
bool waitUntil(pid_t pid, const std::function<bool()>& seen, const std::string& what);

// Waits until path exists; false when the child ended first.
bool waitForFile(pid_t pid, const std::string& path);

// The bytes of the file at path; empty when there is none.
std::string contents(const std::string& path);

} // namespace zoetra::testing
