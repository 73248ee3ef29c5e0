/*
 * Asks the desktop over D-Bus to hold its screen saver off, without waiting for answers. inhibit
 * and release record what is wanted; the reply to Inhibit brings a cookie, which UnInhibit hands
 * back. Since a release can overtake that reply, the reply's handler compares the two and settles
 * them.
 */
#include "gui/screen_saver.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace zoetra {

namespace {

const QString SERVICE = QStringLiteral("org.freedesktop.ScreenSaver");
const QString PATH = QStringLiteral("/org/freedesktop/ScreenSaver");

QDBusMessage screenSaverCall(const QString& method)
{
    return QDBusMessage::createMethodCall(SERVICE, PATH, SERVICE, method);
}

} // namespace

SessionScreenSaver::SessionScreenSaver(QString reason, QObject* parent, const QDBusConnection& bus)
    : QObject(parent), reason_(std::move(reason)), bus_(bus)
{
}

SessionScreenSaver::~SessionScreenSaver()
{
    if (cookie_)
        sendUnInhibit(*cookie_);
}

void SessionScreenSaver::inhibit()
{
    wanted_ = true;
    // One call or cookie is enough: inhibit, release and inhibit again before the reply send a
    // single Inhibit, whose cookie is then kept.
    if (!cookie_ && !pending_)
        sendInhibit();
}

void SessionScreenSaver::release()
{
    wanted_ = false;
    if (cookie_) {
        sendUnInhibit(*cookie_);
        // Cleared so that a second release or the destructor does not hand the same cookie back
        // again.
        cookie_.reset();
    }
}

void SessionScreenSaver::sendInhibit()
{
    // pending_ is still false here, so a later inhibit tries again.
    if (!bus_.isConnected())
        return;
    QDBusMessage call = screenSaverCall(QStringLiteral("Inhibit"));
    call << QStringLiteral("Zoetra") << reason_;
    pending_ = true;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        // Cleared before the error check; otherwise one failed call would block every later
        // inhibit.
        pending_ = false;
        const QDBusPendingReply<std::uint32_t> reply = *finished;
        if (reply.isError())
            return;
        // Stored before release is called, which sends UnInhibit only for a cookie it finds here.
        cookie_ = reply.value();
        // A release that came while the call was on its way.
        if (!wanted_)
            release();
    });
}

void SessionScreenSaver::sendUnInhibit(std::uint32_t cookie)
{
    QDBusMessage call = screenSaverCall(QStringLiteral("UnInhibit"));
    call << cookie;
    bus_.asyncCall(call);
}

} // namespace zoetra
