#include "gui/shell_app.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QStandardPaths>

#include <algorithm>
#include <filesystem>

#include "gui/about_window.h"
#include "texts/catalog.h"
#include "gui/catalog_text.h"
#include "cli/frame_export.h"
#include "gui/settings_window.h"
#include "gui/video_area.h"
#include "player/commands.h"

namespace zoetra {

namespace {

constexpr AspectMode ASPECT_ORDER[] = { AspectMode::KEEP, AspectMode::WHOLE_MULTIPLES, AspectMode::STRETCH };
constexpr std::uint32_t ASPECT_ITEMS[] = { MENU_KEEP_ASPECT, MENU_WHOLE_MULTIPLES, MENU_STRETCH };

// The actions that are a command to the player, with its argument.
struct PlayerAction {
    std::uint32_t menu;
    std::int16_t code;
    std::int32_t argument;
};

constexpr PlayerAction PLAYER_ACTIONS[] = {
    { MENU_PAUSE, PLAYCMD_TOGGLEPAUSE, 0 },
    { MENU_RESTART, PLAYCMD_RESTART, 0 },
    { MENU_FORWARD, PLAYCMD_SEEKBY, SHELL_SEEK_SHORT_MS },
    { MENU_BACK, PLAYCMD_SEEKBY, -SHELL_SEEK_SHORT_MS },
    { MENU_FORWARD_MINUTE, PLAYCMD_SEEKBY, SHELL_SEEK_LONG_MS },
    { MENU_BACK_MINUTE, PLAYCMD_SEEKBY, -SHELL_SEEK_LONG_MS },
    { MENU_NEXT_FRAME, PLAYCMD_STEP, 1 },
    { MENU_PREVIOUS_FRAME, PLAYCMD_STEP, -1 },
};

std::size_t aspectIndex(AspectMode mode)
{
    return static_cast<std::size_t>(std::find(std::begin(ASPECT_ORDER), std::end(ASPECT_ORDER), mode)
                                    - std::begin(ASPECT_ORDER));
}

// Leaves icon files out of the requester's list.
class NoIconFiles final : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        const QString name = sourceModel()->index(row, 0, parent).data().toString();
        return !name.endsWith(QStringLiteral(".info"), Qt::CaseInsensitive);
    }
};

} // namespace

void setUpFileRequester(QFileDialog& dialog, const Catalog* catalog, const std::optional<std::string>& currentPath)
{
    // Qt's own dialog: only it takes the case rule and the icon filter.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters({ catalogText(catalog, MSG_FILTER_CDXL) + QStringLiteral(" (*.cdxl *.xl)"),
                            catalogText(catalog, MSG_FILTER_ALL) + QStringLiteral(" (*)") });
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    dialog.setProxyModel(new NoIconFiles(&dialog));
    if (currentPath) {
        const std::filesystem::path path(*currentPath);
        const QString drawer = QString::fromStdString(path.parent_path().string());
        dialog.setDirectory(drawer.isEmpty() ? QStringLiteral(".") : drawer);
        dialog.selectFile(QString::fromStdString(path.filename().string()));
    }
}

std::int32_t gainFor(int volumePercent, bool muted)
{
    if (muted)
        return 0;
    return static_cast<std::int32_t>(std::int64_t { std::clamp(volumePercent, 0, 100) } * DEVICE_FULL_GAIN / 100);
}

FileRequester dialogFileRequester(QWidget* parent, const Catalog* catalog)
{
    return [parent, catalog](const std::optional<std::string>& currentPath) {
        QFileDialog dialog(parent);
        setUpFileRequester(dialog, catalog, currentPath);
        std::vector<std::string> paths;
        if (dialog.exec() == QDialog::Accepted) {
            for (const QString& file : dialog.selectedFiles())
                paths.push_back(QFile::encodeName(file).toStdString());
        }
        return paths;
    };
}

ShellApp::ShellApp(const Catalog* catalog, QWidget* window, VideoArea* videoArea, QObject* parent)
    : QObject(parent), catalog_(catalog), window_(window), shellWindow_(dynamic_cast<ShellWindow*>(window)),
      videoArea_(videoArea), requestFile_(dialogFileRequester(window, catalog))
{
    failureTimer_.setSingleShot(true);
    failureTimer_.setInterval(SHELL_FAILURE_WAIT_MS);
    connect(&failureTimer_, &QTimer::timeout, this, &ShellApp::openCurrent);

    const QSettings settings = programSettings();
    volume_ = std::clamp(settings.value(SETTINGS_VOLUME_KEY, 100).toInt(), 0, 100);
    muted_ = settings.value(SETTINGS_MUTE_KEY, false).toBool();
    loop_ = settings.value(SETTINGS_LOOP_KEY, true).toBool();
    if (videoArea_) {
        videoArea_->setGain(gainFor(volume_, muted_));
        videoArea_->setLoop(loop_);
        videoArea_->setAspectMode(aspectModeFromKey(settings.value(SETTINGS_ASPECT_KEY).toString()));
        videoArea_->setSmoothScaling(settings.value(SETTINGS_SMOOTH_KEY, false).toBool());
        connect(videoArea_, &VideoArea::passEnded, this, &ShellApp::passEnded);
    }
}

