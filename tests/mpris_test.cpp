/*
 * Checks how the player shows itself to a desktop over MPRIS on D-Bus, in two layers. The
 * MprisMapping tests need no bus: they call the functions that turn player state into MPRIS values
 * and back, mostly through tables of cases. The MprisBus tests start a private bus, put players
 * with windows of their own on it and call them from a separate client connection, then compare
 * the answers with the shell and the window. Signals land in a ChangeRecorder, which listen can
 * hook up once addPlayer has got the player its name, and before the change under test. Client and
 * players share the test's event loop, so what arrives later is waited for with runEventsUntil.
 */
#include "gui/mpris.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFileInfo>
#include <QImage>
#include <QUrl>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

#include "gui/main_window.h"
#include "gui/shell_app.h"
#include "gui/video_area.h"
#include "tests/gui_test_support.h"
#include "tests/support/cdxl_writer.h"
#include "tests/support/temp_dir.h"

namespace zoetra {
namespace {

using testing::runEventsUntil;

// A missing file or a stop outranks the pause flag, and pause outranks playing: open, paused and
// stopped at once is "Stopped", while open and paused is "Paused".
TEST(MprisMapping, PlaybackStatusFromTheFileThePlayerAndStop)
{
    struct Case {
        MprisPlayback playback;
        const char* status;
    } cases[] = {
        { { false, false, false }, "Stopped" }, { { false, true, false }, "Stopped" },
        { { false, false, true }, "Stopped" },  { { true, false, false }, "Playing" },
        { { true, true, false }, "Paused" },    { { true, true, true }, "Stopped" },
        { { true, false, true }, "Stopped" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "open " << c.playback.fileOpen << ", paused " << c.playback.paused
                                          << ", stopped " << c.playback.stopped);
        EXPECT_EQ(mprisPlaybackStatus(c.playback), QLatin1String(c.status));
    }
}

// Two flags of the shell stand behind one MPRIS value. Looping the file hides the repeating of the
// list, so both flags on show "Track", and "Playlist" needs the loop to be off.
TEST(MprisMapping, LoopStatusBothWays)
{
    struct Case {
        bool loop;
        bool repeatList;
        const char* status;
    } shown[] = {
        { false, false, "None" }, { true, false, "Track" }, { true, true, "Track" }, { false, true, "Playlist" } };
    for (const Case& c : shown) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(mprisLoopStatus(c.loop, c.repeatList), QLatin1String(c.status));
    }
    // "Track" says nothing about the list, so repeatBefore passes through into the choice; "None"
    // and "Playlist" set both flags. The match is exact: a lower-case "track", a trailing space or
    // an empty text gives no choice at all.
    struct Choice {
        const char* status;
        bool repeatBefore;
        std::optional<LoopChoice> choice;
    } asked[] = {
        { "None", true, LoopChoice { false, false } },
        { "Track", true, LoopChoice { true, true } },
        { "Track", false, LoopChoice { true, false } },
        { "Playlist", false, LoopChoice { false, true } },
        { "track", false, std::nullopt },
        { "Playlist ", false, std::nullopt },
        { "", true, std::nullopt },
    };
    for (const Choice& c : asked) {
        SCOPED_TRACE(::testing::Message() << '"' << c.status << "\" with repeat " << c.repeatBefore);
        const std::optional<LoopChoice> choice = loopChoiceFor(QLatin1String(c.status), c.repeatBefore);
        EXPECT_EQ(choice, c.choice);
        // What is asked for is what then shows.
        if (choice) {
            EXPECT_EQ(mprisLoopStatus(choice->loop, choice->repeatList), QLatin1String(c.status));
        }
    }
}

// A muted player shows 0.0 whatever its percentage, and more than 100 % is held at 1.0.
TEST(MprisMapping, VolumeBothWays)
{
    EXPECT_EQ(mprisVolume(50, false), 0.5);
    EXPECT_EQ(mprisVolume(100, false), 1.0);
    EXPECT_EQ(mprisVolume(80, true), 0.0);
    EXPECT_EQ(mprisVolume(150, false), 1.0);
    // Rounds to the nearest percent and clamps both ends: 0.004 gives 0, 0.005 gives 1 and 0.996
    // gives 100. A NaN compares false with everything, so a plain clamp could let it through; it
    // must come out as 0.
    struct Case {
        double volume;
        int percent;
    } cases[] = {
        { 0.0, 0 },     { -0.5, 0 },  { std::nan(""), 0 }, { -std::numeric_limits<double>::infinity(), 0 },
        { 0.004, 0 },   { 0.005, 1 }, { 0.5, 50 },         { 0.994, 99 },
        { 0.996, 100 }, { 1.0, 100 }, { 1.5, 100 },        { std::numeric_limits<double>::infinity(), 100 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        EXPECT_EQ(volumePercentFor(c.volume), c.percent);
    }
    // Every whole percent must survive the trip out and back, or a client that writes back what it
    // read would shift the volume. Rounding matters here: 0.29 * 100 lies just below 29 in a
    // double, and cutting it off would give 28.
    for (int percent = 0; percent <= 100; ++percent)
        EXPECT_EQ(volumePercentFor(mprisVolume(percent, false)), percent) << percent << " %";
}

// The title keeps the file name as it is, while the URL escapes it: a space becomes %20 and the
// percent sign %25.
TEST(MprisMapping, MetadataNamesTheFileItsLengthAndItsPicture)
{
    MprisTrack track { "/tmp/some where/a b%.cdxl", 5'006'802, 3, {} };
    QVariantMap metadata = mprisMetadata(track);
    EXPECT_EQ(metadata.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>(), mprisTrackId(3));
    EXPECT_EQ(metadata.value(QStringLiteral("mpris:length")).toLongLong(), 5'006'802);
    // toLongLong would convert from other number types as well, so the type is checked by itself:
    // Qt sends a qlonglong as the 64-bit signed integer that MPRIS prescribes for the length.
    EXPECT_EQ(metadata.value(QStringLiteral("mpris:length")).metaType(), QMetaType::fromType<qlonglong>());
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("a b%.cdxl"));
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:url")).toString(),
              QStringLiteral("file:///tmp/some%20where/a%20b%25.cdxl"));
    // Without a picture the key is left out altogether, not sent with an empty value.
    EXPECT_FALSE(metadata.contains(QStringLiteral("mpris:artUrl")));

