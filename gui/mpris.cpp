/*
 * Answers media control calls on a D-Bus connection and reports state changes back. Two adaptors,
 * children of Mpris, forward calls and property writes to it, and it turns most of them into
 * commands for the video area or the shell. State flows the other way: signals from both, and
 * window state changes, lead to scheduleUpdate, and sendUpdate then compares fresh property maps
 * with the last ones kept and sends the difference. A thumbnail for the metadata is made on a
 * separate thread and handed back through a queued call. The free functions at the top convert
 * values and touch none of this state.
 */
#include "gui/mpris.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

#include <cmath>
#include <limits>
#include <ostream>
#include <sstream>
#include <system_error>

#include "cli/thumbnail.h"
#include "gui/shell_app.h"
#include "gui/video_area.h"
#include "player/commands.h"
#include "texts/actions.h"

namespace zoetra {

// Pid 4242 gives org.mpris.MediaPlayer2.zoetra.instance4242, so two running processes do not ask
// for the same fallback name.
QString mprisInstanceName(std::int64_t pid)
{
    return QStringLiteral("%1.instance%2").arg(QLatin1String(MPRIS_SERVICE)).arg(pid);
}

QString mprisPlaybackStatus(const MprisPlayback& playback)
{
    // Tested before paused, because stop() also pauses the player: a stopped file would otherwise
    // read as Paused.
    if (!playback.fileOpen || playback.stopped)
        return QStringLiteral("Stopped");
    return playback.paused ? QStringLiteral("Paused") : QStringLiteral("Playing");
}

QString mprisLoopStatus(bool loop, bool repeatList)
{
    // The file's loop hides the list's: with both on the answer is Track, and Playlist shows once
    // loop is off.
    if (loop)
        return QStringLiteral("Track");
    return repeatList ? QStringLiteral("Playlist") : QStringLiteral("None");
}

// The inverse of mprisLoopStatus. The comparison is exact, so "track" in lower case gives no
// choice.
std::optional<LoopChoice> loopChoiceFor(const QString& status, bool repeatList)
{
    if (status == QLatin1String("None"))
        return LoopChoice { false, false };
    if (status == QLatin1String("Track"))
        return LoopChoice { true, repeatList };
    // Loop has to go off here, or mprisLoopStatus would go on answering Track.
    if (status == QLatin1String("Playlist"))
        return LoopChoice { false, true };
    return std::nullopt;
}

double mprisVolume(int percent, bool muted)
{
    // Percentages outside 0 to 100 are clamped first: 37 gives 0.37, and 150 gives 1.0.
    return muted ? 0.0 : std::clamp(percent, 0, 100) / 100.0;
}

int volumePercentFor(double volume)
{
    // Written as a negation so that NaN, for which every comparison is false, ends here as 0 and
    // does not reach lround.
    if (!(volume > 0.0))
        return 0;
    if (volume >= 1.0)
        return 100;
    // Rounds to the nearest percent, halves upwards: 0.375 becomes 38, and 0.004 becomes 0.
    return static_cast<int>(std::lround(volume * 100.0));
}

QDBusObjectPath mprisTrackId(std::uint64_t number)
{
    return QDBusObjectPath(QStringLiteral("/org/zoetra/Zoetra/track/%1").arg(number));
}

QVariantMap mprisMetadata(const std::optional<MprisTrack>& track)
{
    if (!track)
        return { { QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(MPRIS_NO_TRACK)) } };
    // The path is kept as the file system's bytes; decodeName turns them into a QString, as
    // encodeName does the reverse in localPathForUri.
    const QString path = QFile::decodeName(QByteArray::fromStdString(track->path));
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // The length goes out as a signed 64-bit number, so an unsigned value above that range is
    // capped instead of turning negative.
    const std::uint64_t limit = std::numeric_limits<qlonglong>::max();
    QVariantMap metadata {
        { QStringLiteral("mpris:trackid"), QVariant::fromValue(mprisTrackId(track->number)) },
        { QStringLiteral("mpris:length"), static_cast<qlonglong>(std::min(track->lengthMicros, limit)) },
        { QStringLiteral("xesam:title"), QFileInfo(path).fileName() },
        { QStringLiteral("xesam:url"), QString::fromUtf8(QUrl::fromLocalFile(absolute).toEncoded()) },
    };
    // The key is left out until artWritten fills artPath in; adding it then changes the map, which
    // makes sendUpdate send Metadata again.
    if (!track->artPath.isEmpty())
        metadata.insert(QStringLiteral("mpris:artUrl"), QString::fromUtf8(QUrl::fromLocalFile(track->artPath).toEncoded()));
    return metadata;
}

