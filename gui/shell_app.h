// The window's controller. ShellApp decides what each action of the table
// does (by its effect), which file of the list plays and when the next one
// follows, where Open starts and where frames are saved; it keeps the
// playback and view choices (volume, mute, loop, aspect mode, smoothing,
// scale), remembers them in the settings and keeps the ticks of the menu
// items true to them. It owns the list, the current path, the failure timer,
// the file requester and the conversion that runs (at most one, on a thread
// of its own, which it stops and waits for when it goes); the About and
// settings windows it makes, once each, and the conversion's windows are
// children of the main window, which owns them. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "gui/convert_dialog.h"
#include "gui/convert_job.h"
#include "gui/picture_geometry.h"
#include "gui/playlist.h"
#include "texts/actions.h"

class QAction;
class QFileDialog;
class QWidget;

namespace zoetra {

class Catalog;
class VideoArea;

// The shell's methods. Their names stand in the namespace as they are; each
// is of this type and no other receiver's, so that a message to the wrong
// receiver does not compile.
enum class ShellAppMethod : std::uint32_t {
    MM_ShellApp_MenuAction = 0xFECEF000, // the argument is an action's id
    MM_ShellApp_About = 0xFECEF001,
};
using enum ShellAppMethod;

// Keys of the remembered choices.
inline constexpr char SETTINGS_VOLUME_KEY[] = "playback/volume"; // percent, 0 to 100
inline constexpr char SETTINGS_MUTE_KEY[] = "playback/mute";
inline constexpr char SETTINGS_LOOP_KEY[] = "playback/loop";
inline constexpr char SETTINGS_REPEAT_LIST_KEY[] = "playback/repeatList";
inline constexpr char SETTINGS_ASPECT_KEY[] = "view/aspect";
inline constexpr char SETTINGS_SMOOTH_KEY[] = "view/smooth";
inline constexpr char SETTINGS_SCALE_KEY[] = "view/scale"; // 1 to 3, chosen with Ctrl+1 to Ctrl+3

// How long the first file of a run that does not open stays on screen with
// why; the later ones of the run are passed over at once.
constexpr int SHELL_FAILURE_WAIT_MS = 2000;

// The sound's gain for a volume in percent: full gain, the file's samples
// unchanged, only at 100 % and not muted.
[[nodiscard]] std::int32_t gainFor(int volumePercent, bool muted);

// Asks the user for files, starting from the file chosen last (none before
// the first). The chosen paths, none when cancelled.
using FileRequester = std::function<std::vector<std::string>(const std::optional<std::string>& currentPath)>;

// Sets a requester up as Open shows it: CDXL files whatever the case of
// their names, or all files, never icon files (*.info), one or several,
// starting in the folder of currentPath with its name selected.
void setUpFileRequester(QFileDialog& dialog, const Catalog* catalog, const std::optional<std::string>& currentPath);

// The requester Open uses in the program: a modal QFileDialog over parent.
[[nodiscard]] FileRequester dialogFileRequester(QWidget* parent, const Catalog* catalog);

// Asks the user for a folder, starting from the folder of the file chosen
// last. The chosen folder, none when cancelled.
using FolderRequester = std::function<std::optional<std::string>(const std::optional<std::string>& currentPath)>;

// The requester Open folder uses in the program: a modal folder requester
// over parent.
[[nodiscard]] FolderRequester dialogFolderRequester(QWidget* parent);

// What the main window does for the shell: fullscreen, its size for a
// scale, messages in the text line and short texts over the picture.
class ShellWindow {
public:
    virtual ~ShellWindow() = default;
    virtual void setFullScreenMode(bool on) = 0;
    [[nodiscard]] virtual bool fullScreenMode() const = 0;
    // Sizes the window so that the picture shows at scale (1 to 3), or at
    // the largest whole scale below it, or fitted, that keeps the window
    // within the screen.
    virtual void sizeForScale(int scale) = 0;
    virtual void showMessage(const QString& text) = 0;
    // Shows text over the picture for a moment.
    virtual void showOnScreen(const QString& text) = 0;
    // Shows the position over the picture for a moment, following the
    // player to where a jump lands.
    virtual void showPositionOnScreen() = 0;
};

class ShellApp final : public QObject {
    Q_OBJECT
public:
    // window is what Hide minimises, what the windows belong to and, when it
    // is a ShellWindow, what fullscreen and sizes act on. Takes the
    // remembered choices and gives them to the video area.
    ShellApp(const Catalog* catalog, QWidget* window, VideoArea* videoArea, QObject* parent = nullptr);

    // Runs the method with its argument and returns 0; a value that names no
    // method, or an id that no action has, does nothing.
    std::uint32_t dispatch(ShellAppMethod method, std::uint32_t argument = 0);

    // Plays the files as the list, from the first one. A folder among them
    // stands, in its place, for the CDXL files in it; one that gives none
    // is said on the error stream, and in the text line when nothing plays
    // (what played before then plays on).
    void openFiles(std::vector<std::string> paths);

    // The files that opened last, newest first, as the settings remember
    // them; and emptying that list.
    [[nodiscard]] std::vector<std::string> recentFiles() const;
    void clearRecentFiles();

