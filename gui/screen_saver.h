// Keeping the desktop's screen saver off while an animation plays. GUI thread
// only. The video area holds a ScreenSaver it does not own; the program's is a
// SessionScreenSaver, tests count calls on their own.
#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>

#include <cstdint>
#include <variant>

namespace zoetra {

class ScreenSaver {
public:
    virtual ~ScreenSaver() = default;
    // Each inhibit is followed by at most one release; the video area never
    // inhibits twice in a row.
    virtual void inhibit() = 0;
    virtual void release() = 0;
};

// The desktop's screen saver on the session bus (or the bus given): asked
// through org.freedesktop.ScreenSaver, and where that is missing or refuses,
// through the desktop portal's Inhibit (the only way a sandbox or a GNOME
// session offers). The way that answered is asked first from then on. Calls
// never block: without a bus or without either service, nothing happens.
class SessionScreenSaver final : public QObject, public ScreenSaver {
    Q_OBJECT
public:
    // reason is what the desktop may show as why the screen stays on.
    explicit SessionScreenSaver(QString reason, QObject* parent = nullptr,
                                const QDBusConnection& bus = QDBusConnection::sessionBus());
    ~SessionScreenSaver() override;

    void inhibit() override;
    void release() override;

    // Whether the desktop has granted an inhibition that is still held.
    [[nodiscard]] bool inhibiting() const { return !std::holds_alternative<std::monostate>(held_); }
    // Whether an Inhibit call still waits for its answer.
    [[nodiscard]] bool waiting() const { return pending_; }

private:
    // Nothing, the screen saver's cookie, or the portal's request that holds
    // the inhibition until it is closed.
    using Held = std::variant<std::monostate, std::uint32_t, QDBusObjectPath>;
    enum class Way { SCREEN_SAVER, PORTAL };

    // Asks way; when it fails and otherWayLeft, asks the other one.
    void sendInhibit(Way way, bool otherWayLeft);
    void hold(Held granted);
    void sendRelease();

    QString reason_;
    QDBusConnection bus_;
    bool wanted_ = false;     // the last call was inhibit
    bool pending_ = false;    // an Inhibit call awaits its reply
    Way firstWay_ = Way::SCREEN_SAVER;
    Held held_;
};

} // namespace zoetra