std::optional<std::int64_t> mprisSeekTarget(std::int64_t position, std::int64_t offset, std::uint64_t length)
{
    std::int64_t target = 0;
    // The sum may exceed 64 bits, since a client chooses the offset. A forward overflow becomes
    // the largest value, which then counts as past the end; a backward one becomes 0.
    if (__builtin_add_overflow(position, offset, &target))
        target = offset > 0 ? std::numeric_limits<std::int64_t>::max() : 0;
    if (target < 0)
        return 0;
    // With a length of 10000000, position 8000000 and offset 5000000 give 13000000 and so no
    // target, while offset -9000000 has already returned 0 above. The cast is sound because target
    // is not negative here.
    if (static_cast<std::uint64_t>(target) >= length)
        return std::nullopt;
    return target;
}

std::optional<std::string> localPathForUri(const QString& uri)
{
    // Strict parsing makes a malformed URI invalid instead of letting QUrl repair it.
    const QUrl url(uri, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("file") || url.path().isEmpty())
        return std::nullopt;
    if (!url.host().isEmpty() && url.host() != QLatin1String("localhost"))
        return std::nullopt;
    // Decoded once, so that %20 becomes a space, then encoded to the bytes the file system uses.
    return QFile::encodeName(url.path(QUrl::FullyDecoded)).toStdString();
}

QVariantMap changedProperties(const QVariantMap& before, const QVariantMap& now)
{
    QVariantMap changed;
    // Walks the new map alone, so a key that only before holds goes unreported. Values are
    // compared whole: one new entry inside Metadata reports all of Metadata.
    for (auto entry = now.constBegin(); entry != now.constEnd(); ++entry) {
        const auto old = before.constFind(entry.key());
        if (old == before.constEnd() || old.value() != entry.value())
            changed.insert(entry.key(), entry.value());
    }
    return changed;
}

namespace {

// The two interfaces as Qt D-Bus exports them: each property reads the map
// that the change signals are made from, so that the two cannot disagree.
class MprisRootAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool Fullscreen READ fullscreen WRITE setFullscreen)
    Q_PROPERTY(bool CanSetFullscreen READ canSetFullscreen)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    // Being the parent, the Mpris object both owns the adaptor and is the object it is exported
    // with, so mpris_ stays valid for the adaptor's life.
    explicit MprisRootAdaptor(Mpris* mpris) : QDBusAbstractAdaptor(mpris), mpris_(mpris) {}

    bool canQuit() const { return value("CanQuit").toBool(); }
    bool fullscreen() const { return value("Fullscreen").toBool(); }
    void setFullscreen(bool on) { mpris_->setFullscreen(on); }
    bool canSetFullscreen() const { return value("CanSetFullscreen").toBool(); }
    bool canRaise() const { return value("CanRaise").toBool(); }
    bool hasTrackList() const { return value("HasTrackList").toBool(); }
    QString identity() const { return value("Identity").toString(); }
    QString desktopEntry() const { return value("DesktopEntry").toString(); }
    QStringList supportedUriSchemes() const { return value("SupportedUriSchemes").toStringList(); }
    QStringList supportedMimeTypes() const { return value("SupportedMimeTypes").toStringList(); }

public slots:
    // Qt D-Bus exports public slots under their own spelling, so the capital letters here are part
    // of the interface.
    void Raise() { mpris_->raise(); }
    void Quit() { mpris_->quit(); }

