/*
 * Runs SessionScreenSaver against fake desktop services on a private D-Bus and checks what reaches
 * them. FakeDesktop starts the bus and registers the fakes on connections of their own; the
 * program's calls cross the bus to the fakes' slots, which note them in vectors for the tests to
 * compare. Calls and answers move only while events run, so the tests wait with runEventsUntil
 * before they look. The bus has to be started first, then the services offered, and then the
 * SessionScreenSaver made on the program's connection. One test puts a VideoArea in front, so that
 * playback does the asking.
 */
#include "gui/screen_saver.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QLabel>
#include <QVariantMap>

#include <memory>
#include <sstream>
#include <vector>

#include "gui/video_area.h"
#include "tests/gui_test_support.h"
#include "tests/support/cdxl_writer.h"
#include "tests/support/temp_dir.h"

namespace zoetra {
namespace {

using testing::runEventsUntil;

// A stand-in for the desktop's screen saver: notes every call, and refuses
// to inhibit when told to, as a desktop does that offers the name without
// the service behind it.
class FakeScreenSaverService final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    struct Inhibition {
        QString application;
        QString reason;
    };

    // Read anew at each Inhibit call, so it has to be set before the program asks.
    bool refuses = false;
    int refusals = 0;
    std::vector<Inhibition> inhibitions;
    // The cookies as they arrive, not checked against those given out; the tests compare them.
    std::vector<uint> released;

public slots:
    // The slots' names and argument types become the D-Bus methods' names and signatures through
    // ExportAllSlots, so changing them here means that the program's calls no longer find them.
    uint Inhibit(const QString& application, const QString& reason)
    {
        if (refuses) {
            ++refusals;
            // The error takes the place of the normal reply: QDBusContext marks the call as
            // answered, so the 0 returned below is not sent as a cookie.
            sendErrorReply(QDBusError::NotSupported, QStringLiteral("no inhibition here"));
            return 0;
        }
        inhibitions.push_back({ application, reason });
        // The size is taken after the push, so the first cookie is 1001 and the second 1002; the
        // tests tell by that which inhibition is released.
        return static_cast<uint>(1000 + inhibitions.size());
    }
    void UnInhibit(uint cookie) { released.push_back(cookie); }
};

class FakePortal;

// One inhibition the portal holds until its request is closed.
class FakePortalRequest final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    // It has no QObject parent because the portal owns it through a unique_ptr; the reference
    // stays good as the portal outlives its requests.
    FakePortalRequest(FakePortal& portal, QString path) : QObject(nullptr), portal_(portal), path_(std::move(path)) {}

public slots:
    // Defined below FakePortal, whose members it needs.
    void Close();

private:
    FakePortal& portal_;
    QString path_;
};

// A stand-in for the desktop portal's Inhibit: notes every call, and serves
// each inhibition's request at a path of its own.
class FakePortal final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")
public:
    struct Inhibition {
        QString window;
        uint flags;
        QVariantMap options;
        QString handle;
    };

    // The name of the connection the portal is served on. It has to be set before the first
    // Inhibit, since requests are registered and unregistered through the connection of this name.
    QString connectionName;
    std::vector<Inhibition> inhibitions;
    // The paths of the requests closed, in the order of their closing, to be compared with the
    // handles given out.
    std::vector<QString> closed;

public slots:
    QDBusObjectPath Inhibit(const QString& window, uint flags, const QVariantMap& options)
    {
        // The inhibition is noted further down, hence the + 1: the first handle ends in "t1", the
        // second in "t2".
        const QString handle =
            QStringLiteral("/org/freedesktop/portal/desktop/request/test/t%1").arg(inhibitions.size() + 1);
        requests_.push_back(std::make_unique<FakePortalRequest>(*this, handle));
        // Registered before the handle is returned, so that the object is there by the time the
        // caller knows its path and may close it.
        QDBusConnection(connectionName).registerObject(handle, requests_.back().get(), QDBusConnection::ExportAllSlots);
        inhibitions.push_back({ window, flags, options, handle });
        return QDBusObjectPath(handle);
    }

private:
    // A request stays here after its Close, until the portal goes: Close runs as a slot of that
    // very object, which therefore must not be deleted from within it.
    std::vector<std::unique_ptr<FakePortalRequest>> requests_;
};

void FakePortalRequest::Close()
{
    portal_.closed.push_back(path_);
    // Takes the path off the bus, so a second Close on it reaches no object and adds nothing to
    // closed.
    QDBusConnection(portal_.connectionName).unregisterObject(path_);
}

