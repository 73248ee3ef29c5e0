// Helpers of the widget tests: running the GUI thread's event loop until a
// condition holds, looking at the player threads of this process, and a
// screen saver that counts. GUI thread only.
#pragma once

#include <QDBusConnection>
#include <QString>

#include <sys/types.h>

#include <functional>
#include <vector>

#include "gui/screen_saver.h"

namespace zoetra::testing {

// Handles events until done() is true, or for at most five seconds; false
// when it never became true.
bool runEventsUntil(const std::function<bool()>& done);

// How many threads of this process are named "Zoetra", the player's name,
// once that count is expected (or after a wait of two seconds).
int playerThreads(int expected);

// A screen saver that only counts what it was asked to do.
class CountingScreenSaver final : public ScreenSaver {
public:
    void inhibit() override { ++inhibits; }
    void release() override { ++releases; }
    int inhibits = 0;
    int releases = 0;
};

// A session bus of the test's own (a dbus-daemon child), so that a test
// needs no desktop session; each party to it has a connection by name,
// closed when the bus goes. Without dbus-daemon, start() says why. The child
// is started with a plain fork: QProcess starts children with a clone that
// shares the test's memory, which ThreadSanitizer cannot follow and then
// reports races between threads that hold the same lock.
class PrivateBus {
public:
    PrivateBus() = default;
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    ~PrivateBus();

    // Empty when the bus runs; else why not.
    [[nodiscard]] QString start();
    [[nodiscard]] QDBusConnection connect(const QString& name);

private:
    pid_t daemon_ = -1;
    QString address_;
    std::vector<QString> names_;
};

} // namespace zoetra::testing
