#include "gui/screen_saver.h"

#include <gtest/gtest.h>

#include <QDBusConnection>

#include <vector>

#include "tests/gui_test_support.h"

namespace zoetra {
namespace {

using testing::runEventsUntil;

// A stand-in for the desktop's screen saver: notes every call.
class FakeScreenSaverService final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    struct Inhibition {
        QString application;
        QString reason;
    };

    std::vector<Inhibition> inhibitions;
    std::vector<uint> released;

public slots:
    uint Inhibit(const QString& application, const QString& reason)
    {
        inhibitions.push_back({ application, reason });
        return static_cast<uint>(1000 + inhibitions.size());
    }
    void UnInhibit(uint cookie) { released.push_back(cookie); }
};

// A private bus of its own, so that the test needs no desktop session; the
// service and the program each have their own connection to it.
class ScreenSaverBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString failure = bus.start();
        if (!failure.isEmpty())
            GTEST_SKIP() << failure.toStdString();
    }

    void offerService()
    {
        QDBusConnection service = bus.connect(QStringLiteral("service"));
        ASSERT_TRUE(service.isConnected());
        ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &this->service,
                                           QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    }

    QDBusConnection programBus() { return bus.connect(QStringLiteral("program")); }

    testing::PrivateBus bus;
    FakeScreenSaverService service;
};

TEST_F(ScreenSaverBus, InhibitsWithTheReasonAndReleasesTheSameCookie)
{
    offerService();
    {
        SessionScreenSaver screenSaver(QStringLiteral("Playing an animation"), nullptr, programBus());
        screenSaver.inhibit();
        ASSERT_TRUE(runEventsUntil([&] { return screenSaver.inhibiting(); }));
        ASSERT_EQ(service.inhibitions.size(), 1u);
        EXPECT_EQ(service.inhibitions[0].application, QStringLiteral("Zoetra"));
        EXPECT_EQ(service.inhibitions[0].reason, QStringLiteral("Playing an animation"));

        screenSaver.release();
        EXPECT_FALSE(screenSaver.inhibiting());
        ASSERT_TRUE(runEventsUntil([&] { return service.released.size() == 1; }));
        EXPECT_EQ(service.released[0], 1001u);

        // Held when it goes: it lets go on its way out.
        screenSaver.inhibit();
        ASSERT_TRUE(runEventsUntil([&] { return screenSaver.inhibiting(); }));
    }
    ASSERT_TRUE(runEventsUntil([&] { return service.released.size() == 2; }));
    EXPECT_EQ(service.released[1], 1002u);
    EXPECT_EQ(service.inhibitions.size(), 2u);
}

TEST_F(ScreenSaverBus, AReleaseBeforeTheAnswerLetsGoOnceItComes)
{
    offerService();
    SessionScreenSaver screenSaver(QStringLiteral("reason"), nullptr, programBus());
    screenSaver.inhibit();
    screenSaver.inhibit();
    screenSaver.release();
    ASSERT_TRUE(runEventsUntil([&] { return service.released.size() == 1; }));
    EXPECT_EQ(service.inhibitions.size(), 1u);
    EXPECT_EQ(service.released[0], 1001u);
    EXPECT_FALSE(screenSaver.inhibiting());
}

TEST_F(ScreenSaverBus, NothingHappensWithoutTheService)
{
    SessionScreenSaver screenSaver(QStringLiteral("reason"), nullptr, programBus());
    screenSaver.inhibit();
    ASSERT_TRUE(runEventsUntil([&] { return !screenSaver.waiting(); }));
    EXPECT_FALSE(screenSaver.inhibiting());
    screenSaver.release();
}

TEST(ScreenSaver, NothingHappensWithoutABus)
{
    const QDBusConnection nowhere =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nowhere"));
    ASSERT_FALSE(nowhere.isConnected());
    SessionScreenSaver screenSaver(QStringLiteral("reason"), nullptr, nowhere);
    screenSaver.inhibit();
    EXPECT_FALSE(screenSaver.waiting());
    EXPECT_FALSE(screenSaver.inhibiting());
    screenSaver.release();
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}

} // namespace
} // namespace zoetra

#include "screen_saver_test.moc"
