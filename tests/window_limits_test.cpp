// The window program started under limits that leave it short of memory, of
// threads or of a session bus: it either ends at once with a message and 20,
// or it runs and ends on SIGTERM like any window. The limits are set in the
// child only; plain builds only, since the sanitizers do not run under a
// memory limit.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "cli/command_line.h"
#include "tests/support/temp_dir.h"

namespace zoetra {
namespace {

constexpr int START_MS = 5000;  // to end when something is short
constexpr int QUIT_MS = 1000;   // to end after SIGTERM when it runs

enum class Outcome {
    FAILS,  // ends with 20 and a message within START_MS
    RUNS,   // still runs after START_MS, and SIGTERM ends it
    EITHER, // one or the other: near what start-up needs
};

struct LimitCase {
    const char* name;
    rlim_t addressSpace; // bytes
    rlim_t stack;        // bytes, and every thread's stack by default; 0 leaves it
    bool deadBus;        // a session bus address where no bus listens
    Outcome outcome;
    const char* message; // in the message of a start that fails
};

constexpr rlim_t MIB = rlim_t { 1 } << 20;

void PrintTo(const LimitCase& c, std::ostream* out)
{
    *out << c.name;
}

class WindowUnderLimits : public ::testing::TestWithParam<LimitCase> {
protected:
    // Starts the program with its standard error in a file and the limits of
    // the case.
    pid_t start(const LimitCase& c)
    {
        const std::string runtime = dir.file("runtime");
        EXPECT_EQ(::mkdir(runtime.c_str(), 0700), 0);
        std::vector<std::string> environment = {
            "QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime, "XDG_CONFIG_HOME=" + dir.file("config"),
            "HOME=" + dir.path().string(), "SDL_AUDIODRIVER=dummy", "LANGUAGE=en", "LC_ALL=C",
        };
        if (c.deadBus)
            environment.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir.file("no-bus"));
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string program = ZOETRA_WINDOW_PROGRAM;
        char* argv[] = { program.data(), nullptr };
        const int errors = ::open(dir.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(errors, 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const rlimit addressSpace { c.addressSpace, c.addressSpace };
            const rlimit stack { c.stack, c.stack };
            if (::dup2(errors, STDERR_FILENO) < 0 || ::setrlimit(RLIMIT_AS, &addressSpace) != 0
                || (c.stack != 0 && ::setrlimit(RLIMIT_STACK, &stack) != 0))
                ::_exit(127);
            ::execve(program.c_str(), argv, envp.data());
            ::_exit(127);
        }
        ::close(errors);
        return pid;
    }

    // The child's wait status once it ends within ms, or nothing.
    static std::optional<int> waitFor(pid_t pid, int ms)
    {
        const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (handle < 0)
            return std::nullopt;
        pollfd ended { handle, POLLIN, 0 };
        const int ready = ::poll(&ended, 1, ms);
        ::close(handle);
        int status = 0;
        if (ready != 1 || ::waitpid(pid, &status, 0) != pid)
            return std::nullopt;
        return status;
    }

    std::string errorsWritten() const
    {
        std::ifstream in(dir.file("stderr"));
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }

    testing::TempDir dir;
};

TEST_P(WindowUnderLimits, EndsWithAMessageOrRunsAndEndsOnSigterm)
{
    const LimitCase& c = GetParam();
    const pid_t pid = start(c);
    ASSERT_GT(pid, 0);
    const std::optional<int> early = waitFor(pid, START_MS);
    if (early) {
        EXPECT_NE(c.outcome, Outcome::RUNS) << errorsWritten();
        ASSERT_TRUE(WIFEXITED(*early)) << "ended by signal " << WTERMSIG(*early) << ": " << errorsWritten();
        EXPECT_EQ(WEXITSTATUS(*early), EXIT_WINDOW_FAILED) << errorsWritten();
        EXPECT_NE(errorsWritten().find("zoetra: cannot open the window: "), std::string::npos) << errorsWritten();
        if (c.outcome == Outcome::FAILS) {
            EXPECT_NE(errorsWritten().find(c.message), std::string::npos) << errorsWritten();
        }
        return;
    }
    EXPECT_NE(c.outcome, Outcome::FAILS) << "still runs after " << START_MS << " ms: " << errorsWritten();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    const std::optional<int> quit = waitFor(pid, QUIT_MS);
    if (!quit) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        FAIL() << "SIGTERM did not end it within " << QUIT_MS << " ms: " << errorsWritten();
    }
    // A start slowed by a busy machine ends by the signal itself.
    EXPECT_TRUE((WIFEXITED(*quit) && WEXITSTATUS(*quit) == 0) || (WIFSIGNALED(*quit) && WTERMSIG(*quit) == SIGTERM))
        << "status " << *quit << ": " << errorsWritten();
}

// The libraries alone take about 90 MiB of address space, and start-up wants
// 64 MiB beyond them.
INSTANTIATE_TEST_SUITE_P(
    Limits, WindowUnderLimits,
    ::testing::Values(LimitCase { "memory_100MB", 100'000 * 1024, 0, false, Outcome::FAILS, "memory limit" },
                      LimitCase { "memory_140MiB", 140 * MIB, 0, false, Outcome::EITHER, "" },
                      LimitCase { "memory_160MiB", 160 * MIB, 0, false, Outcome::EITHER, "" },
                      LimitCase { "memory_180MiB", 180 * MIB, 0, false, Outcome::EITHER, "" },
                      LimitCase { "memory_512MiB", 512 * MIB, 0, false, Outcome::RUNS, "" },
                      LimitCase { "no_thread", 512 * MIB, 1024 * MIB, false, Outcome::FAILS, "thread" },
                      LimitCase { "no_bus", 512 * MIB, 0, true, Outcome::RUNS, "" }),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace zoetra