// A desktop on a private bus of its own, so that the test needs no desktop
// session: the services it offers and the program each have their own
// connection to it. One at a time: the connections' names are the process's.
class FakeDesktop {
public:
    // Empty when the bus runs; else why not.
    [[nodiscard]] QString start() { return bus_.start(); }

    [[nodiscard]] bool offerScreenSaver()
    {
        // The object is registered before the service name, so that whoever sees the name appear
        // finds the object behind it. If the object cannot be registered, the name is not claimed
        // and the result is false.
        QDBusConnection connection = bus_.connect(QStringLiteral("screen saver"));
        return connection.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &screenSaver,
                                         QDBusConnection::ExportAllSlots)
            && connection.registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
    }

    [[nodiscard]] bool offerPortal()
    {
        // Set before the service is on the bus, as Inhibit uses the name from its first call on.
        portal.connectionName = QStringLiteral("portal");
        QDBusConnection connection = bus_.connect(portal.connectionName);
        return connection.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                         QDBusConnection::ExportAllSlots)
            && connection.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }

    [[nodiscard]] QDBusConnection programBus() { return bus_.connect(QStringLiteral("program")); }

    FakeScreenSaverService screenSaver;
    FakePortal portal;

private:
    // Declared last and so destroyed first, while the fakes registered on its connections still
    // exist.
    testing::PrivateBus bus_;
};

class ScreenSaverBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A machine that cannot run the private bus skips the test instead of failing it; after a
        // skip in SetUp GoogleTest does not run the test's body.
        const QString failure = desktop.start();
        if (!failure.isEmpty())
            GTEST_SKIP() << failure.toStdString();
    }

    FakeDesktop desktop;
    // The references are bound to members of desktop, which therefore has to be declared above
    // them.
    FakeScreenSaverService& screenSaverService = desktop.screenSaver;
    FakePortal& portal = desktop.portal;
};

TEST_F(ScreenSaverBus, InhibitsWithTheReasonAndReleasesTheSameCookie)
{
    ASSERT_TRUE(desktop.offerScreenSaver());
    {
        SessionScreenSaver screenSaver(QStringLiteral("Playing an animation"), nullptr, desktop.programBus());
        screenSaver.inhibit();
        // inhibit() only sends the call. inhibiting() turns true when the cookie has come back,
        // which takes the event loop.
        ASSERT_TRUE(runEventsUntil([&] { return screenSaver.inhibiting(); }));
        ASSERT_EQ(screenSaverService.inhibitions.size(), 1u);
        EXPECT_EQ(screenSaverService.inhibitions[0].application, QStringLiteral("Zoetra"));
        EXPECT_EQ(screenSaverService.inhibitions[0].reason, QStringLiteral("Playing an animation"));

        screenSaver.release();
        // False at once, without running events, although the fake hears of the release only in
        // the wait that follows.
        EXPECT_FALSE(screenSaver.inhibiting());
        ASSERT_TRUE(runEventsUntil([&] { return screenSaverService.released.size() == 1; }));
        EXPECT_EQ(screenSaverService.released[0], 1001u);

        // Held when it goes: it lets go on its way out.
        screenSaver.inhibit();
        ASSERT_TRUE(runEventsUntil([&] { return screenSaver.inhibiting(); }));
    }
    // The screen saver object is gone by now; its last call still has to cross the bus, and the
    // fake outlives it to receive it.
    ASSERT_TRUE(runEventsUntil([&] { return screenSaverService.released.size() == 2; }));
    EXPECT_EQ(screenSaverService.released[1], 1002u);
    EXPECT_EQ(screenSaverService.inhibitions.size(), 2u);
}

TEST_F(ScreenSaverBus, ThroughThePortalInhibitsIdleWithTheReasonAndClosesTheSameRequest)
{
    ASSERT_TRUE(desktop.offerPortal());
    {
        SessionScreenSaver screenSaver(QStringLiteral("Playing an animation"), nullptr, desktop.programBus());
        screenSaver.inhibit();
        ASSERT_TRUE(runEventsUntil([&] { return screenSaver.inhibiting(); }));
        ASSERT_EQ(portal.inhibitions.size(), 1u);
        EXPECT_EQ(portal.inhibitions[0].window, QString());
        // 8 is the portal's flag for idle; comparing the whole value makes sure that no other flag
        // is set with it.
        EXPECT_EQ(portal.inhibitions[0].flags, 8u);
        EXPECT_EQ(portal.inhibitions[0].options.value(QStringLiteral("reason")).toString(),
                  QStringLiteral("Playing an animation"));

        screenSaver.release();
        EXPECT_FALSE(screenSaver.inhibiting());
        ASSERT_TRUE(runEventsUntil([&] { return portal.closed.size() == 1; }));
        EXPECT_EQ(portal.closed[0], portal.inhibitions[0].handle);

        screenSaver.inhibit();
        ASSERT_TRUE(runEventsUntil([&] { return screenSaver.inhibiting(); }));
    }
    ASSERT_TRUE(runEventsUntil([&] { return portal.closed.size() == 2; }));
    ASSERT_EQ(portal.inhibitions.size(), 2u);
    EXPECT_EQ(portal.closed[1], portal.inhibitions[1].handle);
}