    track.artPath = QStringLiteral("/home/u/.cache/zoetra/mpris-7-3.png");
    metadata = mprisMetadata(track);
    EXPECT_EQ(metadata.value(QStringLiteral("mpris:artUrl")).toString(),
              QStringLiteral("file:///home/u/.cache/zoetra/mpris-7-3.png"));

    // Each opening has an id of its own, and a file that was given relative
    // is named by where it is.
    EXPECT_NE(mprisTrackId(3), mprisTrackId(4));
    const QVariantMap relative = mprisMetadata(MprisTrack { "anim.xl", 1, 1, {} });
    EXPECT_EQ(QUrl(relative.value(QStringLiteral("xesam:url")).toString()).toLocalFile(),
              QFileInfo(QStringLiteral("anim.xl")).absoluteFilePath());

    // With no track the map still holds a track id, the one that stands for no track, and nothing
    // else.
    const QVariantMap none = mprisMetadata(std::nullopt);
    EXPECT_EQ(none.size(), 1);
    EXPECT_EQ(none.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
              QLatin1String(MPRIS_NO_TRACK));
}

// The target is position plus offset in microseconds, held at 0 below. It has to stay under the
// length: 2,000,000 + 7,999,999 is the last position of a 10,000,000 file, and one more gives
// nullopt, which stands for going on to the next file.
TEST(MprisMapping, SeekTargetsStayInTheFileOrGoOnToTheNext)
{
    // The extremes would overflow a plain signed addition: 2,000,000 + MAX must still count as
    // past the end, and MAX + 1 in a file longer than that stays at MAX. The length is unsigned,
    // so it can exceed both.
    constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::int64_t position;
        std::int64_t offset;
        std::uint64_t length;
        std::optional<std::int64_t> target;
    } cases[] = {
        { 2'000'000, 3'000'000, 10'000'000, 5'000'000 },
        { 2'000'000, -5'000'000, 10'000'000, 0 },
        { 2'000'000, 7'999'999, 10'000'000, 9'999'999 },
        { 2'000'000, 8'000'000, 10'000'000, std::nullopt },
        { 2'000'000, MAX, 10'000'000, std::nullopt },
        { 2'000'000, MIN, 10'000'000, 0 },
        { MAX, 1, std::numeric_limits<std::uint64_t>::max(), MAX },
        { 0, 0, 0, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.position << " + " << c.offset << " in " << c.length);
        EXPECT_EQ(mprisSeekTarget(c.position, c.offset, c.length), c.target);
    }
}