private:
    // The name must match a key of rootProperties() exactly; a misspelt one yields an empty
    // QVariant, read as false or an empty string.
    QVariant value(const char* name) const { return mpris_->rootProperties().value(QLatin1String(name)); }

    Mpris* mpris_;
};

// The playback half, built like the root adaptor. Position is the exception to reading from the
// map: it is asked of Mpris directly, because it moves during playback without a change signal.
class MprisPlayerAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QString LoopStatus READ loopStatus WRITE setLoopStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ minimumRate)
    Q_PROPERTY(double MaximumRate READ maximumRate)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)
public:
    explicit MprisPlayerAdaptor(Mpris* mpris) : QDBusAbstractAdaptor(mpris), mpris_(mpris)
    {
        // Relays the signal of Mpris to the adaptor's own Seeked, the one that Qt D-Bus sends out
        // under this interface.
        connect(mpris, &Mpris::seeked, this, &MprisPlayerAdaptor::Seeked);
    }

    QString playbackStatus() const { return value("PlaybackStatus").toString(); }
    QString loopStatus() const { return value("LoopStatus").toString(); }
    void setLoopStatus(const QString& status) { mpris_->setLoopStatus(status); }
    double rate() const { return value("Rate").toDouble(); }
    // The rate is the file's own; a client may only ask for that.
    void setRate(double) {}
    QVariantMap metadata() const { return value("Metadata").toMap(); }
    double volume() const { return value("Volume").toDouble(); }
    void setVolume(double volume) { mpris_->setVolume(volume); }
    qlonglong position() const { return mpris_->position(); }
    double minimumRate() const { return value("MinimumRate").toDouble(); }
    double maximumRate() const { return value("MaximumRate").toDouble(); }
    bool canGoNext() const { return value("CanGoNext").toBool(); }
    bool canGoPrevious() const { return value("CanGoPrevious").toBool(); }
    bool canPlay() const { return value("CanPlay").toBool(); }
    bool canPause() const { return value("CanPause").toBool(); }
    bool canSeek() const { return value("CanSeek").toBool(); }
    bool canControl() const { return value("CanControl").toBool(); }

public slots:
    void Next() { mpris_->next(); }
    void Previous() { mpris_->previous(); }
    void Pause() { mpris_->pause(); }
    void PlayPause() { mpris_->playPause(); }
    void Stop() { mpris_->stop(); }
    void Play() { mpris_->play(); }
    void Seek(qlonglong offset) { mpris_->seek(offset); }
    void SetPosition(const QDBusObjectPath& trackId, qlonglong position) { mpris_->setPosition(trackId, position); }
    void OpenUri(const QString& uri) { mpris_->openUri(uri); }

signals:
    void Seeked(qlonglong Position);

private:
    // Builds the whole map for a single property, so a read gives the state at that moment and not
    // the one last sent.
    QVariant value(const char* name) const { return mpris_->playerProperties().value(QLatin1String(name)); }

    Mpris* mpris_;
};

// RequestName's flag and answers.
constexpr std::uint32_t NAME_DO_NOT_QUEUE = 4;
constexpr std::uint32_t NAME_PRIMARY_OWNER = 1;
constexpr std::uint32_t NAME_ALREADY_OWNER = 4;

// A call to the bus daemon itself, which hands out and takes back names.
QDBusMessage busCall(const QString& method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("org.freedesktop.DBus"), method);
}

} // namespace

