// The desktop's media controls: the player as the MPRIS interfaces show it
// on the session bus (media keys, the panel's controls, playerctl). The
// mapping from the shell's state to the interfaces' values is pure and may
// be called on any thread; Mpris, the object on the bus, is GUI thread only.
// It lends the shell, the video area and the window, which must outlive it,
// and owns the thumbnail it writes for the desktop, removed when it goes.
#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zoetra {

class ShellApp;
class ShellWindow;
class VideoArea;

inline constexpr char MPRIS_SERVICE[] = "org.mpris.MediaPlayer2.zoetra";
inline constexpr char MPRIS_PATH[] = "/org/mpris/MediaPlayer2";
inline constexpr char MPRIS_ROOT_INTERFACE[] = "org.mpris.MediaPlayer2";
inline constexpr char MPRIS_PLAYER_INTERFACE[] = "org.mpris.MediaPlayer2.Player";
// The track id when no file plays.
inline constexpr char MPRIS_NO_TRACK[] = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
// The square the desktop's picture of the file fits.
constexpr int MPRIS_ART_SIZE = 256;

// The name a second player takes when the first one holds MPRIS_SERVICE.
[[nodiscard]] QString mprisInstanceName(std::int64_t pid);

struct MprisPlayback {
    bool fileOpen = false;
    bool paused = false;
    bool stopped = false; // by Stop, or at the end of the list
};

// "Playing", "Paused" or "Stopped".
[[nodiscard]] QString mprisPlaybackStatus(const MprisPlayback& playback);

// "None", "Track" (the file loops, whatever the list does) or "Playlist".
[[nodiscard]] QString mprisLoopStatus(bool loop, bool repeatList);

struct LoopChoice {
    bool loop = false;
    bool repeatList = false;

    friend bool operator==(const LoopChoice&, const LoopChoice&) = default;
};

// The choices a LoopStatus asks for; Track keeps repeatList as it is. None
// for a word that is no LoopStatus.
[[nodiscard]] std::optional<LoopChoice> loopChoiceFor(const QString& status, bool repeatList);

// The volume as a fraction, 0 when muted; and the percent a fraction sets
// (anything below 0, or not a number, is 0; above 1 is 100).
[[nodiscard]] double mprisVolume(int percent, bool muted);
[[nodiscard]] int volumePercentFor(double volume);

// The file that plays, as the metadata names it: number counts the files
// opened, so that each opening has an id of its own; artPath is empty until
// the thumbnail is written.
struct MprisTrack {
    std::string path; // as the file system spells it
    std::uint64_t lengthMicros = 0;
    std::uint64_t number = 0;
    QString artPath;
};

[[nodiscard]] QDBusObjectPath mprisTrackId(std::uint64_t number);
// mpris:trackid, mpris:length, xesam:title, xesam:url and, once written,
// mpris:artUrl; only the NoTrack id without a track.
[[nodiscard]] QVariantMap mprisMetadata(const std::optional<MprisTrack>& track);

// Where a seek by offset from position lands in a file of length (all in
// microseconds): never before 0; none at or past the end, where the next
// file follows.
[[nodiscard]] std::optional<std::int64_t> mprisSeekTarget(std::int64_t position, std::int64_t offset,
                                                          std::uint64_t length);

// The local path a URI to open names: file URLs only, on this machine,
// percent-decoded; none for anything else.
[[nodiscard]] std::optional<std::string> localPathForUri(const QString& uri);

// The entries of now that before lacks or holds another value of.
[[nodiscard]] QVariantMap changedProperties(const QVariantMap& before, const QVariantMap& now);

class Mpris final : public QObject {
    Q_OBJECT
public:
    // window is what Raise brings forward, and when it is a ShellWindow,
    // what Fullscreen acts on. Registers on bus at once and asks for the
    // name without waiting for the answer; without a bus it does nothing.
    // errors takes the English message of a name the bus refused.
    Mpris(ShellApp& shell, VideoArea& area, QWidget& window, const QDBusConnection& bus, std::ostream& errors,
          QObject* parent = nullptr);
    ~Mpris() override;

    // The bus name held; empty until the bus has answered, or when it gave none.
    [[nodiscard]] const QString& busName() const { return busName_; }

    // Every property of each interface as the bus shows it, but Position.
    [[nodiscard]] QVariantMap rootProperties() const;
    [[nodiscard]] QVariantMap playerProperties() const;
    // The start of the chunk on screen, in microseconds; 0 without a file.
    [[nodiscard]] std::int64_t position() const;

    // The interfaces' methods and writable properties.
    void raise();
    void quit();
    void setFullscreen(bool on);
    void play();
    void pause();
    void playPause();
    void stop();
    void next();
    void previous();
    void seek(std::int64_t offsetMicros);
    void setPosition(const QDBusObjectPath& trackId, std::int64_t micros);
    void openUri(const QString& uri);
    void setLoopStatus(const QString& status);
    void setVolume(double volume);

signals:
    // A seek landed: the new position, in microseconds.
    void seeked(qlonglong position);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loaded();
    void writeArt();
    void artWritten(std::uint64_t number, const QString& path, bool written);
    // Sends what changed once the events of this turn are handled.
    void scheduleUpdate();
    void sendUpdate();
    void requestName(const QString& name);
    void seekToMicros(std::int64_t micros);

    ShellApp& shell_;
    VideoArea& area_;
    QWidget& window_;
    ShellWindow* shellWindow_;
    QDBusConnection bus_;
    std::ostream& errors_;
    QString busName_;
    bool stopped_ = false;
    // A seek was sent, and the position has moved since.
    bool seekPending_ = false;
    bool seekLanded_ = false;
    std::optional<MprisTrack> track_;
    std::uint64_t openings_ = 0;
    QVariantMap sentRoot_;
    QVariantMap sentPlayer_;
    QTimer updateTimer_;
    // The thumbnails, one at a time off the GUI thread; every file written
    // is removed when the object goes.
    std::thread artWriter_;
    std::vector<QString> artFiles_;
};

} // namespace zoetra
