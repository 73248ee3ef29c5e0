/*
 * Turns menu actions, the end of a playback pass and the end of the failure wait into work for the
 * video area, the windows and the settings. An action comes in through dispatch; menuAction picks
 * the work by the row's effect, then updateTicks brings the menu in line with the new state.
 * Playback goes round in a circle: the playlist is told an event and answers with a step, follow
 * carries the step out, and openCurrent loads the file and tells the playlist how that went. A
 * conversion runs beside this; while it does, convertJob_ is set, which keeps a second one from
 * starting.
 */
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
#include <cstring>
#include <filesystem>
#include <ostream>

#include "cli/frame_export.h"
#include "gui/about_window.h"
#include "gui/catalog_text.h"
#include "gui/recent_files.h"
#include "gui/settings_window.h"
#include "gui/video_area.h"
#include "platform/cores.h"
#include "platform/folder_listing.h"
#include "player/commands.h"
#include "texts/catalog.h"
#include "texts/terminal.h"

namespace zoetra {

namespace {

// What a row's menu item says, without its key character.
QString itemLabel(const Catalog* catalog, const Action& row)
{
    // The size goes along because a string_view need not end in a null character.
    const std::string_view label = splitMenuText(getString(catalog, row.text)).label;
    return QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
}

// Each of the count choices of a radio group has one item, the row of the
// effect that names it by its number.
consteval bool eachChoiceHasOneRow(ActionEffect effect, int count)
{
    // Counting the rows would not be enough: for three choices, rows numbered 0, 1 and 1 are three
    // in number but leave out 2. Range, uniqueness and count together give one row per choice.
    int rows = 0;
    for (const Action& row : ACTIONS) {
        if (row.effect != effect)
            continue;
        if (row.argument < 0 || row.argument >= count)
            return false;
        for (const Action& other : ACTIONS) {
            // Comparing addresses keeps a row from being taken for its own duplicate.
            if (&other != &row && other.effect == effect && other.argument == row.argument)
                return false;
        }
        ++rows;
    }
    return rows == count;
}

// setAspect looks for its on-screen text among these rows and does not stop at the first match: a
// missing row would show no text, a second one would show the text twice.
static_assert(eachChoiceHasOneRow(ActionEffect::ASPECT, ASPECT_MODE_COUNT),
              "each aspect mode has one ASPECT row, with the mode's number");
static_assert(eachChoiceHasOneRow(ActionEffect::PIXEL_SHAPE, PIXEL_SHAPE_CHOICE_COUNT),
              "each pixel shape choice has one PIXEL_SHAPE row, with the choice's number");

// Leaves icon files out of the requester's list.
class NoIconFiles final : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    // Tests the name in column 0 of the source model. Just the ending counts, in upper or lower
    // case: "Film.INFO" goes, "info.cdxl" stays. Folders are rows too, so a folder with that
    // ending is hidden as well.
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
    // Takes one flag out and keeps the dialog's other filter flags. Without it, "*.cdxl" also
    // matches "FILM.CDXL".
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    // The dialog is the proxy's parent and deletes it.
    dialog.setProxyModel(new NoIconFiles(&dialog));
    if (currentPath) {
        const std::filesystem::path path(*currentPath);
        const QString drawer = QString::fromStdString(path.parent_path().string());
        // A bare name such as "film.cdxl" has an empty parent path, which stands for the working
        // directory.
        dialog.setDirectory(drawer.isEmpty() ? QStringLiteral(".") : drawer);
        dialog.selectFile(QString::fromStdString(path.filename().string()));
    }
}

// The returned function keeps the plain pointer, so parent must live as long as the requester is
// used.
FolderRequester dialogFolderRequester(QWidget* parent)
{
    return [parent](const std::optional<std::string>& currentPath) -> std::optional<std::string> {
        QString start;
        // Without a current file, start stays empty and Qt begins in the working directory.
        if (currentPath)
            start = QFile::decodeName(
                QByteArray::fromStdString(std::filesystem::path(*currentPath).parent_path().string()));
        const QString folder = QFileDialog::getExistingDirectory(
            parent, QString(), start, QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
        // Qt gives an empty string when the user cancels.
        if (folder.isEmpty())
            return std::nullopt;
        // Paths are kept as bytes in the file system's encoding, so the QString is converted back,
        // the reverse of decodeName above.
        return QFile::encodeName(folder).toStdString();
    };
}

std::int32_t gainFor(int volumePercent, bool muted)
{
    if (muted)
        return 0;
    // Multiplies before dividing, so that small percentages do not round to 0 early, and in 64
    // bits, so that the product fits. 150 counts as 100, and -5 as 0.
    return static_cast<std::int32_t>(std::int64_t { std::clamp(volumePercent, 0, 100) } * DEVICE_FULL_GAIN / 100);
}

// Keeps both pointers, so parent and catalog must outlive the requester. The dialog is built anew
// for each request, with currentPath as it is at that moment.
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

// shellWindow_ is the same object as window_ seen through another interface, and null when window
// is no ShellWindow. It and videoArea_ may both be null, which is why their users test them first.
ShellApp::ShellApp(const Catalog* catalog, QWidget* window, VideoArea* videoArea, QObject* parent)
    : QObject(parent), catalog_(catalog), window_(window), shellWindow_(dynamic_cast<ShellWindow*>(window)),
      videoArea_(videoArea), requestFile_(dialogFileRequester(window, catalog)),
      requestFolder_(dialogFolderRequester(window)),
      requestVideo_(dialogVideoRequester(window, catalog)),
      converter_(moduleConverter(
          convertModuleCandidates(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString())))
{
    // One wait gives one WAIT_ENDED; follow starts the timer again if the playlist asks for
    // another wait.
    failureTimer_.setSingleShot(true);
    failureTimer_.setInterval(SHELL_FAILURE_WAIT_MS);
    connect(&failureTimer_, &QTimer::timeout, this, [this] { follow(playlist_.apply(PlaylistEvent::WAIT_ENDED)); });

    const QSettings settings = programSettings();
    // The settings file can hold any text: a missing value gives 100, one that is not a number
    // gives 0, and 250 is cut to 100.
    volume_ = std::clamp(settings.value(SETTINGS_VOLUME_KEY, 100).toInt(), 0, 100);
    muted_ = settings.value(SETTINGS_MUTE_KEY, false).toBool();
    loop_ = settings.value(SETTINGS_LOOP_KEY, true).toBool();
    playlist_.setRepeat(settings.value(SETTINGS_REPEAT_LIST_KEY, false).toBool());
    if (videoArea_) {
        videoArea_->setGain(gainFor(volume_, muted_));
        videoArea_->setLoop(loop_);
        // No default is given here: a missing key reaches aspectModeFromKey as an empty string,
        // and that function picks the mode.
        videoArea_->setAspectMode(aspectModeFromKey(settings.value(SETTINGS_ASPECT_KEY).toString()));
        videoArea_->setSmoothScaling(settings.value(SETTINGS_SMOOTH_KEY, false).toBool());
        connect(videoArea_, &VideoArea::passEnded, this, &ShellApp::passEnded);
        connect(videoArea_, &VideoArea::soundOutputReported, this, &ShellApp::soundOutputReported);
        // A load sets the pixel shape back.
        connect(videoArea_, &VideoArea::loaded, this, &ShellApp::updateTicks);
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

void ShellApp::addAction(std::uint32_t id, QAction* item)
{
    // The same action may be added more than once; its items are kept side by side and ticked
    // alike. They are held by plain pointer and must live as long as the shell updates them.
    if (const Action* row = findAction(id))
        items_.push_back({ row, item });
    // Ticks and enabled state are set at once, so an item added while a conversion runs starts out
    // right.
    updateTicks();
    enableConvertItems();
}

void ShellApp::updateTicks()
{
    for (const Item& kept : items_) {
        // setChecked emits toggled but not triggered, so a connection to triggered does not run
        // the action again.
        if (kept.item->isCheckable())
            kept.item->setChecked(ticked(*kept.row));
    }
}

// Reads the state from where it is kept: this object, the playlist, the window or the video area.
// Without a window or video area, the items that depend on it stay unticked.
bool ShellApp::ticked(const Action& row) const
{
    switch (row.effect) {
    case ActionEffect::TOGGLE_LOOP:
        return loop_;
    case ActionEffect::TOGGLE_REPEAT_LIST:
        return playlist_.repeat();
    case ActionEffect::TOGGLE_MUTE:
        return muted_;
    case ActionEffect::TOGGLE_FULLSCREEN:
        return shellWindow_ && shellWindow_->fullScreenMode();
    case ActionEffect::ASPECT:
        return videoArea_ && videoArea_->aspectMode() == aspectModeAt(row.argument);
    case ActionEffect::TOGGLE_SMOOTH:
        return videoArea_ && videoArea_->smoothScaling();
    case ActionEffect::PIXEL_SHAPE:
        return videoArea_ && videoArea_->pixelShapeChoice() == pixelShapeChoiceOf(row.argument);
    // The effects without a tick are listed instead of caught by a default, so that a compiler
    // that warns about unhandled enum values points here when an effect is added.
    case ActionEffect::OPEN:
    case ActionEffect::OPEN_FOLDER:
    case ActionEffect::SAVE_FRAME:
    case ActionEffect::CONVERT:
    case ActionEffect::ABOUT:
    case ActionEffect::HIDE:
    case ActionEffect::QUIT:
    case ActionEffect::SETTINGS:
    case ActionEffect::TOGGLE_PAUSE:
    case ActionEffect::RESTART:
    case ActionEffect::SEEK_BY:
    case ActionEffect::STEP:
    case ActionEffect::NEXT_FILE:
    case ActionEffect::PREVIOUS_FILE:
    case ActionEffect::VOLUME_BY:
    case ActionEffect::LEAVE_FULLSCREEN:
    case ActionEffect::SIZE:
    case ActionEffect::NEXT_ASPECT:
        break;
    }
    return false;
}

void ShellApp::openFiles(std::vector<std::string> paths)
{
    ExpandedPaths expanded = expandFolders(paths);
    // An errorNumber of 0 marks a folder that could be read but gave no CDXL files; other values
    // are system error numbers for strerror.
    for (const FolderProblem& problem : expanded.problems) {
        if (!errors_)
            break;
        *errors_ << "zoetra: " << escapeForTerminal(problem.folder) << ": "
                 << (problem.errorNumber ? std::strerror(problem.errorNumber) : "no CDXL files in it") << '\n';
    }
    // Leaves before the timer and the playlist are touched, which is what lets the earlier list
    // play on. The text line has room for the first problem; the stream above got them all.
    if (expanded.files.empty()) {
        if (!expanded.problems.empty() && shellWindow_) {
            const FolderProblem& problem = expanded.problems.front();
            const std::string_view folder(problem.folder);
            shellWindow_->showMessage(
                problem.errorNumber
                    ? formatMessage(catalog_, MSG_FOLDER_UNREADABLE,
                                    { folder, std::string_view(std::strerror(problem.errorNumber)) })
                    : formatMessage(catalog_, MSG_NO_CDXL_FILES, { folder }));
        }
        return;
    }
    paths = std::move(expanded.files);
    // A wait left over from the old list would otherwise send its WAIT_ENDED to the new one.
    failureTimer_.stop();
    // The repeat choice lives in the playlist itself, so it has to be carried over to the new
    // object.
    const bool repeat = playlist_.repeat();
    playlist_ = Playlist(std::move(paths));
    playlist_.setRepeat(repeat);
    follow(openCurrent());
}

PlaylistStep ShellApp::openCurrent()
{
    const std::string* path = playlist_.currentPath();
    // Set before the load, so a file that fails to open still becomes the place where Open starts.
    if (path)
        currentPath_ = *path;
    // HOLD makes follow do nothing; the other fields pass on the playlist's state unchanged.
    if (!path || !videoArea_)
        return { PlaylistAction::HOLD, playlist_.currentIndex(), playlist_.failuresInARow(), playlist_.forward() };
    videoArea_->dispatch({ MM_VideoArea_Load, 0, *currentPath_ });
    // The load has finished when dispatch returns, so a missing animation means that the file did
    // not open.
    if (!videoArea_->data().animation)
        return playlist_.apply(PlaylistEvent::OPEN_FAILED);
    rememberOpened(*currentPath_);
    // The first failure of the run showed its reason; the rest went by at once.
    const std::size_t failed = playlist_.failuresInARow();
    // The count was read before OPENED is applied, while the run of failures still stands. Three
    // failures and then a good file give a message with 3; a single failure gives none.
    if (failed > 1 && shellWindow_)
        shellWindow_->showMessage(formatMessage(catalog_, MSG_FILES_SKIPPED, { static_cast<long>(failed) }));
    return playlist_.apply(PlaylistEvent::OPENED);
}

// Stores an absolute path, so that the entry still works from another working directory.
// lexically_normal turns "/a/x/../b.cdxl" into "/a/b.cdxl", so that two spellings give one entry;
// it works on the text alone and does not resolve symbolic links. When no absolute path can be
// made, the file plays but is not remembered.
void ShellApp::rememberOpened(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        return;
    QSettings settings = programSettings();
    writeRecentFiles(settings, withRecentFile(readRecentFiles(settings), absolute.lexically_normal().string()));
}

std::vector<std::string> ShellApp::recentFiles() const
{
    return readRecentFiles(programSettings());
}

void ShellApp::clearRecentFiles()
{
    programSettings().remove(SETTINGS_RECENT_KEY);
}

void ShellApp::follow(PlaylistStep step)
{
    // A loop, not a call per file: a long run of bad files goes by at once.
    while (step.action == PlaylistAction::PLAY) {
        // A file chosen during a wait ends that wait; otherwise the old timer would run out while
        // the new file plays.
        failureTimer_.stop();
        step = openCurrent();
    }
    if (step.action == PlaylistAction::WAIT)
        failureTimer_.start();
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

void ShellApp::jumpCommand(std::int16_t code, std::int32_t argument)
{
    // The command goes first, so that the position shown afterwards belongs to the jump.
    playerCommand(code, argument);
    if (shellWindow_)
        shellWindow_->showPositionOnScreen();
}

void ShellApp::menuAction(std::uint32_t id)
{
    const Action* row = findAction(id);
    if (!row)
        return;
    const std::int32_t argument = row->argument;
    switch (row->effect) {
    case ActionEffect::OPEN:
        openFiles(requestFile_(currentPath_));
        break;
    case ActionEffect::OPEN_FOLDER:
        if (const std::optional<std::string> folder = requestFolder_(currentPath_))
            openFiles({ *folder });
        break;
    case ActionEffect::SAVE_FRAME:
        saveFrame();
        break;
    case ActionEffect::CONVERT:
        convert();
        break;
    case ActionEffect::ABOUT:
        dispatch(MM_ShellApp_About);
        break;
    case ActionEffect::HIDE:
        if (window_)
            window_->showMinimized();
        break;
    case ActionEffect::QUIT:
        // Queued, so that the menu's own handling ends first.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        break;
    case ActionEffect::SETTINGS:
        openSettings();
        break;
    case ActionEffect::TOGGLE_PAUSE:
        playerCommand(PLAYCMD_TOGGLEPAUSE, 0);
        break;
    case ActionEffect::RESTART:
        jumpCommand(PLAYCMD_RESTART, 0);
        break;
    case ActionEffect::SEEK_BY:
        jumpCommand(PLAYCMD_SEEKBY, argument);
        break;
    case ActionEffect::STEP:
        jumpCommand(PLAYCMD_STEP, argument);
        break;
    case ActionEffect::NEXT_FILE:
        follow(playlist_.apply(PlaylistEvent::NEXT));
        break;
    case ActionEffect::PREVIOUS_FILE:
        follow(playlist_.apply(PlaylistEvent::PREVIOUS));
        break;
    case ActionEffect::TOGGLE_LOOP:
        setLoop(!loop_);
        break;
    case ActionEffect::TOGGLE_REPEAT_LIST:
        setRepeatList(!playlist_.repeat());
        break;
    case ActionEffect::VOLUME_BY:
        // The sum may leave the range, as setVolume clamps it: 95 and a step of 10 give 100. The
        // mute state stays as it is.
        setVolume(volume_ + argument, muted_);
        break;
    case ActionEffect::TOGGLE_MUTE:
        // Muting leaves volume_ alone, so unmuting brings the earlier level back.
        setVolume(volume_, !muted_);
        break;
    case ActionEffect::TOGGLE_FULLSCREEN:
        if (shellWindow_)
            shellWindow_->setFullScreenMode(!shellWindow_->fullScreenMode());
        break;
    case ActionEffect::LEAVE_FULLSCREEN:
        if (shellWindow_)
            shellWindow_->setFullScreenMode(false);
        break;
    case ActionEffect::SIZE:
        chooseScale(argument);
        break;
    case ActionEffect::ASPECT:
        setAspect(aspectModeAt(argument));
        break;
    case ActionEffect::NEXT_ASPECT:
        if (videoArea_)
            setAspect(nextAspectMode(videoArea_->aspectMode()));
        break;
    case ActionEffect::TOGGLE_SMOOTH:
        if (videoArea_)
            setSmooth(!videoArea_->smoothScaling());
        break;
    case ActionEffect::PIXEL_SHAPE:
        // For the file on screen alone, so it is not remembered.
        if (videoArea_)
            videoArea_->setPixelShapeChoice(pixelShapeChoiceOf(argument));
        if (shellWindow_)
            shellWindow_->showOnScreen(itemLabel(catalog_, *row));
        break;
    }
    // Runs even when the action changed nothing. Qt flips a checkable item on a click by itself,
    // so a file request or window that was not there would otherwise leave a wrong tick.
    updateTicks();
}

void ShellApp::setVolume(int percent, bool muted)
{
    volume_ = std::clamp(percent, 0, 100);
    muted_ = muted;
    QSettings settings = programSettings();
    settings.setValue(SETTINGS_VOLUME_KEY, volume_);
    settings.setValue(SETTINGS_MUTE_KEY, muted_);
    if (videoArea_)
        videoArea_->setGain(gainFor(volume_, muted_));
    emit volumeChanged();
    // Shows levelText, not volumeText, so that the user sees the new level even while there is no
    // sound output.
    if (shellWindow_)
        shellWindow_->showOnScreen(levelText());
}

void ShellApp::soundOutputReported(bool opened)
{
    // Lets changes through, not repeats. As soundOutput_ starts true, the reports false, false,
    // true, false give a message for the first and the last.
    if (opened == soundOutput_)
        return;
    // Set before the signal, because volumeText, which listeners may read in answer to it, depends
    // on it.
    soundOutput_ = opened;
    emit volumeChanged();
    if (!opened && shellWindow_)
        shellWindow_->showMessage(catalogText(catalog_, MSG_NO_SOUND_OUTPUT));
}

QString ShellApp::volumeText() const
{
    return soundOutput_ ? levelText() : catalogText(catalog_, MSG_NO_SOUND);
}

QString ShellApp::levelText() const
{
    if (muted_)
        return catalogText(catalog_, MSG_MUTED);
    return formatMessage(catalog_, MSG_VOLUME, { volume_ });
}

void ShellApp::setLoop(bool loop)
{
    loop_ = loop;
    programSettings().setValue(SETTINGS_LOOP_KEY, loop_);
    if (videoArea_)
        videoArea_->setLoop(loop_);
    if (shellWindow_)
        shellWindow_->showOnScreen(catalogText(catalog_, loop_ ? MSG_LOOP_ON : MSG_LOOP_OFF));
    emit loopChanged();
}

void ShellApp::setRepeatList(bool repeat)
{
    playlist_.setRepeat(repeat);
    programSettings().setValue(SETTINGS_REPEAT_LIST_KEY, repeat);
    emit loopChanged();
}

void ShellApp::setAspect(AspectMode mode)
{
    // Remembered even without a video area, so the choice takes effect at the next start.
    programSettings().setValue(SETTINGS_ASPECT_KEY, aspectModeKey(mode));
    if (videoArea_)
        videoArea_->setAspectMode(mode);
    if (!shellWindow_)
        return;
    // The mode as its menu item names it.
    for (const Action& row : ACTIONS) {
        if (row.effect == ActionEffect::ASPECT && aspectModeAt(row.argument) == mode)
            shellWindow_->showOnScreen(itemLabel(catalog_, row));
    }
}

void ShellApp::setSmooth(bool smooth)
{
    programSettings().setValue(SETTINGS_SMOOTH_KEY, smooth);
    if (videoArea_)
        videoArea_->setSmoothScaling(smooth);
}

// The shell does not keep the scale itself: it records the choice as made, even if the window then
// has to settle for a smaller size.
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
    // Pixels and chunk number come from one call, so the file's name and its picture belong
    // together.
    const std::optional<ShownFrame> frame = videoArea_->copyShownFrame();
    if (!frame)
        return;
    // The folder set by setPicturesFolder comes first, then the user's pictures folder, then the
    // home folder.
    QString folder = picturesFolder_;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    QDir().mkpath(folder);
    char number[32];
    // Chunk 7 of "film.cdxl" gives "film-frame00007.png"; five digits are the least, not the
    // limit. The longest 64-bit number has 20 digits, which makes 31 bytes with the terminating
    // null, so the buffer holds it.
    std::snprintf(number, sizeof number, "-frame%05zu.png", frame->chunk);
    const std::string stem = std::filesystem::path(*currentPath_).stem().string();
    const std::string path = (std::filesystem::path(QFile::encodeName(folder).toStdString()) / (stem + number)).string();
    // A shown frame comes only from an attached animation.
    const PngShape shape { videoArea_->pixelShape() };
    const OutputError error = writePngFile(path, *currentPath_, frame->pixels.data(),
                                           static_cast<std::size_t>(frame->width), frame->width, frame->height, shape);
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

void ShellApp::convert()
{
    // Tests convertJob_ here as well, so the rule of one conversion does not rest on the menu item
    // being disabled.
    if (convertJob_ || !currentPath_ || !videoArea_ || !videoArea_->data().animation)
        return;
    const std::optional<VideoTarget> target
        = requestVideo_(proposedVideoPath(*currentPath_, convertFolder_, convertFormat_));
    if (!target)
        return;
    // Kept before the conversion starts, so one that fails or is cancelled still sets the folder
    // and format proposed next time.
    convertFolder_ = std::filesystem::path(target->path).parent_path().string();
    convertFormat_ = target->format;
    ConvertOptions options;
    options.format = target->format;
    options.force = target->replaceAsked;
    if (videoArea_) {
        // The video takes over the rate and pixel shape chosen for the file on screen.
        options.rateOverride = videoArea_->rateOverride();
        options.pixelShape = videoArea_->pixelShapeChoice();
    }
    options.threads = convertThreadsFor(usableCores());
    convertJob_ = new ConvertJob(*currentPath_, target->path, options, converter_, this);
    convertDialog_ = new ConvertDialog(catalog_, std::filesystem::path(*currentPath_).filename().string(), window_);
    // The connections are made before start, so that no progress or end signal is missed.
    connect(convertJob_, &ConvertJob::progressed, convertDialog_, &ConvertDialog::showProgress);
    connect(convertDialog_, &ConvertDialog::cancelRequested, convertJob_, &ConvertJob::cancel);
    connect(convertJob_, &ConvertJob::finished, this, &ShellApp::conversionEnded);
    // Has to follow the creation of the job, since the items are enabled by whether convertJob_ is
    // null.
    enableConvertItems();
    convertDialog_->show();
    convertJob_->start();
}

void ShellApp::conversionEnded(ConvertEnd end, const QString& messages)
{
    // Copied first, because the pointer to the job is given up just below.
    const std::string path = convertJob_->outputPath();
    // This runs inside the job's own finished signal, so the job is deleted later, from the event
    // loop, not while it is still emitting.
    convertJob_->deleteLater();
    convertJob_ = nullptr;
    // The pointer is null if the main window, its parent, has already deleted the dialog.
    if (convertDialog_) {
        convertDialog_->hide();
        convertDialog_->deleteLater();
    }
    enableConvertItems();
    // DAMAGED also leaves a video, so it gets both the saved message and a report below. A
    // cancelled conversion ends without either.
    const bool written = end == ConvertEnd::DONE || end == ConvertEnd::DAMAGED;
    if (written && shellWindow_)
        shellWindow_->showMessage(formatMessage(catalog_, MSG_VIDEO_SAVED, { std::string_view(path) }));
    switch (end) {
    case ConvertEnd::DONE:
    case ConvertEnd::CANCELLED:
        break;
    case ConvertEnd::DAMAGED:
        reportConversion(MSG_CONVERT_DAMAGED, messages);
        break;
    case ConvertEnd::CANNOT_OPEN:
    case ConvertEnd::CANNOT_WRITE:
    case ConvertEnd::NOT_SUPPORTED:
        reportConversion(MSG_CANNOT_CONVERT, messages);
        break;
    }
}

void ShellApp::reportConversion(int id, const QString& messages)
{
    // Closing the earlier report first keeps old and new messages from standing side by side.
    if (convertReport_)
        convertReport_->close();
    convertReport_ = makeConvertReport(catalog_, id, messages, window_);
    convertReport_->show();
}

// Convert... waits while a conversion runs.
void ShellApp::enableConvertItems()
{
    for (const Item& kept : items_) {
        if (kept.row->effect == ActionEffect::CONVERT)
            kept.item->setEnabled(!convertJob_);
    }
}

void ShellApp::about()
{
    // The QPointer turns null when the window is destroyed, so the next call makes a new one.
    if (!aboutWindow_)
        aboutWindow_ = makeAboutWindow(catalog_, window_);
    aboutWindow_->show();
    // show does nothing for a window that is already open; raise and activateWindow bring it
    // forward from behind others.
    aboutWindow_->raise();
    aboutWindow_->activateWindow();
}

void ShellApp::openSettings()
{
    // Made at the first request and then reused, in the same way as the About window.
    if (!settingsWindow_)
        settingsWindow_ = new SettingsWindow(catalog_, window_);
    settingsWindow_->show();
    settingsWindow_->raise();
    settingsWindow_->activateWindow();
}

} // namespace zoetra