Mpris::Mpris(ShellApp& shell, VideoArea& area, QWidget& window, const QDBusConnection& bus, std::ostream& errors,
             QObject* parent)
    : QObject(parent), shell_(shell), area_(area), window_(window), shellWindow_(dynamic_cast<ShellWindow*>(&window)),
      bus_(bus), errors_(errors)
{
    // With an interval of 0 the timer fires when control is back in the event loop, after the
    // handlers now running.
    updateTimer_.setSingleShot(true);
    updateTimer_.setInterval(0);
    connect(&updateTimer_, &QTimer::timeout, this, &Mpris::sendUpdate);
    connect(&area_, &VideoArea::loaded, this, &Mpris::loaded);
    connect(&area_, &VideoArea::pausedChanged, this, [this](bool paused) {
        // Resuming ends the stopped state, while a pause leaves it as it is. The pause that stop()
        // itself asks for therefore does not undo it, even when reported late.
        stopped_ = stopped_ && paused;
        scheduleUpdate();
    });
    connect(&area_, &VideoArea::passEnded, this, &Mpris::scheduleUpdate);
    // A jump may also end a pass that was over.
    connect(&area_, &VideoArea::jumped, this, [this] {
        // A new jump also discards an earlier landing not yet sent, so that two quick seeks are
        // announced once, at the later position.
        seekPending_ = true;
        seekLanded_ = false;
        scheduleUpdate();
    });
    // Playing moves the position without a word; only where a seek landed is said.
    connect(&area_, &VideoArea::positionChanged, this, [this] {
        if (!seekPending_)
            return;
        seekLanded_ = true;
        scheduleUpdate();
    });
    connect(&shell_, &ShellApp::volumeChanged, this, &Mpris::scheduleUpdate);
    connect(&shell_, &ShellApp::loopChanged, this, &Mpris::scheduleUpdate);
    window_.installEventFilter(this);
    // The starting state is the baseline for the first comparison, so that sendUpdate reports what
    // changed since construction.
    sentRoot_ = rootProperties();
    sentPlayer_ = playerProperties();
    if (!bus_.isConnected())
        return;
    // The adaptors exist before the object is registered, and the name is requested last: a client
    // that sees the name appear finds the interfaces already there.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
    if (!bus_.registerObject(QLatin1String(MPRIS_PATH), this, QDBusConnection::ExportAdaptors)) {
        errors_ << "zoetra: the desktop's media controls are not available: the object cannot be registered\n";
        return;
    }
    requestName(QLatin1String(MPRIS_SERVICE));
}

Mpris::~Mpris()
{
    // Leaving the bus comes first, so that no client calls in while the rest is taken down. The
    // name is released without waiting for an answer.
    if (bus_.isConnected()) {
        bus_.unregisterObject(QLatin1String(MPRIS_PATH));
        if (!busName_.isEmpty()) {
            QDBusMessage release = busCall(QStringLiteral("ReleaseName"));
            release << busName_;
            bus_.call(release, QDBus::NoBlock);
        }
    }
    // A joinable std::thread must not be destroyed, as that ends the program. Joining before the
    // files are removed also keeps the writer from creating one afterwards. A thumbnail under way
    // is waited for.
    if (artWriter_.joinable())
        artWriter_.join();
    for (const QString& file : artFiles_)
        QFile::remove(file);
}

// The name is asked for without waiting: a bus slow to answer never holds
// the window up. A second player takes a name of its own.
void Mpris::requestName(const QString& name)
{
    QDBusMessage call = busCall(QStringLiteral("RequestName"));
    // Without this flag the bus would queue the request behind the current owner; with it the
    // answer is a plain refusal, which leads to the instance name. The constant's type matters, as
    // the bus expects an unsigned 32-bit argument.
    call << name << NAME_DO_NOT_QUEUE;
    // As a child of this object the watcher goes with it, so the answer is not handled after
    // destruction.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, name](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<std::uint32_t> reply = *finished;
        if (reply.isError()) {
            errors_ << "zoetra: the desktop's media controls are not available: "
                    << reply.error().message().toStdString() << '\n';
            return;
        }
        if (reply.value() == NAME_PRIMARY_OWNER || reply.value() == NAME_ALREADY_OWNER) {
            busName_ = name;
            return;
        }
        const QString instance = mprisInstanceName(QCoreApplication::applicationPid());
        // Ends the chain after two attempts: when the instance name is refused too, busName_ stays
        // empty and sendUpdate sends nothing.
        if (name != instance)
            requestName(instance);
    });
}