std::uint32_t ShellApp::dispatch(ShellAppMethod method, std::uint32_t argument)
{
    switch (method) {
    case MM_ShellApp_MenuAction:
        menuAction(argument);
        break;
    case MM_ShellApp_About:
        about();
        break;
    }
    return 0;
}

void ShellApp::addAction(std::uint32_t userData, QAction* action)
{
    actions_[userData] = action;
    switch (userData) {
    case MENU_LOOP:
        setTicked(userData, loop_);
        break;
    case MENU_MUTE:
        setTicked(userData, muted_);
        break;
    case MENU_SMOOTH:
        setTicked(userData, videoArea_ && videoArea_->smoothScaling());
        break;
    case MENU_KEEP_ASPECT:
    case MENU_WHOLE_MULTIPLES:
    case MENU_STRETCH:
        setTicked(userData, videoArea_ && ASPECT_ITEMS[aspectIndex(videoArea_->aspectMode())] == userData);
        break;
    case MENU_FULLSCREEN:
        setTicked(userData, shellWindow_ && shellWindow_->fullScreenMode());
        break;
    default:
        break;
    }
}

void ShellApp::setTicked(std::uint32_t userData, bool on)
{
    const auto found = actions_.find(userData);
    if (found != actions_.end() && found->second->isCheckable())
        found->second->setChecked(on);
}

void ShellApp::openFiles(std::vector<std::string> paths)
{
    if (paths.empty())
        return;
    failureTimer_.stop();
    playlist_ = Playlist(std::move(paths));
    openCurrent();
}

void ShellApp::openCurrent()
{
    const std::string* path = playlist_.currentPath();
    if (!path)
        return;
    currentPath_ = *path;
    if (!videoArea_)
        return;
    videoArea_->dispatch({ MM_VideoArea_Load, 0, *currentPath_ });
    follow(playlist_.apply(videoArea_->data().animation ? PlaylistEvent::OPENED : PlaylistEvent::OPEN_FAILED));
}

void ShellApp::follow(const PlaylistStep& step)
{
    switch (step.action) {
    case PlaylistAction::PLAY:
        failureTimer_.stop();
        openCurrent();
        break;
    case PlaylistAction::PLAY_AFTER_WAIT:
        failureTimer_.start();
        break;
    case PlaylistAction::HOLD:
    case PlaylistAction::STOP:
        break;
    }
}

void ShellApp::passEnded()
{
    follow(playlist_.apply(PlaylistEvent::PASS_ENDED));
}

void ShellApp::playerCommand(std::int16_t code, std::int32_t argument)
{
    if (videoArea_)
        videoArea_->dispatch({ MM_VideoArea_Command, static_cast<std::uint32_t>(code), {}, argument });
}

void ShellApp::menuAction(std::uint32_t userData)
{
    const auto player = std::find_if(std::begin(PLAYER_ACTIONS), std::end(PLAYER_ACTIONS),
                                     [userData](const PlayerAction& action) { return action.menu == userData; });
    if (player != std::end(PLAYER_ACTIONS)) {
        playerCommand(player->code, player->argument);
        return;
    }
    switch (userData) {
    case MENU_OPEN: {
        std::vector<std::string> paths = requestFile_(currentPath_);
        openFiles(std::move(paths));
        break;
    }
    case MENU_ABOUT:
        dispatch(MM_ShellApp_About);
        break;
    case MENU_QUIT:
        // Queued, so that the menu's own handling ends first.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        break;
    case MENU_HIDE:
        if (window_)
            window_->showMinimized();
        break;
    case MENU_MUISETTINGS:
        openSettings();
        break;
    case MENU_NEXT_FILE:
        follow(playlist_.apply(PlaylistEvent::NEXT));
        break;
    case MENU_PREVIOUS_FILE:
        follow(playlist_.apply(PlaylistEvent::PREVIOUS));
        break;
    case MENU_LOOP:
        setLoop(!loop_);
        break;
    case MENU_VOLUME_UP:
        setVolume(volume_ + SHELL_VOLUME_STEP, muted_);
        break;
    case MENU_VOLUME_DOWN:
        setVolume(volume_ - SHELL_VOLUME_STEP, muted_);
        break;
    case MENU_MUTE:
        setVolume(volume_, !muted_);
        break;
    case MENU_FULLSCREEN:
        if (shellWindow_)
            shellWindow_->setFullScreenMode(!shellWindow_->fullScreenMode());
        break;
    case MENU_LEAVE_FULLSCREEN:
        if (shellWindow_)
            shellWindow_->setFullScreenMode(false);
        break;
    case MENU_SIZE_1:
    case MENU_SIZE_2:
    case MENU_SIZE_3:
        chooseScale(static_cast<int>(userData - MENU_SIZE_1) + 1);
        break;
    case MENU_KEEP_ASPECT:
    case MENU_WHOLE_MULTIPLES:
    case MENU_STRETCH:
        setAspect(ASPECT_ORDER[std::find(std::begin(ASPECT_ITEMS), std::end(ASPECT_ITEMS), userData)
                               - std::begin(ASPECT_ITEMS)]);
        break;
    case MENU_NEXT_ASPECT:
        if (videoArea_)
            setAspect(ASPECT_ORDER[(aspectIndex(videoArea_->aspectMode()) + 1) % std::size(ASPECT_ORDER)]);
        break;
    case MENU_SMOOTH:
        if (videoArea_)
            setSmooth(!videoArea_->smoothScaling());
        break;
    case MENU_SAVE_FRAME:
        saveFrame();
        break;
    default:
        break;
    }
}

