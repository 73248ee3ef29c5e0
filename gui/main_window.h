// The main window: the text line, the video area, the controls and the
// menu bar, fullscreen, the sizes for the picture, drops of files and the
// remembered geometry. GUI thread only. The window owns everything in it,
// the shell included; the catalogue is lent and must outlive it.
#pragma once

#include <QMainWindow>
#include <QTimer>

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "gui/controls.h"
#include "gui/shell_app.h"
#include "gui/wheel_steps.h"

class QMenu;

namespace zoetra {

class Catalog;
class OnScreenDisplay;
class SessionScreenSaver;
class VideoArea;

// The window's title for the file that plays: its name and " - Zoetra";
// "Zoetra" alone without one.
[[nodiscard]] QString windowTitleFor(const std::optional<std::string>& path);

class MainWindow final : public QMainWindow, public ShellWindow {
    Q_OBJECT
public:
    // errors takes the English messages of files that do not open.
    MainWindow(const Catalog* catalog, std::ostream& errors);
    ~MainWindow() override;

    [[nodiscard]] TextLine* infoText() const { return infoText_; }
    [[nodiscard]] VideoArea* videoArea() const { return videoArea_; }
    [[nodiscard]] ShellApp* shell() const { return shell_; }
    // The pause button shows a pause symbol while playing, and a play
    // symbol that continues from where it stands while paused; the play
    // button always plays from the start.
    [[nodiscard]] SymbolButton* pauseButton() const { return pauseButton_; }
    [[nodiscard]] SymbolButton* playButton() const { return playButton_; }
    // The wheel over it seeks as over the picture, rather than moving the
    // bar alone.
    [[nodiscard]] SeekBar* seekBar() const { return seekBar_; }
    [[nodiscard]] QLabel* positionText() const { return positionText_; }
    // The wheel over it turns the volume up and down, a step of the
    // volume keys a notch; over the picture it seeks as Right and Left do.
    [[nodiscard]] QLabel* volumeText() const { return volumeText_; }
    // What a right click on the picture opens: the items of the Play and
    // View menus, the menu bar's own.
    [[nodiscard]] QMenu* contextMenu() const { return contextMenu_; }
    // The seek bar with its buttons and lines. In fullscreen they float
    // over the bottom of the picture, shown with the pointer for
    // WINDOW_POINTER_HIDE_MS after the mouse moves over the picture.
    [[nodiscard]] QWidget* controls() const { return controls_; }
    [[nodiscard]] OnScreenDisplay* onScreenDisplay() const { return onScreenDisplay_; }
    // What hides the pointer and the controls in fullscreen.
    [[nodiscard]] const QTimer& pointerTimer() const { return pointerTimer_; }

    void setFullScreenMode(bool on) override;
    [[nodiscard]] bool fullScreenMode() const override { return fullScreen_; }
    void sizeForScale(int scale) override;
    // Shows text in the text line for messageTimer's interval, then what the
    // line said before (the description). A file that loads meanwhile ends
    // it: the line then says what the load put there, and keeps it.
    void showMessage(const QString& text) override;
    void setMessageTime(int milliseconds) { messageTimer_.setInterval(milliseconds); }
    [[nodiscard]] const QTimer& messageTimer() const { return messageTimer_; }
    void showOnScreen(const QString& text) override;
    void showPositionOnScreen() override;

    // The remembered position and size, if any, moved onto the available
    // area of the screen the window lands on; a size larger than that area
    // gives way to the default size. A window closed maximised comes back
    // maximised, one closed in fullscreen at its size before. A window with
    // a remembered geometry keeps it when files open (the picture fits into
    // it by the aspect mode); one without takes the size of the first file
    // that opens, at the scale chosen last. The scale keys size either.
    void restoreWindowGeometry();
    // Remembers the position and size, and whether maximised; in
    // fullscreen the size before it.
    void saveWindowGeometry();

protected:
    // The close gadget ends the program as Quit does.
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loaded();
    void showPosition();
    void showPaused(bool paused);
    // Carries out the action up, or down, once for each step of the wheel.
    void turnWheel(int steps, std::uint32_t up, std::uint32_t down);
    // Takes the controls out of the layout to float over the picture, or
    // puts them back below it.
    void floatControls(bool on);
    void placeFloatingControls();
    void showFloatingControls();
    // The available area of the window's screen, and what the window puts
    // around the picture: its frame, the menu bar, the text line, the
    // controls and the margins.
    [[nodiscard]] QSize availableSize() const;
    [[nodiscard]] QSize aroundPicture() const;
    void resizeForPicture(QSize picture);

    const Catalog* catalog_;
    SessionScreenSaver* screenSaver_;
    TextLine* infoText_;
    VideoArea* videoArea_;
    QWidget* controls_;
    SymbolButton* pauseButton_;
    SymbolButton* playButton_;
    SeekBar* seekBar_;
    TextLine* positionText_;
    TextLine* volumeText_;
    WheelSteps volumeWheel_;
    WheelSteps seekBarWheel_;
    QMenu* contextMenu_;
    OnScreenDisplay* onScreenDisplay_;
    // The text over the picture is the position, which follows the player.
    bool positionOnScreen_ = false;
    ShellApp* shell_;
    QMargins normalMargins_;
    bool fullScreen_ = false;
    bool maximisedBeforeFullScreen_ = false;
    // Until a geometry is restored or a file has sized the window.
    bool sizeForFirstFile_ = true;
    // Hides the pointer over the picture and the controls in fullscreen
    // after a while without movement.
    QTimer pointerTimer_;
    // Runs while a message shows; the line said textBeforeMessage_ before it.
    QTimer messageTimer_;
    QString textBeforeMessage_;
};

constexpr int WINDOW_POINTER_HIDE_MS = 2000;
// How long a message stays in the text line.
constexpr int WINDOW_MESSAGE_MS = 4000;
// The widest that the position and the volume beside the seek bar ask to
// be, in average characters; longer texts are cut.
constexpr int WINDOW_CONTROL_TEXT_CHARS = 30;

// The settings key of the window's geometry.
[[nodiscard]] QString windowGeometryKey();

} // namespace zoetra
