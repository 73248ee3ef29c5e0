// Start-up, the main window and the main loop: the menu bar built from
// menuTable, the text line, the video area and the two buttons, and the
// window's remembered geometry. GUI thread only. The main window owns
// everything in it; the catalogue is lent and must outlive it.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "anim/animation.h"
#include "texts/catalog.h"
#include "cli/cli.h"
#include "gui/shell_app.h"

class QMenuBar;
class QTranslator;

namespace zoetra {

class SessionScreenSaver;
class VideoArea;

constexpr std::uint8_t NM_END = 0;
constexpr std::uint8_t NM_TITLE = 1;
constexpr std::uint8_t NM_ITEM = 2;
constexpr int NM_BARLABEL = -1;

// Item flags: a toggle with a tick, or one of the adjacent items of which
// exactly one is ticked.
constexpr std::uint16_t NM_CHECKIT = 1;
constexpr std::uint16_t NM_RADIO = 2;

// One menu entry: its catalogue id (or NM_BARLABEL), its built-in text with
// the key convention of the catalogue, its user data and flags. An item's
// keys are those of the catalogue's convention (as Ctrl+key) followed by
// the key table's for its user data.
struct NewMenu {
    std::uint8_t type;
    int label;
    std::string_view builtIn;
    std::uint32_t userData;
    std::uint16_t flags = 0;
};

// A menu entry whose built-in text comes from the catalogue's table.
constexpr NewMenu menuItem(std::uint8_t type, int label, std::uint32_t userData = 0, std::uint16_t flags = 0)
{
    return { type, label, builtInString(label), userData, flags };
}

inline constexpr NewMenu NM_SEPARATOR { NM_ITEM, NM_BARLABEL, {}, 0 };

inline constexpr NewMenu menuTable[] = {
    menuItem(NM_TITLE, MSG_MENU_PROGRAM),
    menuItem(NM_ITEM, MSG_MENU_OPEN, MENU_OPEN),
    menuItem(NM_ITEM, MSG_MENU_SAVE_FRAME, MENU_SAVE_FRAME),
    NM_SEPARATOR,
    menuItem(NM_ITEM, MSG_MENU_ABOUT, MENU_ABOUT),
    NM_SEPARATOR,
    menuItem(NM_ITEM, MSG_MENU_HIDE, MENU_HIDE),
    menuItem(NM_ITEM, MSG_MENU_QUIT, MENU_QUIT),
    menuItem(NM_TITLE, MSG_MENU_PLAY),
    menuItem(NM_ITEM, MSG_MENU_PAUSE, MENU_PAUSE),
    menuItem(NM_ITEM, MSG_MENU_RESTART, MENU_RESTART),
    NM_SEPARATOR,
    menuItem(NM_ITEM, MSG_MENU_FORWARD, MENU_FORWARD),
    menuItem(NM_ITEM, MSG_MENU_BACK, MENU_BACK),
    menuItem(NM_ITEM, MSG_MENU_FORWARD_MINUTE, MENU_FORWARD_MINUTE),
    menuItem(NM_ITEM, MSG_MENU_BACK_MINUTE, MENU_BACK_MINUTE),
    menuItem(NM_ITEM, MSG_MENU_NEXT_FRAME, MENU_NEXT_FRAME),
    menuItem(NM_ITEM, MSG_MENU_PREVIOUS_FRAME, MENU_PREVIOUS_FRAME),
    NM_SEPARATOR,
    menuItem(NM_ITEM, MSG_MENU_NEXT_FILE, MENU_NEXT_FILE),
    menuItem(NM_ITEM, MSG_MENU_PREVIOUS_FILE, MENU_PREVIOUS_FILE),
    menuItem(NM_ITEM, MSG_MENU_LOOP, MENU_LOOP, NM_CHECKIT),
    NM_SEPARATOR,
    menuItem(NM_ITEM, MSG_MENU_VOLUME_UP, MENU_VOLUME_UP),
    menuItem(NM_ITEM, MSG_MENU_VOLUME_DOWN, MENU_VOLUME_DOWN),
    menuItem(NM_ITEM, MSG_MENU_MUTE, MENU_MUTE, NM_CHECKIT),
    menuItem(NM_TITLE, MSG_MENU_VIEW),
    menuItem(NM_ITEM, MSG_MENU_FULLSCREEN, MENU_FULLSCREEN, NM_CHECKIT),
    NM_SEPARATOR,
    menuItem(NM_ITEM, MSG_MENU_SIZE_1, MENU_SIZE_1),
    menuItem(NM_ITEM, MSG_MENU_SIZE_2, MENU_SIZE_2),
    menuItem(NM_ITEM, MSG_MENU_SIZE_3, MENU_SIZE_3),
    NM_SEPARATOR,
    menuItem(NM_ITEM, MSG_MENU_KEEP_ASPECT, MENU_KEEP_ASPECT, NM_RADIO),
    menuItem(NM_ITEM, MSG_MENU_WHOLE_MULTIPLES, MENU_WHOLE_MULTIPLES, NM_RADIO),
    menuItem(NM_ITEM, MSG_MENU_STRETCH, MENU_STRETCH, NM_RADIO),
    menuItem(NM_ITEM, MSG_MENU_NEXT_ASPECT, MENU_NEXT_ASPECT),
    menuItem(NM_ITEM, MSG_MENU_SMOOTH, MENU_SMOOTH, NM_CHECKIT),
    menuItem(NM_TITLE, MSG_MENU_SETTINGS),
    menuItem(NM_ITEM, MSG_MENU_APPEARANCE, MENU_MUISETTINGS),
    { NM_END, 0, {}, 0 },
};

// The window id; the window's geometry is remembered under a key named
// after it.
constexpr std::uint32_t WINDOW_ID = 0x574D4149;

// Fills menuBar from table up to its NM_END: localised labels, a key
// character as Ctrl+key and the key table's keys as shortcuts, ticks and
// groups by the flags, each item's user data as its action's data, sent to
// shell as MM_ShellApp_MenuAction and given to shell.addAction.
void buildMenuBar(QMenuBar& menuBar, std::span<const NewMenu> table, const Catalog* catalog, ShellApp& shell);

// The key table's action for a key that no shortcut took, as a key press
// gives it: letters and the keys a layout gives with Shift act with or
// without it, keypad keys as the others. 0 for none.
[[nodiscard]] std::uint32_t actionForKey(int key, Qt::KeyboardModifiers modifiers);

// The window's title for the file that plays: its name and " - Zoetra";
// "Zoetra" alone without one.
[[nodiscard]] QString windowTitleFor(const std::optional<std::string>& path);

// A button with a pause or play symbol drawn in the palette's button text
// colour, so that it shows in any colours; it takes no keyboard focus.
class SymbolButton final : public QToolButton {
public:
    enum Symbol { PAUSE, PLAY };
    SymbolButton(Symbol symbol, const QString& tip, QWidget* parent);

protected:
    void changeEvent(QEvent* event) override;

private:
    void drawSymbol();
    Symbol symbol_;
};

constexpr int WINDOW_SEEK_BAR_MIN_WIDTH = 160;

// The seek bar: a click jumps to where it lands, a drag seeks as it moves;
// it takes no keyboard focus. Its values are milliseconds.
class SeekBar final : public QSlider {
    Q_OBJECT
public:
    explicit SeekBar(QWidget* parent);

signals:
    void seekTo(int milliseconds);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// The text line: plain text on one line, cut in the middle with an ellipsis
// when it is wider than the line, so that no text (a long path) ever widens
// the window. text() keeps the whole text.
class TextLine final : public QLabel {
public:
    explicit TextLine(const QString& text, QWidget* parent = nullptr);

    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] QSize sizeHint() const override;

