#include "tests/gui_test_support.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QDeadlineTimer>
#include <QThread>

#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>
#include <string>

namespace zoetra::testing {

bool runEventsUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(5000);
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
    daemon_.kill();
    daemon_.waitForFinished();
}

QString PrivateBus::start()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty())
        return QStringLiteral("dbus-daemon is not installed");
    daemon_.start(program, { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address") });
    if (!daemon_.waitForStarted() || !runEventsUntil([&] { return daemon_.canReadLine(); }))
        return QStringLiteral("dbus-daemon did not start");
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    return address_.isEmpty() ? QStringLiteral("dbus-daemon gave no address") : QString();
}

QDBusConnection PrivateBus::connect(const QString& name)
{
    names_.push_back(name);
    return QDBusConnection::connectToBus(address_, name);
}

} // namespace zoetra::testing
