// Keeping the desktop's screen saver off while an animation plays. GUI thread
// only. The video area holds a ScreenSaver it does not own; the program's is a
// SessionScreenSaver, tests count calls on their own.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace zoetra {

class ScreenSaver {
public:
    virtual ~ScreenSaver() = default;
    // Each inhibit is followed by at most one release; the video area never
    // inhibits twice in a row.
    virtual void inhibit() = 0;
    virtual void release() = 0;
};

// org.freedesktop.ScreenSaver on the session bus (or the bus given). Calls
// never block: without a bus or without the service, nothing happens.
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
    [[nodiscard]] bool inhibiting() const { return cookie_.has_value(); }
    // Whether an Inhibit call still waits for its answer.
    [[nodiscard]] bool waiting() const { return pending_; }

private:
    void sendInhibit();
    void sendUnInhibit(std::uint32_t cookie);

    QString reason_;
    QDBusConnection bus_;
    bool wanted_ = false;     // the last call was inhibit
    bool pending_ = false;    // an Inhibit call awaits its reply
    std::optional<std::uint32_t> cookie_;
};

} // namespace zoetra