// These values are constant but for Fullscreen, which follows the window. Without a ShellWindow
// both fullscreen entries are false.
QVariantMap Mpris::rootProperties() const
{
    return {
        { QStringLiteral("CanQuit"), true },
        { QStringLiteral("Fullscreen"), shellWindow_ && shellWindow_->fullScreenMode() },
        { QStringLiteral("CanSetFullscreen"), shellWindow_ != nullptr },
        { QStringLiteral("CanRaise"), true },
        { QStringLiteral("HasTrackList"), false },
        { QStringLiteral("Identity"), QStringLiteral("Zoetra") },
        { QStringLiteral("DesktopEntry"), QStringLiteral("org.zoetra.Zoetra") },
        { QStringLiteral("SupportedUriSchemes"), QStringList { QStringLiteral("file") } },
        { QStringLiteral("SupportedMimeTypes"), QStringList { QStringLiteral("video/x-cdxl") } },
    };
}

// The keys are the same whatever the state, which changedProperties relies on. A file played to
// its end reads as Stopped, just as after stop(), and the two rate limits equal to Rate tell
// clients that speed is fixed.
QVariantMap Mpris::playerProperties() const
{
    const bool fileOpen = area_.data().animation != nullptr;
    const bool several = shell_.playlist().size() > 1;
    return {
        { QStringLiteral("PlaybackStatus"),
          mprisPlaybackStatus({ fileOpen, area_.paused(), stopped_ || area_.ended() }) },
        { QStringLiteral("LoopStatus"), mprisLoopStatus(shell_.loop(), shell_.repeatList()) },
        { QStringLiteral("Rate"), 1.0 },
        { QStringLiteral("Metadata"), mprisMetadata(fileOpen ? track_ : std::nullopt) },
        { QStringLiteral("Volume"), mprisVolume(shell_.volume(), shell_.muted()) },
        { QStringLiteral("MinimumRate"), 1.0 },
        { QStringLiteral("MaximumRate"), 1.0 },
        { QStringLiteral("CanGoNext"), several },
        { QStringLiteral("CanGoPrevious"), several },
        { QStringLiteral("CanPlay"), fileOpen },
        { QStringLiteral("CanPause"), fileOpen },
        { QStringLiteral("CanSeek"), fileOpen },
        { QStringLiteral("CanControl"), true },
    };
}

std::int64_t Mpris::position() const
{
    const std::optional<std::size_t> chunk = area_.shownChunk();
    const ChunkTimeline& timeline = area_.data().timeline;
    // The chunk index is checked against the timeline before it is used, so an index beyond the
    // table gives 0 and no read outside it.
    if (!chunk || *chunk >= timeline.chunkCount())
        return 0;
    return static_cast<std::int64_t>(std::min<std::uint64_t>(timeline.startMicros[*chunk],
                                                              std::numeric_limits<std::int64_t>::max()));
}

void Mpris::raise()
{
    // Clears the minimised bit alone, so a maximised or full screen window comes back as it was.
    window_.setWindowState(window_.windowState() & ~Qt::WindowMinimized);
    window_.show();
    window_.raise();
    window_.activateWindow();
}

// Takes the route of the menu entry, as next() and previous() do, so the shell handles both
// origins alike.
void Mpris::quit()
{
    shell_.dispatch(MM_ShellApp_MenuAction, MENU_QUIT);
}

void Mpris::setFullscreen(bool on)
{
    if (shellWindow_)
        shellWindow_->setFullScreenMode(on);
}

void Mpris::play()
{
    area_.dispatch({ MM_VideoArea_Command, static_cast<std::uint32_t>(PLAYCMD_PLAY) });
}

void Mpris::pause()
{
    area_.dispatch({ MM_VideoArea_Command, static_cast<std::uint32_t>(PLAYCMD_PAUSE) });
}

// As the window's pause key: toggles arrive at the player in the order sent,
// so that two in a row always come back to where they began.
void Mpris::playPause()
{
    area_.dispatch({ MM_VideoArea_Command, static_cast<std::uint32_t>(PLAYCMD_TOGGLEPAUSE) });
}

