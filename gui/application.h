// Start-up, the main window and the main loop: the menu bar built from
// menuTable, the text line, the video area and the two buttons, the window's
// remembered geometry, and the program's return codes. GUI thread only. The
// main window owns everything in it; the catalogue is lent and must outlive it.
#pragma once

#include <QLabel>
#include <QMainWindow>

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "anim/animation.h"
#include "gui/catalog.h"
#include "gui/shell_app.h"

class QMenuBar;
class QToolButton;

namespace zoetra {

class SessionScreenSaver;
class VideoArea;

constexpr std::uint8_t NM_END = 0;
constexpr std::uint8_t NM_TITLE = 1;
constexpr std::uint8_t NM_ITEM = 2;
constexpr int NM_BARLABEL = -1;

// One menu entry: its catalogue id (or NM_BARLABEL), its built-in text with
// the key convention of the catalogue, and its user data.
struct NewMenu {
    std::uint8_t type;
    int label;
    std::string_view builtIn;
    std::uint32_t userData;
};

inline constexpr std::array<NewMenu, 10> menuTable = { {
    { NM_TITLE, MSG_MENU_PROGRAM, builtInString(MSG_MENU_PROGRAM), 0 },
    { NM_ITEM, MSG_MENU_OPEN, builtInString(MSG_MENU_OPEN), MENU_OPEN },
    { NM_ITEM, NM_BARLABEL, {}, 0 },
    { NM_ITEM, MSG_MENU_ABOUT, builtInString(MSG_MENU_ABOUT), MENU_ABOUT },
    { NM_ITEM, NM_BARLABEL, {}, 0 },
    { NM_ITEM, MSG_MENU_HIDE, builtInString(MSG_MENU_HIDE), MENU_HIDE },
    { NM_ITEM, MSG_MENU_QUIT, builtInString(MSG_MENU_QUIT), MENU_QUIT },
    { NM_TITLE, MSG_MENU_SETTINGS, builtInString(MSG_MENU_SETTINGS), 0 },
    { NM_ITEM, MSG_MENU_APPEARANCE, builtInString(MSG_MENU_APPEARANCE), MENU_MUISETTINGS },
    { NM_END, 0, {}, 0 },
} };

// The window id; the window's geometry is remembered under a key named
// after it.
constexpr std::uint32_t WINDOW_ID = 0x574D4149;

// Return codes of the window.
constexpr int EXIT_WINDOW_OK = 0;
constexpr int EXIT_WINDOW_FAILED = 20;

// Fills menuBar from table up to its NM_END: localised labels, a key
// character as Ctrl+key, each item's user data as its action's data and sent
// to shell as MM_ShellApp_MenuAction.
void buildMenuBar(QMenuBar& menuBar, std::span<const NewMenu> table, const Catalog* catalog, ShellApp& shell);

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

class MainWindow final : public QMainWindow {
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

    // The remembered position and size, if any, moved onto the available
    // area of the screen the window lands on; a size larger than that area
    // gives way to the default size.
    void restoreWindowGeometry();

protected:
    // The close gadget ends the program as Quit does.
    void closeEvent(QCloseEvent* event) override;

private:
    SessionScreenSaver* screenSaver_;
    TextLine* infoText_;
    VideoArea* videoArea_;
    QToolButton* pauseButton_;
    QToolButton* playButton_;
    ShellApp* shell_;
};

// The settings key of the window's geometry.
[[nodiscard]] QString windowGeometryKey();

// The program with its window: opens file first when given, plays every file
// at the rates of rateOverride where it gives them, runs until Quit,
// the close gadget, SIGINT or SIGTERM (EXIT_WINDOW_OK), or fails to start
// (EXIT_WINDOW_FAILED, with a message on standard error when there is no
// display).
int runApplication(int argc, char** argv, const Catalog* catalog, const std::optional<std::string>& file,
                   const RateOverride& rateOverride = {});

} // namespace zoetra