void ShellApp::setVolume(int percent, bool muted)
{
    volume_ = std::clamp(percent, 0, 100);
    muted_ = muted;
    QSettings settings = programSettings();
    settings.setValue(SETTINGS_VOLUME_KEY, volume_);
    settings.setValue(SETTINGS_MUTE_KEY, muted_);
    setTicked(MENU_MUTE, muted_);
    if (videoArea_)
        videoArea_->setGain(gainFor(volume_, muted_));
    emit volumeChanged();
}

QString ShellApp::volumeText() const
{
    if (muted_)
        return catalogText(catalog_, MSG_MUTED);
    return formatMessage(catalog_, MSG_VOLUME, { volume_ });
}

void ShellApp::setLoop(bool loop)
{
    loop_ = loop;
    programSettings().setValue(SETTINGS_LOOP_KEY, loop_);
    setTicked(MENU_LOOP, loop_);
    if (videoArea_)
        videoArea_->setLoop(loop_);
}

void ShellApp::setAspect(AspectMode mode)
{
    programSettings().setValue(SETTINGS_ASPECT_KEY, aspectModeKey(mode));
    for (std::size_t i = 0; i < std::size(ASPECT_ITEMS); ++i)
        setTicked(ASPECT_ITEMS[i], ASPECT_ORDER[i] == mode);
    if (videoArea_)
        videoArea_->setAspectMode(mode);
}

void ShellApp::setSmooth(bool smooth)
{
    programSettings().setValue(SETTINGS_SMOOTH_KEY, smooth);
    setTicked(MENU_SMOOTH, smooth);
    if (videoArea_)
        videoArea_->setSmoothScaling(smooth);
}

void ShellApp::chooseScale(int scale)
{
    programSettings().setValue(SETTINGS_SCALE_KEY, scale);
    if (shellWindow_)
        shellWindow_->sizeForScale(scale);
}

void ShellApp::saveFrame()
{
    if (!videoArea_ || !currentPath_)
        return;
    const std::optional<ShownFrame> frame = videoArea_->copyShownFrame();
    if (!frame)
        return;
    QString folder = picturesFolder_;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    QDir().mkpath(folder);
    char number[32];
    std::snprintf(number, sizeof number, "-frame%05zu.png", frame->chunk);
    const std::string stem = std::filesystem::path(*currentPath_).stem().string();
    const std::string path = (std::filesystem::path(QFile::encodeName(folder).toStdString()) / (stem + number)).string();
    const OutputError error = writePng(path, frame->pixels.data(), static_cast<std::size_t>(frame->width),
                                       frame->width, frame->height);
    if (!shellWindow_)
        return;
    if (error.reason == OutputError::NONE) {
        shellWindow_->showMessage(formatMessage(catalog_, MSG_FRAME_SAVED, { std::string_view(path) }));
    } else {
        const std::string why = describeOutputError(error);
        shellWindow_->showMessage(
            formatMessage(catalog_, MSG_CANNOT_SAVE, { std::string_view(path), std::string_view(why) }));
    }
}

void ShellApp::about()
{
    if (!aboutWindow_)
        aboutWindow_ = makeAboutWindow(catalog_, window_);
    aboutWindow_->show();
    aboutWindow_->raise();
    aboutWindow_->activateWindow();
}

void ShellApp::openSettings()
{
    if (!settingsWindow_)
        settingsWindow_ = new SettingsWindow(catalog_, window_);
    settingsWindow_->show();
    settingsWindow_->raise();
    settingsWindow_->activateWindow();
}

} // namespace zoetra