    // What the line shows in the width it has now.
    [[nodiscard]] QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class MainWindow final : public QMainWindow, public ShellWindow {
    Q_OBJECT
public:
    // errors takes the English messages of files that do not open.
    MainWindow(const Catalog* catalog, std::ostream& errors);
    ~MainWindow() override;

    [[nodiscard]] TextLine* infoText() const { return infoText_; }
    [[nodiscard]] VideoArea* videoArea() const { return videoArea_; }
    [[nodiscard]] ShellApp* shell() const { return shell_; }
    [[nodiscard]] QToolButton* pauseButton() const { return pauseButton_; }
    [[nodiscard]] QToolButton* playButton() const { return playButton_; }
    [[nodiscard]] SeekBar* seekBar() const { return seekBar_; }
    [[nodiscard]] QLabel* positionText() const { return positionText_; }
    [[nodiscard]] QLabel* volumeText() const { return volumeText_; }
    [[nodiscard]] QWidget* controls() const { return controls_; }

    void setFullScreenMode(bool on) override;
    [[nodiscard]] bool fullScreenMode() const override { return fullScreen_; }
    void sizeForScale(int scale) override;
    void showMessage(const QString& text) override;

    // The remembered position and size, if any, moved onto the available
    // area of the screen the window lands on; a size larger than that area
    // gives way to the default size.
    void restoreWindowGeometry();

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
    void resizeForPicture(QSize picture);

    const Catalog* catalog_;
    SessionScreenSaver* screenSaver_;
    TextLine* infoText_;
    VideoArea* videoArea_;
    QWidget* controls_;
    QToolButton* pauseButton_;
    QToolButton* playButton_;
    SeekBar* seekBar_;
    QLabel* positionText_;
    QLabel* volumeText_;
    ShellApp* shell_;
    QMargins normalMargins_;
    bool fullScreen_ = false;
    bool maximisedBeforeFullScreen_ = false;
    // Hides the pointer over the picture in fullscreen after a while
    // without movement.
    QTimer pointerTimer_;
};

constexpr int WINDOW_POINTER_HIDE_MS = 1000;

// The settings key of the window's geometry.
[[nodiscard]] QString windowGeometryKey();

// Installs Qt's own texts (the file requester's buttons and labels) in the
// first of the user's languages that Qt has them for. False when there is
// none: Qt's English stays. translator must outlive its use.
bool installQtTranslation(QTranslator& translator, const CatalogEnvironment& environment);

// The program with its window: plays files as a list when given, every file
// at the rates of rateOverride where it gives them, runs until Quit,
// the close gadget, SIGINT or SIGTERM (EXIT_WINDOW_OK), or fails to start
// (EXIT_WINDOW_FAILED, with a message on standard error when there is no
// display).
int runApplication(int argc, char** argv, const Catalog* catalog, const std::vector<std::string>& files,
                   const RateOverride& rateOverride = {});

} // namespace zoetra