void Mpris::stop()
{
    if (!area_.data().animation)
        return;
    // Pause, then back to chunk 0, then the flag. The flag goes last so that a signal raised while
    // the commands are dispatched cannot clear it.
    pause();
    area_.dispatch({ MM_VideoArea_Command, static_cast<std::uint32_t>(PLAYCMD_SEEK), {}, 0 });
    stopped_ = true;
    scheduleUpdate();
}

void Mpris::next()
{
    shell_.dispatch(MM_ShellApp_MenuAction, MENU_NEXT_FILE);
}

void Mpris::previous()
{
    shell_.dispatch(MM_ShellApp_MenuAction, MENU_PREVIOUS_FILE);
}

// The offset is relative to the start of the chunk on screen, not to the exact moment. A target
// past the end moves to the next file when the list has several, and is ignored otherwise.
void Mpris::seek(std::int64_t offsetMicros)
{
    if (!area_.data().animation)
        return;
    const std::optional<std::int64_t> target
        = mprisSeekTarget(position(), offsetMicros, area_.data().timeline.totalMicros);
    if (target)
        seekToMicros(*target);
    else if (shell_.playlist().size() > 1)
        next();
}

void Mpris::setPosition(const QDBusObjectPath& trackId, std::int64_t micros)
{
    // The track id must be that of the current opening: a request made for the previous file,
    // arriving after a change, is dropped. A position out of range is ignored rather than clamped,
    // unlike in seek().
    if (!area_.data().animation || !track_ || trackId != mprisTrackId(track_->number) || micros < 0
        || static_cast<std::uint64_t>(micros) > area_.data().timeline.totalMicros)
        return;
    seekToMicros(micros);
}

// Callers have checked that a file is open and that micros is not negative. The command carries a
// signed 32-bit chunk number, hence the cap.
void Mpris::seekToMicros(std::int64_t micros)
{
    const std::size_t chunk = area_.data().timeline.chunkAtTime(micros);
    area_.dispatch({ MM_VideoArea_Command, static_cast<std::uint32_t>(PLAYCMD_SEEK), {},
                     static_cast<std::int32_t>(std::min<std::size_t>(chunk, std::numeric_limits<std::int32_t>::max())) });
}

// A URI that names no local file is ignored without a message.
void Mpris::openUri(const QString& uri)
{
    if (std::optional<std::string> path = localPathForUri(uri))
        shell_.openFiles({ std::move(*path) });
}

// Calls a setter just for what differs. Asking for Playlist while the file loops and the list does
// not repeat changes both; an unknown word changes nothing.
void Mpris::setLoopStatus(const QString& status)
{
    const std::optional<LoopChoice> choice = loopChoiceFor(status, shell_.repeatList());
    if (!choice)
        return;
    if (choice->repeatList != shell_.repeatList())
        shell_.setRepeatList(choice->repeatList);
    if (choice->loop != shell_.loop())
        shell_.setLoop(choice->loop);
    shell_.updateTicks();
}

void Mpris::setVolume(double volume)
{
    shell_.setVolume(volumePercentFor(volume), false);
}

bool Mpris::eventFilter(QObject* watched, QEvent* event)
{
    // The window may enter or leave full screen by other ways than setFullscreen, and this event
    // is how Fullscreen gets reported then. The event itself is passed on.
    if (watched == &window_ && event->type() == QEvent::WindowStateChange)
        scheduleUpdate();
    return QObject::eventFilter(watched, event);
}

// Clears what belonged to the previous file, including a seek that had not landed, so that it is
// not announced as a position in the new one.
void Mpris::loaded()
{
    stopped_ = false;
    seekPending_ = false;
    seekLanded_ = false;
    track_.reset();
    if (area_.data().animation && shell_.currentPath()) {
        // The counter rises before use, so the first file is number 1, and opening the same path
        // again still gives a new id.
        track_ = MprisTrack { *shell_.currentPath(), area_.data().timeline.totalMicros, ++openings_, {} };
        writeArt();
    }
    scheduleUpdate();
}