// Which service grants the inhibition, for each desktop the program may meet.
TEST(ScreenSaverDesktops, AskTheScreenSaverFirstAndThePortalWhereThatFails)
{
    enum class Offer { NOTHING, SCREEN_SAVER, REFUSING_SCREEN_SAVER };
    struct Case {
        const char* desktop;
        Offer screenSaver;
        bool portal;
        std::size_t screenSaverInhibitions;
        std::size_t portalInhibitions;
        int refusals;
    };
    // Two rounds for each row. With a refusing screen saver and the portal, the first round is
    // refused once and granted by the portal, and the second goes straight to the portal: 0, 2 and
    // 1 refusal. Without the portal no way has ever answered, so the screen saver is asked again
    // in the second round: 2 refusals.
    const Case cases[] = {
        { "both", Offer::SCREEN_SAVER, true, 2, 0, 0 },
        { "a refusing screen saver and the portal", Offer::REFUSING_SCREEN_SAVER, true, 0, 2, 1 },
        { "the portal only", Offer::NOTHING, true, 0, 2, 0 },
        { "a refusing screen saver only", Offer::REFUSING_SCREEN_SAVER, false, 0, 0, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktop);
        FakeDesktop desktop;
        const QString failure = desktop.start();
        if (!failure.isEmpty())
            GTEST_SKIP() << failure.toStdString();
        desktop.screenSaver.refuses = c.screenSaver == Offer::REFUSING_SCREEN_SAVER;
        if (c.screenSaver != Offer::NOTHING) {
            ASSERT_TRUE(desktop.offerScreenSaver());
        }
        if (c.portal) {
            ASSERT_TRUE(desktop.offerPortal());
        }
        // True for the first three rows, whose counts add up to 2, and false for the last, where
        // they add up to 0.
        const bool granted = c.screenSaverInhibitions + c.portalInhibitions > 0;
        SessionScreenSaver screenSaver(QStringLiteral("reason"), nullptr, desktop.programBus());
        // Twice: the second time goes the way that answered the first.
        for (int round = 0; round < 2; ++round) {
            screenSaver.inhibit();
            // Waits for the end of asking and not for inhibiting(), which in the last row never
            // turns true.
            ASSERT_TRUE(runEventsUntil([&] { return !screenSaver.waiting(); }));
            EXPECT_EQ(screenSaver.inhibiting(), granted);
            screenSaver.release();
        }
        EXPECT_EQ(desktop.screenSaver.inhibitions.size(), c.screenSaverInhibitions);
        EXPECT_EQ(desktop.portal.inhibitions.size(), c.portalInhibitions);
        EXPECT_EQ(desktop.screenSaver.refusals, c.refusals);
        // One release for each granted round. With nothing granted the sum has to be 0, as there
        // is no cookie or request to give back.
        const std::size_t releases = granted ? 2 : 0;
        EXPECT_TRUE(runEventsUntil(
            [&] { return desktop.screenSaver.released.size() + desktop.portal.closed.size() == releases; }));
    }
}