// A path comes back percent-decoded, as UTF-8 bytes. The host may be absent or localhost; another
// host, another scheme, a bare path and a file URI without a path give nullopt. In the expected
// text for the umlaut the literal is split after \x9C, since the b and e that follow are hex
// digits and would be read into the escape.
TEST(MprisMapping, OnlyLocalFileUrisOpen)
{
    struct Case {
        const char* uri;
        std::optional<std::string> path;
    } cases[] = {
        { "file:///tmp/a%20b.cdxl", "/tmp/a b.cdxl" },
        { "file:///tmp/%C3%9Cber.xl", "/tmp/\xC3\x9C" "ber.xl" },
        { "file://localhost/tmp/x.cdxl", "/tmp/x.cdxl" },
        { "file://elsewhere/tmp/x.cdxl", std::nullopt },
        { "http://example.com/x.cdxl", std::nullopt },
        { "/tmp/x.cdxl", std::nullopt },
        { "x.cdxl", std::nullopt },
        { "file:", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(localPathForUri(QString::fromUtf8(c.uri)), c.path);
    }
}

// Values are compared whole: a new title inside Metadata brings the entire Metadata map, while the
// equal Volume stays out. Against an empty map everything counts as new. The expected keys are in
// alphabetical order because QMap sorts them.
TEST(MprisMapping, ChangedPropertiesAreTheNewAndTheDifferent)
{
    const QVariantMap before { { QStringLiteral("Volume"), 0.5 },
                               { QStringLiteral("Metadata"), QVariantMap { { QStringLiteral("xesam:title"), QStringLiteral("a") } } } };
    EXPECT_TRUE(changedProperties(before, before).isEmpty());
    QVariantMap now = before;
    now.insert(QStringLiteral("Metadata"), QVariantMap { { QStringLiteral("xesam:title"), QStringLiteral("b") } });
    now.insert(QStringLiteral("CanPlay"), true);
    const QVariantMap changed = changedProperties(before, now);
    EXPECT_EQ(changed.keys(), (QStringList { QStringLiteral("CanPlay"), QStringLiteral("Metadata") }));
    EXPECT_EQ(changedProperties({}, now), now);
}

TEST(MprisMapping, ASecondPlayerNamesItsProcess)
{
    EXPECT_EQ(mprisInstanceName(1234), QStringLiteral("org.mpris.MediaPlayer2.zoetra.instance1234"));
}

// Notes every PropertiesChanged that a client hears.
class ChangeRecorder final : public QObject {
    Q_OBJECT
public:
    struct Change {
        QString interface;
        QVariantMap properties;
    };
    std::vector<Change> changes;
    // Positions from the Seeked signal, in microseconds and in order of arrival.
    std::vector<qlonglong> seeks;

public slots:
    // The third argument, the names of properties invalidated without a value, is dropped. The
    // signature has to match the SLOT text in listen, which is looked up at run time.
    void changed(const QString& interface, const QVariantMap& properties, const QStringList&)
    {
        changes.push_back({ interface, properties });
    }
    void seeked(qlonglong position) { seeks.push_back(position); }
};

// Players in windows of their own on a private bus, and a client that calls
// them as the desktop does.
class MprisBus : public ::testing::Test {
protected:
    // The order of the members matters: errors is handed to the window and to mpris, and mpris is
    // built on the window's shell and video area. Members are destroyed in reverse, so mpris goes
    // first and the stream last.
    struct Player {
        std::ostringstream errors;
        MainWindow window { nullptr, errors };
        std::unique_ptr<Mpris> mpris;
    };

    void SetUp() override
    {
        // An empty text means the bus runs; otherwise it holds the reason, and the test is skipped
        // instead of failing on a machine where no bus can be started.
        const QString failure = bus.start();
        if (!failure.isEmpty())
            GTEST_SKIP() << failure.toStdString();
        client = bus.connect(QStringLiteral("client"));
        ASSERT_TRUE(client.isConnected());
    }

    // A player with a name on the bus.
    Player& addPlayer()
    {
        // Held by pointer so that the reference returned stays good when a second player makes the
        // vector grow.
        auto& player = players.emplace_back(std::make_unique<Player>());
        // The new player is already counted, so the first connection is "player1". Each player
        // gets a connection of its own, because a bus name belongs to a connection.
        const QString connection = QStringLiteral("player%1").arg(players.size());
        player->mpris = std::make_unique<Mpris>(*player->window.shell(), *player->window.videoArea(), player->window,
                                                bus.connect(connection), player->errors);
        // The name is taken while events run, and the other helpers address the player by it. This
        // is an EXPECT because a fatal assertion cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(runEventsUntil([&] { return !player->mpris->busName().isEmpty(); })) << player->errors.str();
        return *player;
    }

    QDBusMessage call(const Player& player, const char* interface, const QString& method, const QVariantList& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(player.mpris->busName(), QLatin1String(MPRIS_PATH),
                                                              QLatin1String(interface), method);
        message.setArguments(arguments);
        // The player answers from this same thread, so a call that blocked without running events
        // would wait for itself. Events are handled during the call, so other pending work of the
        // player may run here too.
        return client.call(message, QDBus::BlockWithGui);
    }

    // Reads from the player interface; properties of the root interface need call directly. An
    // error reply ends in an invalid QVariant, which a test sees as an empty text or zero.
    QVariant property(const Player& player, const char* name)
    {
        const QDBusMessage reply = call(player, "org.freedesktop.DBus.Properties", QStringLiteral("Get"),
                                        { QLatin1String(MPRIS_PLAYER_INTERFACE), QLatin1String(name) });
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }

    bool setProperty(const Player& player, const char* interface, const char* name, const QVariant& value)
    {
        // Set takes its value as a D-Bus variant, hence the QDBusVariant; a bare value would go
        // out with its own type and not match the method's signature. The result is false when the
        // player or the bus answers with an error.
        const QDBusMessage reply = call(player, "org.freedesktop.DBus.Properties", QStringLiteral("Set"),
                                        { QLatin1String(interface), QLatin1String(name),
                                          QVariant::fromValue(QDBusVariant(value)) });
        return reply.type() == QDBusMessage::ReplyMessage;
    }

    // Subscribes by bus name, so the player must have one already, and what was signalled before
    // is not recorded. A failed assertion leaves this helper but not the calling test.
    void listen(const Player& player, ChangeRecorder& recorder)
    {
        ASSERT_TRUE(client.connect(player.mpris->busName(), QLatin1String(MPRIS_PATH),
                                   QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                                   &recorder, SLOT(changed(QString, QVariantMap, QStringList))));
        ASSERT_TRUE(client.connect(player.mpris->busName(), QLatin1String(MPRIS_PATH),
                                   QLatin1String(MPRIS_PLAYER_INTERFACE), QStringLiteral("Seeked"), &recorder,
                                   SLOT(seeked(qlonglong))));
    }

    testing::PrivateBus bus;
    // QDBusConnection has no default constructor; this is a placeholder until SetUp puts the real
    // connection in.
    QDBusConnection client { QString() };
    // The players go before the bus.
    std::vector<std::unique_ptr<Player>> players;

    void TearDown() override { players.clear(); }
};

// addPlayer waits for a name, so the first player holds the plain service name before the second
// asks. Both live in the test's process, so the process id in the second name is the test's own.
TEST_F(MprisBus, TheSecondPlayerTakesANameOfItsOwn)
{
    Player& first = addPlayer();
    Player& second = addPlayer();
    EXPECT_EQ(first.mpris->busName(), QLatin1String(MPRIS_SERVICE));
    EXPECT_EQ(second.mpris->busName(), mprisInstanceName(QCoreApplication::applicationPid()));
    // Identity is asked for at the second player's own name, which shows that it answers there and
    // not just that the name was taken.
    const QDBusMessage identity = call(second, "org.freedesktop.DBus.Properties", QStringLiteral("Get"),
                                       { QLatin1String(MPRIS_ROOT_INTERFACE), QStringLiteral("Identity") });
    EXPECT_EQ(identity.arguments().value(0).value<QDBusVariant>().variant().toString(), QStringLiteral("Zoetra"));
}

TEST_F(MprisBus, WritablePropertiesAndRaiseActOnTheShellAndTheWindow)
{
    Player& player = addPlayer();
    ShellApp& shell = *player.window.shell();
    // Starts out muted, so that setting the volume over the bus has something to undo.
    shell.setVolume(80, true);
    ASSERT_TRUE(setProperty(player, MPRIS_PLAYER_INTERFACE, "Volume", 0.5));
    EXPECT_EQ(shell.volume(), 50);
    EXPECT_FALSE(shell.muted()) << "a volume set from outside is heard";
    EXPECT_EQ(property(player, "Volume").toDouble(), 0.5);

    // The rows build on each other: "Track" keeps the list repeating that "Playlist" turned on,
    // and the unknown "Sometimes" must leave what "None" set.
    struct Case {
        const char* status;
        bool loop;
        bool repeatList;
    } cases[] = { { "Playlist", false, true }, { "Track", true, true }, { "None", false, false },
                  { "Sometimes", false, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // The reply is not checked, since the last row is a value that cannot be set; the state of
        // the shell is what counts.
        setProperty(player, MPRIS_PLAYER_INTERFACE, "LoopStatus", QString::fromLatin1(c.status));
        EXPECT_EQ(shell.loop(), c.loop);
        EXPECT_EQ(shell.repeatList(), c.repeatList);
    }

    ASSERT_TRUE(setProperty(player, MPRIS_ROOT_INTERFACE, "Fullscreen", true));
    EXPECT_TRUE(player.window.fullScreenMode());
    ASSERT_TRUE(setProperty(player, MPRIS_ROOT_INTERFACE, "Fullscreen", false));
    EXPECT_FALSE(player.window.fullScreenMode());

    // The window must be shown before it is minimized, so that Raise has a minimized window to
    // bring back.
    player.window.show();
    player.window.showMinimized();
    ASSERT_TRUE(player.window.isMinimized());
    call(player, MPRIS_ROOT_INTERFACE, QStringLiteral("Raise"));
    EXPECT_FALSE(player.window.isMinimized());
    EXPECT_TRUE(player.window.isVisible());
}

TEST_F(MprisBus, ChangesGoOutOnceATurnWithTheLastValue)
{
    Player& player = addPlayer();
    ChangeRecorder recorder;
    listen(player, recorder);
    ShellApp& shell = *player.window.shell();
    // No events run between these three calls, so they fall into one turn and a single signal with
    // 30 % is expected.
    shell.setVolume(10, false);
    shell.setVolume(20, false);
    shell.setVolume(30, false);
    ASSERT_TRUE(runEventsUntil([&] { return !recorder.changes.empty(); }));
    // A later change marks where the first one's signals end.
    shell.setLoop(!shell.loop());
    ASSERT_TRUE(runEventsUntil([&] { return recorder.changes.size() >= 2; }));
    // Exactly two: one for the three volume steps and one for the loop. A signal for each step
    // would make four.
    ASSERT_EQ(recorder.changes.size(), 2u);
    EXPECT_EQ(recorder.changes[0].interface, QLatin1String(MPRIS_PLAYER_INTERFACE));
    EXPECT_EQ(recorder.changes[0].properties, (QVariantMap { { QStringLiteral("Volume"), 0.3 } }));
    EXPECT_EQ(recorder.changes[1].properties,
              (QVariantMap { { QStringLiteral("LoopStatus"), mprisLoopStatus(shell.loop(), shell.repeatList()) } }));

    // Fullscreen however the window turns it on.
    player.window.setFullScreenMode(true);
    ASSERT_TRUE(runEventsUntil([&] { return recorder.changes.size() >= 3; }));
    // Fullscreen belongs to the root interface, so its change must not go out under the player
    // interface as the two before it did.
    EXPECT_EQ(recorder.changes[2].interface, QLatin1String(MPRIS_ROOT_INTERFACE));
    EXPECT_EQ(recorder.changes[2].properties, (QVariantMap { { QStringLiteral("Fullscreen"), true } }));
    player.window.setFullScreenMode(false);
}

TEST_F(MprisBus, OpensAFileByItsUriAndControlsIt)
{
    testing::TempDir dir;
    const std::string path = dir.file("a b.cdxl");
    ASSERT_TRUE(testing::writeBytes(
        path, testing::serializeFile(std::vector(50, testing::paletteChunk(8, 8, 1, { 0x0000, 0x0FFF })))));
    Player& player = addPlayer();
    ChangeRecorder recorder;
    listen(player, recorder);
    EXPECT_EQ(property(player, "PlaybackStatus").toString(), QStringLiteral("Stopped"));
    // The picture for the desktop takes the shape the window shows.
    player.window.videoArea()->setPixelShapeForLoads(PixelShapeChoice::HIRES);

    // toEncoded turns the space in the name into %20, so the player has to decode it to reach the
    // same path.
    call(player, MPRIS_PLAYER_INTERFACE, QStringLiteral("OpenUri"),
         { QString::fromUtf8(QUrl::fromLocalFile(QString::fromStdString(path)).toEncoded()) });
    // Checked without waiting: the path is already set when the call returns, while the playing
    // state follows later.
    ASSERT_EQ(player.window.shell()->currentPath(), path);
    ASSERT_TRUE(runEventsUntil([&] { return property(player, "PlaybackStatus").toString() == QLatin1String("Playing"); }));

    // The picture for the desktop follows once written, and goes with the player.
    QString art;
    ASSERT_TRUE(runEventsUntil([&] {
        // A map nested in a reply arrives as a QDBusArgument still to be unpacked, which
        // qdbus_cast does.
        const QVariantMap metadata = qdbus_cast<QVariantMap>(property(player, "Metadata"));
        art = QUrl(metadata.value(QStringLiteral("mpris:artUrl")).toString()).toLocalFile();
        return !art.isEmpty();
    }));
    EXPECT_TRUE(QFileInfo::exists(art));
    // The chunks are 8 by 8, and the hires pixel shape chosen above makes the picture twice as
    // high as wide.
    EXPECT_EQ(QImage(art).size(), QSize(8, 16));
    const QVariantMap metadata = qdbus_cast<QVariantMap>(property(player, "Metadata"));
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("a b.cdxl"));
    // Fifty chunks of 20,000 microseconds each make one second.
    EXPECT_EQ(metadata.value(QStringLiteral("mpris:length")).toLongLong(), 50 * 20'000);

    call(player, MPRIS_PLAYER_INTERFACE, QStringLiteral("Pause"));
    ASSERT_TRUE(runEventsUntil([&] { return property(player, "PlaybackStatus").toString() == QLatin1String("Paused"); }));
    // Sent again while paused, which would start playback if Pause were a toggle.
    call(player, MPRIS_PLAYER_INTERFACE, QStringLiteral("Pause"));
    EXPECT_EQ(property(player, "PlaybackStatus").toString(), QStringLiteral("Paused")) << "pause only pauses";

    // A position for another track is not this one's.
    const QDBusObjectPath track = metadata.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>();
    // An id that is not the current track's, with a different position, so that a seek wrongly
    // made for it would show up in the recorded list.
    call(player, MPRIS_PLAYER_INTERFACE, QStringLiteral("SetPosition"),
         { QVariant::fromValue(mprisTrackId(99)), qlonglong { 100'000 } });
    call(player, MPRIS_PLAYER_INTERFACE, QStringLiteral("SetPosition"),
         { QVariant::fromValue(track), qlonglong { 500'000 } });
    ASSERT_TRUE(runEventsUntil([&] { return !recorder.seeks.empty(); }));
    // A single entry shows that the call for track 99 did nothing. At 20,000 microseconds a chunk,
    // 500,000 is the exact start of chunk 25, and the player is paused, so the position can be
    // compared for equality.
    EXPECT_EQ(recorder.seeks, std::vector<qlonglong> { 500'000 });
    EXPECT_EQ(property(player, "Position").toLongLong(), 500'000);

    call(player, MPRIS_PLAYER_INTERFACE, QStringLiteral("Stop"));
    // The return to the start takes some events to show, so the position is waited for before the
    // status is read.
    ASSERT_TRUE(runEventsUntil([&] { return property(player, "Position").toLongLong() == 0; }));
    EXPECT_EQ(property(player, "PlaybackStatus").toString(), QStringLiteral("Stopped"));
    call(player, MPRIS_PLAYER_INTERFACE, QStringLiteral("Play"));
    ASSERT_TRUE(runEventsUntil([&] { return property(player, "PlaybackStatus").toString() == QLatin1String("Playing"); }));

    // The player reference dangles from here on; art is a copy of the path and can still be used.
    players.clear();
    EXPECT_FALSE(QFileInfo::exists(art));
}

} // namespace
} // namespace zoetra

#include "mpris_test.moc"
