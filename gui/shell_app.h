// The application's commands: the menu actions, the file requester that
// remembers the file chosen last, and the About and settings windows, each
// made once. GUI thread only. ShellApp owns the current path; the windows it
// makes are children of the main window, which owns them.
#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QFileDialog;
class QWidget;

namespace zoetra {

class Catalog;
class VideoArea;

constexpr std::uint32_t MM_ShellApp_MenuAction = 0xFECEF000;
constexpr std::uint32_t MM_ShellApp_About = 0xFECEF001;

// Menu items' user data.
constexpr std::uint32_t MENU_OPEN = 1;
constexpr std::uint32_t MENU_ABOUT = 2;
constexpr std::uint32_t MENU_QUIT = 3;
constexpr std::uint32_t MENU_HIDE = 4;
constexpr std::uint32_t MENU_MUISETTINGS = 5;

// Asks the user for a file, starting from the file chosen last (none before
// the first). The chosen path, or none when cancelled.
using FileRequester = std::function<std::optional<std::string>(const std::optional<std::string>& currentPath)>;

// Sets a requester up as Open shows it: CDXL files whatever the case of
// their names, or all files, never icon files (*.info), starting in the
// folder of currentPath with its name selected.
void setUpFileRequester(QFileDialog& dialog, const Catalog* catalog, const std::optional<std::string>& currentPath);

// The requester Open uses in the program: a modal QFileDialog over parent.
[[nodiscard]] FileRequester dialogFileRequester(QWidget* parent, const Catalog* catalog);

class ShellApp final : public QObject {
    Q_OBJECT
public:
    // window is what Hide minimises and what the windows belong to.
    ShellApp(const Catalog* catalog, QWidget* window, VideoArea* videoArea, QObject* parent = nullptr);

    // Runs the method with its argument (a menu item's user data) and
    // returns 0; an unknown id or user data does nothing.
    std::uint32_t dispatch(std::uint32_t methodId, std::uint32_t argument = 0);

    void setFileRequester(FileRequester requester) { requestFile_ = std::move(requester); }
    // Makes path the file chosen last, as the command line's file does.
    void setCurrentPath(std::string path) { currentPath_ = std::move(path); }

    [[nodiscard]] const std::optional<std::string>& currentPath() const { return currentPath_; }
    [[nodiscard]] QWidget* aboutWindow() const { return aboutWindow_; }
    [[nodiscard]] QWidget* settingsWindow() const { return settingsWindow_; }

private:
    void menuAction(std::uint32_t userData);
    void about();
    void openSettings();

    const Catalog* catalog_;
    QWidget* window_;
    VideoArea* videoArea_;
    FileRequester requestFile_;
    std::optional<std::string> currentPath_;
    QPointer<QWidget> aboutWindow_;
    QPointer<QWidget> settingsWindow_;
};

} // namespace zoetra