TEST(ScreenSaverDesktops, AReleaseBeforeTheAnswerLetsGoOnceItComes)
{
    for (const bool throughPortal : { false, true }) {
        SCOPED_TRACE(throughPortal ? "portal" : "screen saver");
        FakeDesktop desktop;
        const QString failure = desktop.start();
        if (!failure.isEmpty())
            GTEST_SKIP() << failure.toStdString();
        ASSERT_TRUE(throughPortal ? desktop.offerPortal() : desktop.offerScreenSaver());
        SessionScreenSaver screenSaver(QStringLiteral("reason"), nullptr, desktop.programBus());
        // No events run between these three calls, so the second inhibit() and the release() both
        // come while the first request is unanswered. The second must not start a request of its
        // own, and the release has to be remembered until there is a cookie or handle to give
        // back.
        screenSaver.inhibit();
        screenSaver.inhibit();
        screenSaver.release();
        ASSERT_TRUE(runEventsUntil(
            [&] { return desktop.screenSaver.released.size() + desktop.portal.closed.size() == 1; }));
        EXPECT_EQ(desktop.screenSaver.inhibitions.size() + desktop.portal.inhibitions.size(), 1u);
        EXPECT_FALSE(screenSaver.inhibiting());
        if (throughPortal)
            EXPECT_EQ(desktop.portal.closed[0], desktop.portal.inhibitions[0].handle);
        else
            EXPECT_EQ(desktop.screenSaver.released[0], 1001u);
    }
}

TEST_F(ScreenSaverBus, NothingHappensWithoutEitherService)
{
    SessionScreenSaver screenSaver(QStringLiteral("reason"), nullptr, desktop.programBus());
    screenSaver.inhibit();
    // The wait ends when both ways have failed, since neither service name is on this bus.
    ASSERT_TRUE(runEventsUntil([&] { return !screenSaver.waiting(); }));
    EXPECT_FALSE(screenSaver.inhibiting());
    screenSaver.release();
}

// The video area playing a file through the portal: held while it plays,
// let go on pause and at the end of its pass.
TEST_F(ScreenSaverBus, ThePortalsInhibitionLastsWhilePlaybackRuns)
{
    ASSERT_TRUE(desktop.offerPortal());
    testing::TempDir dir;
    const std::string path = dir.file("short.cdxl");
    const std::vector<std::uint16_t> colours = { 0xF00, 0x0F0 };
    std::vector<testing::ChunkPlan> chunks;
    for (int chunk = 0; chunk < 8; ++chunk)
        chunks.push_back(testing::paletteChunk(2, 2, 1, colours, { 0, 1, 1, 0 }));
    ASSERT_TRUE(testing::writeBytes(path, testing::serializeFile(chunks)));

    SessionScreenSaver screenSaver(QStringLiteral("reason"), nullptr, desktop.programBus());
    QLabel infoText;
    std::ostringstream errors;
    // Takes pointers to the label and the screen saver and a reference to the stream, so all three
    // are declared before it and outlive it.
    VideoArea area { nullptr, &infoText, &screenSaver, errors };
    area.resize(64, 64);
    area.show();
    // Without this the file would start over at its end and the second closing, awaited below,
    // would not come.
    area.setLoop(false);
    area.dispatch({ MM_VideoArea_Load, 0, path });
    ASSERT_TRUE(runEventsUntil([&] { return screenSaver.inhibiting(); }));
    ASSERT_EQ(portal.inhibitions.size(), 1u);

    area.dispatch({ MM_VideoArea_Command, PLAYCMD_TOGGLEPAUSE });
    ASSERT_TRUE(runEventsUntil([&] { return portal.closed.size() == 1; }));
    EXPECT_FALSE(screenSaver.inhibiting());

    // Resuming asks for a new inhibition, as the request closed at the pause is not used again.
    area.dispatch({ MM_VideoArea_Command, PLAYCMD_TOGGLEPAUSE });
    ASSERT_TRUE(runEventsUntil([&] { return screenSaver.inhibiting(); }));
    ASSERT_EQ(portal.inhibitions.size(), 2u);

    // Eight chunks at the frame timer's pace end well within the wait.
    ASSERT_TRUE(runEventsUntil([&] { return portal.closed.size() == 2; })) << errors.str();
    EXPECT_EQ(portal.closed[1], portal.inhibitions[1].handle);
    EXPECT_FALSE(screenSaver.inhibiting());
    EXPECT_EQ(portal.inhibitions.size(), 2u);
}

TEST(ScreenSaver, NothingHappensWithoutABus)
{
    // No bus listens at this address, so the connection is made but never connected.
    const QDBusConnection nowhere =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nowhere"));
    ASSERT_FALSE(nowhere.isConnected());
    SessionScreenSaver screenSaver(QStringLiteral("reason"), nullptr, nowhere);
    screenSaver.inhibit();
    // Checked without running events: with no connection there is no answer to wait for.
    EXPECT_FALSE(screenSaver.waiting());
    EXPECT_FALSE(screenSaver.inhibiting());
    screenSaver.release();
    // Qt keeps a connection under its name for the whole process, so it is taken out by that name.
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}

} // namespace
} // namespace zoetra

#include "screen_saver_test.moc"
