/*
 * Waits on conditions by polling them against a deadline, so that a test fails instead of hanging.
 * The private bus runs a child process, reads the address it prints through a pipe and opens named
 * connections to that address, so start() has to succeed before connect() is of use. When the bus
 * goes, its connections are closed first; then the child is stopped.
 */
#include "tests/gui_test_support.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QDeadlineTimer>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace zoetra::testing {

bool runEventsUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(5000);
    // done() is asked before the clock, so a condition that already holds gives true without any
    // event being handled.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

int playerThreads(int expected)
{
    auto count = [] {
        int named = 0;
        // A thread may end between being listed and being read; its name then cannot be read and
        // it is not counted.
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            if (std::getline(comm, name) && name == "Zoetra")
                ++named;
        }
        return named;
    };
    // A joined thread may stay listed for a moment while the kernel lets it go.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int named = count();
    while (named != expected && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        named = count();
    }
    return named;
}

PrivateBus::~PrivateBus()
{
    for (const QString& name : names_)
        QDBusConnection::disconnectFromBus(name);
    if (daemon_ > 0) {
        kill(daemon_, SIGTERM);
        // Reaps the child, which would otherwise stay a zombie while the tests run.
        waitpid(daemon_, nullptr, 0);
    }
}

QString PrivateBus::start()
{
    const QByteArray program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).toLocal8Bit();
    if (program.isEmpty())
        return QStringLiteral("dbus-daemon is not installed");
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return QStringLiteral("no pipe for dbus-daemon");
    daemon_ = fork();
    if (daemon_ == 0) {
        // The copy on standard output has no close-on-exec flag, so it outlives the exec while
        // both pipe ends close.
        dup2(pipeEnds[1], STDOUT_FILENO);
        execl(program.constData(), program.constData(), "--session", "--nofork", "--print-address", nullptr);
        // Not exit(): the child is a copy of the test process and must not run its exit handlers
        // or flush its buffers.
        _exit(127);
    }
    // With the parent's writing end closed, a daemon that dies gives end of file here.
    close(pipeEnds[1]);
    // The daemon prints its address as one line once it listens.
    std::string line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char byte = 0;
    while (daemon_ > 0 && std::chrono::steady_clock::now() < until) {
        pollfd ready { pipeEnds[0], POLLIN, 0 };
        // Waits in slices of 100 ms so that the deadline is looked at even when nothing is
        // printed.
        if (poll(&ready, 1, 100) <= 0)
            continue;
        if (read(pipeEnds[0], &byte, 1) != 1 || byte == '\n')
            break;
        line += byte;
    }
    close(pipeEnds[0]);
    // Only a newline as the last byte read proves a whole line; after end of file or the deadline,
    // byte holds something else.
    if (daemon_ < 0 || byte != '\n')
        return QStringLiteral("dbus-daemon did not start");
    address_ = QString::fromStdString(line).trimmed();
    return address_.isEmpty() ? QStringLiteral("dbus-daemon gave no address") : QString();
}

QDBusConnection PrivateBus::connect(const QString& name)
{
    names_.push_back(name);
    return QDBusConnection::connectToBus(address_, name);
}

} // namespace zoetra::testing
