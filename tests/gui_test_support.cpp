/*
 * Two waits by polling: one runs the Qt event loop between looks at a condition, the other counts
 * this process's threads by name in /proc until the count fits.
 */
#include "tests/gui_test_support.h"

#include <QCoreApplication>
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
        // done() is asked before the deadline, so a condition that already holds returns true
        // without handling events.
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
            // A thread that ends after it was listed leaves no name to read and is not counted.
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
    // After the wait the last count is returned, fitting or not, for the caller to compare.
    return named;
}

} // namespace zoetra::testing