// A thumbnail takes about what decoding one large picture does: off the
// GUI thread, it never holds the window up. One is written at a time; the
// end of one starts the current file's when that changed meanwhile.
void Mpris::writeArt()
{
    // While a writer exists nothing is started; artWritten calls back here if the file has changed
    // by then.
    if (!track_ || !bus_.isConnected() || artWriter_.joinable())
        return;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/zoetra");
    if (!QDir().mkpath(folder))
        return;
    // The pid keeps two players apart in the shared folder and the number keeps openings apart:
    // pid 4242 and file 3 give mpris-4242-3.png.
    const QString art = QStringLiteral("%1/mpris-%2-%3.png").arg(folder).arg(QCoreApplication::applicationPid()).arg(track_->number);
    // Listed before the thread starts, so the destructor removes the file even if the writer's
    // result is not handled any more.
    artFiles_.push_back(art);
    try {
        // The lambda takes copies of all it needs, as track_ may change on the GUI thread
        // meanwhile. The pixel shape is likewise read here, before the thread runs.
        artWriter_ = std::thread([this, number = track_->number, path = track_->path, art,
                                  shape = area_.pixelShapeChoice()] {
            std::ostringstream ignored;
            const bool written =
                runThumbnail(path, QFile::encodeName(art).toStdString(), MPRIS_ART_SIZE, ignored, shape) == 0;
            // The object outlives the writer, which it joins when it goes.
            QMetaObject::invokeMethod(this, [this, number, art, written] { artWritten(number, art, written); },
                                      Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        // No thread was started and so no file will come; the player goes on without a picture.
        artFiles_.pop_back();
    }
}

void Mpris::artWritten(std::uint64_t number, const QString& path, bool written)
{
    // Posting this call was the writer's last step, so the wait is short. It has to come first,
    // since writeArt refuses to start while the thread is joinable.
    artWriter_.join();
    const bool current = written && track_ && track_->number == number;
    // Only the current file's picture stays.
    std::erase_if(artFiles_, [&](const QString& file) {
        // If this picture is current, all others go. If not, just this one goes, and an earlier
        // picture stays listed until a current one succeeds or the object ends.
        const bool drop = file == path ? !current : current;
        if (drop)
            QFile::remove(file);
        return drop;
    });
    if (!current) {
        // Starts again only for a different file: a failed thumbnail of the current one is not
        // retried, which would otherwise repeat without end.
        if (track_ && track_->number != number)
            writeArt();
        return;
    }
    track_->artPath = path;
    scheduleUpdate();
}

// A running timer is left alone, so several changes in one turn, such as a pause and a jump, lead
// to a single comparison.
void Mpris::scheduleUpdate()
{
    if (!updateTimer_.isActive())
        updateTimer_.start();
}

void Mpris::sendUpdate()
{
    const auto send = [this](const char* interface, QVariantMap& sent, const QVariantMap& now) {
        const QVariantMap changed = changedProperties(sent, now);
        // Recorded even when nothing can be sent: changes made before the name is held are not
        // replayed later, and clients read the current values themselves.
        sent = now;
        if (changed.isEmpty() || busName_.isEmpty())
            return;
        QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(MPRIS_PATH),
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        // The empty list is the signal's third argument, properties that changed without their
        // value; here the values are always included.
        signal << QLatin1String(interface) << changed << QStringList();
        bus_.send(signal);
    };
    send(MPRIS_ROOT_INTERFACE, sentRoot_, rootProperties());
    send(MPRIS_PLAYER_INTERFACE, sentPlayer_, playerProperties());
    // Comes after the property changes, so a client knows of a new state before the position. The
    // request is cleared even without a bus name, so that it is not announced later.
    if (seekPending_ && seekLanded_) {
        seekPending_ = false;
        if (!busName_.isEmpty())
            emit seeked(position());
    }
}

} // namespace zoetra

#include "mpris.moc"
