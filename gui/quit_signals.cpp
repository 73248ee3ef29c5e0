#include "gui/quit_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace zoetra {

namespace {

int signalPipe[2] = { -1, -1 };

// Whether the main loop runs and so reads the pipe; the handler reads it.
std::atomic<bool> loopReads { false };
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");

extern "C" void onQuitSignal(int number)
{
    if (!loopReads.load()) {
        // Delivered again with the default action once the handler returns.
        ::signal(number, SIG_DFL);
        ::raise(number);
        return;
    }
    // The interrupted code may be about to look at errno.
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a quit request.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

bool installQuitSignals()
{
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

int runMainLoop()
{
    // Set from inside the loop, once it handles events.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { loopReads = true; });
    const int code = QCoreApplication::exec();
    loopReads = false;
    return code;
}

} // namespace zoetra
