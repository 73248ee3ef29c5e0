#include "gui/quit_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace zoetra {

namespace {

int signalPipe[2] = { -1, -1 };

// Set once the main loop has ended; read by the handlers.
std::atomic<bool> loopEnded { false };
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");
// The last quit signal that came, for the deadline to end the program with.
volatile std::sig_atomic_t quitSignal = SIGTERM;

// Ends the program by the signal, with its default action.
void endBy(int number)
{
    ::signal(number, SIG_DFL);
    ::raise(number);
}

extern "C" void onDeadline(int)
{
    endBy(quitSignal);
}

extern "C" void onQuitSignal(int number)
{
    if (loopEnded.load()) {
        endBy(number);
        return;
    }
    // The interrupted code may be about to look at errno.
    const int savedErrno = errno;
    quitSignal = number;
    ::alarm(QUIT_SIGNAL_DEADLINE_S);
    const char byte = 1;
    // A full pipe already holds a quit request.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

bool handle(int number, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(number, &action, nullptr) == 0;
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
        ::alarm(0);
        QCoreApplication::exit(0);
    });
    return handle(SIGALRM, onDeadline) && handle(SIGINT, onQuitSignal) && handle(SIGTERM, onQuitSignal);
}

int runMainLoop()
{
    const int code = QCoreApplication::exec();
    loopEnded = true;
    return code;
}

} // namespace zoetra
