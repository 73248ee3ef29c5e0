/*
 * Asks a D-Bus service for an inhibition and gives it back on release or destruction. The path
 * runs from inhibit through sendInhibit to its reply lambda, which either turns to the other
 * service or passes the grant to hold; sendRelease undoes whatever held_ contains. As replies
 * arrive later, through the event loop, wanted_ keeps the caller's latest wish for hold to check.
 */
#include "gui/screen_saver.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace zoetra {

namespace {

// Also serves as the interface name in the calls below.
const QString SCREEN_SAVER_SERVICE = QStringLiteral("org.freedesktop.ScreenSaver");
const QString SCREEN_SAVER_PATH = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString PORTAL_SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PORTAL_PATH = QStringLiteral("/org/freedesktop/portal/desktop");
const QString PORTAL_INHIBIT = QStringLiteral("org.freedesktop.portal.Inhibit");
const QString PORTAL_REQUEST = QStringLiteral("org.freedesktop.portal.Request");

// The portal's flag for keeping the session from going idle.
constexpr std::uint32_t PORTAL_INHIBIT_IDLE = 8;

} // namespace

SessionScreenSaver::SessionScreenSaver(QString reason, QObject* parent, const QDBusConnection& bus)
    : QObject(parent), reason_(std::move(reason)), bus_(bus)
{
}

SessionScreenSaver::~SessionScreenSaver()
{
    sendRelease();
}

void SessionScreenSaver::inhibit()
{
    wanted_ = true;
    // With a call in flight no second one goes out: after inhibit, release, inhibit the first
    // call's grant is kept, since wanted_ is true again.
    if (!inhibiting() && !pending_ && bus_.isConnected()) {
        pending_ = true;
        sendInhibit(firstWay_, true);
    }
}

void SessionScreenSaver::release()
{
    // While a call is in flight held_ is empty and nothing is sent here; the cleared flag makes
    // hold give the grant back.
    wanted_ = false;
    sendRelease();
    // Emptied so that a second release, or the destructor, does not hand back the same grant
    // twice.
    held_ = std::monostate {};
}

void SessionScreenSaver::sendInhibit(Way way, bool otherWayLeft)
{
    QDBusMessage call;
    if (way == Way::SCREEN_SAVER) {
        call = QDBusMessage::createMethodCall(SCREEN_SAVER_SERVICE, SCREEN_SAVER_PATH, SCREEN_SAVER_SERVICE,
                                              QStringLiteral("Inhibit"));
        call << QStringLiteral("Zoetra") << reason_;
    } else {
        call = QDBusMessage::createMethodCall(PORTAL_SERVICE, PORTAL_PATH, PORTAL_INHIBIT, QStringLiteral("Inhibit"));
        // No window handle: the portal then holds the whole session awake.
        call << QString() << PORTAL_INHIBIT_IDLE << QVariantMap { { QStringLiteral("reason"), reason_ } };
    }
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, way, otherWayLeft](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusMessage reply = finished->reply();
                // A reply without arguments gives an invalid QVariant, which the type check below
                // turns down.
                const QVariant granted = reply.arguments().value(0);
                // The screen saver answers a cookie, the portal a request.
                const QMetaType expected = way == Way::SCREEN_SAVER ? QMetaType::fromType<std::uint32_t>()
                                                                     : QMetaType::fromType<QDBusObjectPath>();
                if (reply.type() != QDBusMessage::ReplyMessage || granted.metaType() != expected) {
                    // The second try passes false, so one inhibit makes at most two calls.
                    // pending_ stays set between them; once both fail, a later inhibit may ask
                    // again.
                    if (otherWayLeft)
                        sendInhibit(way == Way::SCREEN_SAVER ? Way::PORTAL : Way::SCREEN_SAVER, false);
                    else
                        pending_ = false;
                    return;
                }
                firstWay_ = way;
                if (way == Way::SCREEN_SAVER)
                    hold(granted.value<std::uint32_t>());
                else
                    hold(granted.value<QDBusObjectPath>());
            });
}

void SessionScreenSaver::hold(Held granted)
{
    pending_ = false;
    // Stored before the check, because release hands back what held_ contains.
    held_ = std::move(granted);
    // A release that came while the call was on its way.
    if (!wanted_)
        release();
}

// Sends nothing when nothing is held, and leaves held_ for the caller to clear. A cookie goes back
// to the service's fixed path, while a portal request is closed at its own path.
void SessionScreenSaver::sendRelease()
{
    if (const auto* cookie = std::get_if<std::uint32_t>(&held_)) {
        QDBusMessage call = QDBusMessage::createMethodCall(SCREEN_SAVER_SERVICE, SCREEN_SAVER_PATH,
                                                           SCREEN_SAVER_SERVICE, QStringLiteral("UnInhibit"));
        call << *cookie;
        bus_.asyncCall(call);
    } else if (const auto* request = std::get_if<QDBusObjectPath>(&held_)) {
        bus_.asyncCall(
            QDBusMessage::createMethodCall(PORTAL_SERVICE, request->path(), PORTAL_REQUEST, QStringLiteral("Close")));
    }
}

} // namespace zoetra