    // The menu item of the action with this id, whose tick the shell keeps
    // true to the state; an id that no action has is not kept.
    void addAction(std::uint32_t id, QAction* item);
    // Sets the tick of every kept item that has one from the state it shows,
    // never from a click alone. Each action ends with it; the window calls it
    // when fullscreen changes by other ways.
    void updateTicks();

    void setFileRequester(FileRequester requester) { requestFile_ = std::move(requester); }
    void setFolderRequester(FolderRequester requester) { requestFolder_ = std::move(requester); }
    // Where the English messages about folders go; nowhere unless set. The
    // stream must outlive the shell.
    void setErrorStream(std::ostream* errors) { errors_ = errors; }
    void setVideoRequester(VideoRequester requester) { requestVideo_ = std::move(requester); }
    // What converts; the converter module beside the program unless set.
    void setConverter(Converter converter) { converter_ = std::move(converter); }
    // Where frames are saved; the user's pictures folder unless set.
    void setPicturesFolder(QString folder) { picturesFolder_ = std::move(folder); }
    void setFailureWait(int milliseconds) { failureTimer_.setInterval(milliseconds); }

    [[nodiscard]] const std::optional<std::string>& currentPath() const { return currentPath_; }
    [[nodiscard]] const Playlist& playlist() const { return playlist_; }
    [[nodiscard]] QWidget* aboutWindow() const { return aboutWindow_; }
    [[nodiscard]] QWidget* settingsWindow() const { return settingsWindow_; }
    [[nodiscard]] int volume() const { return volume_; }
    [[nodiscard]] bool muted() const { return muted_; }
    [[nodiscard]] bool loop() const { return loop_; }
    [[nodiscard]] bool repeatList() const { return playlist_.repeat(); }
    [[nodiscard]] const QTimer& failureTimer() const { return failureTimer_; }
    [[nodiscard]] bool converting() const { return convertJob_ != nullptr; }
    // The progress window of the conversion that runs, and the window that
    // says why the last one failed while it is open; null when there is none.
    [[nodiscard]] ConvertDialog* convertDialog() const { return convertDialog_; }
    [[nodiscard]] QWidget* convertReport() const { return convertReport_; }

    // The volume line below the picture: "Volume 75 %", or "Muted"; "No
    // sound" while the last file with sound found no audio output, though
    // the volume actions still change the volume for when there is one.
    [[nodiscard]] QString volumeText() const;
    // Whether the last file with sound had an audio output (true before any).
    [[nodiscard]] bool soundOutput() const { return soundOutput_; }

    // The choices as the menus make them, for the desktop's media controls;
    // each is remembered. The volume is clamped to 0 to 100 %.
    void setVolume(int percent, bool muted);
    void setLoop(bool loop);
    void setRepeatList(bool repeat);

signals:
    // The volume, mute, or what the volume line says, changed.
    void volumeChanged();
    // Loop file or Repeat list changed.
    void loopChanged();

private:
    // Carries out the effect of the action with this id, with its argument.
    void menuAction(std::uint32_t id);
    [[nodiscard]] bool ticked(const Action& row) const;
    void playerCommand(std::int16_t code, std::int32_t argument);
    // A command that moves the position, which then shows over the picture.
    void jumpCommand(std::int16_t code, std::int32_t argument);
    void about();
    void openSettings();
    // Opens the current file of the list and returns the step that follows.
    PlaylistStep openCurrent();
    // Puts a file that opened in front of the recent files.
    void rememberOpened(const std::string& path);
    // Carries out the step and those it leads to, opening file after file
    // while they fail at once.
    void follow(PlaylistStep step);
    void passEnded();
    // The text line says once that playback goes on without sound, each
    // time the output is lost.
    void soundOutputReported(bool opened);
    // "Volume 75 %" or "Muted".
    [[nodiscard]] QString levelText() const;
    void setAspect(AspectMode mode);
    void setSmooth(bool smooth);
    void chooseScale(int scale);
    void saveFrame();
    void convert();
    void conversionEnded(ConvertEnd end, const QString& messages);
    void reportConversion(int id, const QString& messages);
    void enableConvertItems();

    const Catalog* catalog_;
    QWidget* window_;
    ShellWindow* shellWindow_;
    VideoArea* videoArea_;
    FileRequester requestFile_;
    FolderRequester requestFolder_;
    std::ostream* errors_ = nullptr;
    std::optional<std::string> currentPath_;
    Playlist playlist_;
    QTimer failureTimer_;
    QString picturesFolder_;
    struct Item {
        const Action* row;
        QAction* item;
    };
    std::vector<Item> items_;
    int volume_ = 100;
    bool muted_ = false;
    bool loop_ = true;
    bool soundOutput_ = true;
    QPointer<QWidget> aboutWindow_;
    QPointer<QWidget> settingsWindow_;
    VideoRequester requestVideo_;
    Converter converter_;
    // Where and in which format the last conversion went, for the next one.
    std::optional<std::string> convertFolder_;
    VideoFormat convertFormat_ = VideoFormat::MKV;
    // A child of the shell: the shell's end waits for its thread.
    ConvertJob* convertJob_ = nullptr;
    QPointer<ConvertDialog> convertDialog_;
    QPointer<QWidget> convertReport_;
};

} // namespace zoetra
