#include "gui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "anim/timeline.h"
#include "gui/catalog_text.h"
#include "gui/menu_bar.h"
#include "gui/on_screen_display.h"
#include "gui/picture_geometry.h"
#include "gui/screen_saver.h"
#include "gui/settings_window.h"
#include "gui/video_area.h"
#include "player/player.h"

namespace zoetra {

QString windowTitleFor(const std::optional<std::string>& path)
{
    if (!path)
        return QStringLiteral("Zoetra");
    // decodeName turns the path's bytes into text by the file system's encoding; only the last
    // part of the path is shown.
    QString name = QFileInfo(QFile::decodeName(QByteArray::fromStdString(*path))).fileName();
    // "[*]" would be taken for the placeholder of unsaved changes.
    name.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    return name + QStringLiteral(" - Zoetra");
}

QString windowGeometryKey()
{
    return QString::fromLatin1(SETTINGS_WINDOW_GROUP) + QStringLiteral("/geometry");
}

MainWindow::MainWindow(const Catalog* catalog, std::ostream& errors)
    : catalog_(catalog), screenSaver_(new SessionScreenSaver(catalogText(catalog, MSG_INHIBIT_REASON), this))
{
    setWindowTitle(windowTitleFor(std::nullopt));
    setAcceptDrops(true);
    auto* root = new QWidget(this);
    infoText_ = new TextLine(QStringLiteral("Zoetra"), root);
    infoText_->setAlignment(Qt::AlignCenter);
    videoArea_ = new VideoArea(catalog, infoText_, screenSaver_, errors, root);
    videoArea_->setMouseTracking(true);
    videoArea_->installEventFilter(this);
    onScreenDisplay_ = new OnScreenDisplay(videoArea_);
    controls_ = new QWidget(root);
    pauseButton_ = new SymbolButton(SymbolButton::PAUSE, catalogText(catalog, MSG_PAUSE_TIP), controls_);
    playButton_ = new SymbolButton(SymbolButton::RESTART, catalogText(catalog, MSG_PLAY_TIP), controls_);
    seekBar_ = new SeekBar(controls_);
    positionText_ = new TextLine(QString(), controls_, WINDOW_CONTROL_TEXT_CHARS);
    volumeText_ = new TextLine(QString(), controls_, WINDOW_CONTROL_TEXT_CHARS);
    // The position and the volume are never cut to an ellipsis: the window
    // keeps the width they ask for, which their cap in characters bounds.
    for (TextLine* line : { positionText_, volumeText_ })
        line->setSizePolicy(QSizePolicy::Minimum, line->sizePolicy().verticalPolicy());
    // The buttons are the Pause and Play from the start actions.
    connect(pauseButton_, &QToolButton::clicked, this, [this] { shell_->dispatch(MM_ShellApp_MenuAction, MENU_PAUSE); });
    connect(playButton_, &QToolButton::clicked, this, [this] { shell_->dispatch(MM_ShellApp_MenuAction, MENU_RESTART); });
    connect(seekBar_, &SeekBar::seekTo, videoArea_, [this](int milliseconds) {
        const ChunkTimeline& timeline = videoArea_->data().timeline;
        if (!videoArea_->data().animation || timeline.chunkCount() == 0)
            return;
        const std::size_t chunk = timeline.chunkAtTime(std::int64_t { milliseconds } * 1000);
        videoArea_->dispatch({ MM_VideoArea_Command, static_cast<std::uint32_t>(PLAYCMD_SEEK), {},
                               static_cast<std::int32_t>(chunk) });
        showPositionOnScreen();
    });

    auto* controlRow = new QHBoxLayout(controls_);
    controlRow->setContentsMargins(0, 0, 0, 0);
    controlRow->addWidget(pauseButton_);
    controlRow->addWidget(playButton_);
    controlRow->addWidget(seekBar_, 1);
    controlRow->addWidget(positionText_);
    controlRow->addWidget(volumeText_);
    auto* layout = new QVBoxLayout(root);
    normalMargins_ = layout->contentsMargins();
    layout->addWidget(infoText_);
    layout->addWidget(videoArea_, 1);
    layout->addWidget(controls_);
    setCentralWidget(root);

    shell_ = new ShellApp(catalog, this, videoArea_, this);
    shell_->setErrorStream(&errors);
    buildMenuBar(*menuBar(), menuTable, catalog, *shell_);
    // The window holds every item too, so that its keys work while the menu
    // bar is hidden in fullscreen; keys without an item get an action here.
    for (QAction* title : menuBar()->actions())
        addActions(title->menu()->actions());
    addActionsWithoutItems(*this, *shell_);
    // The picture's menu holds the menu bar's own items, so that its ticks
    // and keys are theirs.
    contextMenu_ = new QMenu(this);
    for (const int title : { MSG_MENU_PLAY, MSG_MENU_VIEW }) {
        if (!contextMenu_->isEmpty())
            contextMenu_->addSeparator();
        contextMenu_->addActions(menuItems(*menuBar(), title));
    }
    connect(videoArea_, &VideoArea::contextMenuAsked, contextMenu_,
            [this](const QPoint& globalPosition) { contextMenu_->popup(globalPosition); });
    connect(videoArea_, &VideoArea::wheelTurned, this,
            [this](int steps) { turnWheel(steps, MENU_FORWARD, MENU_BACK); });
    volumeText_->installEventFilter(this);
    seekBar_->installEventFilter(this);

    connect(videoArea_, &VideoArea::loaded, this, &MainWindow::loaded);
    connect(videoArea_, &VideoArea::positionChanged, this, &MainWindow::showPosition);
    connect(videoArea_, &VideoArea::pausedChanged, this, &MainWindow::showPaused);
    connect(videoArea_, &VideoArea::doubleClicked, this, [this] { setFullScreenMode(!fullScreen_); });
    connect(shell_, &ShellApp::volumeChanged, this, [this] { volumeText_->setText(shell_->volumeText()); });
    volumeText_->setText(shell_->volumeText());
    messageTimer_.setSingleShot(true);
    messageTimer_.setInterval(WINDOW_MESSAGE_MS);
    connect(&messageTimer_, &QTimer::timeout, this, [this] { infoText_->setText(textBeforeMessage_); });
    pointerTimer_.setSingleShot(true);
    pointerTimer_.setInterval(WINDOW_POINTER_HIDE_MS);
    connect(&pointerTimer_, &QTimer::timeout, this, [this] {
        if (!fullScreen_)
            return;
        // Controls in use stay: the pointer rests on them or drags the seek bar.
        if (controls_->underMouse() || seekBar_->isSliderDown()) {
            pointerTimer_.start();
            return;
        }
        controls_->hide();
        videoArea_->setCursor(Qt::BlankCursor);
    });
    showPosition();
}

void MainWindow::loaded()
{
    // The video area has put the new file's description, or why it did not
    // open, into the text line.
    messageTimer_.stop();
    const bool opened = videoArea_->data().animation != nullptr;
    setWindowTitle(windowTitleFor(opened ? shell_->currentPath() : std::nullopt));
    showPosition();
    if (!opened || fullScreen_ || isMaximized() || !sizeForFirstFile_)
        return;
    sizeForFirstFile_ = false;
    const Animation& animation = *videoArea_->data().animation;
    const int scale = programSettings().value(SETTINGS_SCALE_KEY, 2).toInt();
    resizeForPicture(openingPictureSize(scale, QSize(animation.width, animation.height), videoArea_->pixelShape(),
                                        availableSize(), aroundPicture()));
}

void MainWindow::sizeForScale(int scale)
{
    if (!videoArea_->data().animation)
        return;
    if (fullScreen_)
        setFullScreenMode(false);
    if (isMaximized())
        showNormal();
    const Animation& animation = *videoArea_->data().animation;
    resizeForPicture(pictureSizeWithin(scale, QSize(animation.width, animation.height), videoArea_->pixelShape(),
                                       availableSize() - aroundPicture()));
}

QSize MainWindow::availableSize() const
{
    const QScreen* screen = this->screen();
    return screen ? screen->availableGeometry().size() : QSize(1024, 768);
}

// For example, a frame of 700 by 600 around a picture area of 640 by 480 gives 60 by 120.
QSize MainWindow::aroundPicture() const
{
    return frameGeometry().size() - videoArea_->contentsRect().size();
}

// The window keeps its place unless the new size would reach off the
// screen: then it moves just enough to stay on it.
void MainWindow::resizeForPicture(QSize picture)
{
    if (picture.isEmpty())
        return;
    // Measured before the resize, while the frame and the inner geometry still belong together.
    const QSize decorations = frameGeometry().size() - geometry().size();
    // Adds what lies between the window's inner edge and the picture: for a picture 640 wide in a
    // window of 500 whose picture area is 480, the new width is 660.
    resize(picture + size() - videoArea_->contentsRect().size());
    const QScreen* screen = this->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QRect frame(frameGeometry().topLeft(), size() + decorations);
    // The outer max wins when the frame is wider than the screen, so the left edge stays visible.
    // With 1920 available from 0, a frame of 800 at 1400 moves to 1120.
    const int left = std::max(available.left(), std::min(frame.left(), available.left() + available.width() - frame.width()));
    const int top = std::max(available.top(), std::min(frame.top(), available.top() + available.height() - frame.height()));
    if (left != frame.left() || top != frame.top())
        move(left, top);
}

void MainWindow::showPosition()
{
    const VideoAreaData& data = videoArea_->data();
    const std::optional<std::size_t> chunk = videoArea_->shownChunk();
    if (!data.animation || !chunk || *chunk >= data.timeline.chunkCount()) {
        seekBar_->setRange(0, 0);
        positionText_->setText(formatMessage(catalog_, MSG_POSITION, { 0, 0, 0, 0 }));
        return;
    }
    const std::int64_t totalSeconds = static_cast<std::int64_t>(getRunningTime(*data.animation) / 1000);
    const std::uint64_t startMs = data.timeline.startMicros[*chunk] / 1000;
    const std::int64_t seconds = static_cast<std::int64_t>(startMs / 1000);
    positionText_->setText(formatMessage(catalog_, MSG_POSITION,
                                         { seconds / 60, seconds % 60, totalSeconds / 60, totalSeconds % 60 }));
    const std::uint64_t limit = std::numeric_limits<int>::max();
    seekBar_->setRange(0, static_cast<int>(std::min(data.timeline.totalMicros / 1000, limit)));
    if (!seekBar_->isSliderDown())
        seekBar_->setValue(static_cast<int>(std::min(startMs, limit)));
    if (positionOnScreen_)
        onScreenDisplay_->replaceMessage(positionText_->text());
}

void MainWindow::showMessage(const QString& text)
{
    // A message after a message goes back to what was there before both.
    if (!messageTimer_.isActive())
        textBeforeMessage_ = infoText_->text();
    infoText_->setText(text);
    messageTimer_.start();
}

void MainWindow::showOnScreen(const QString& text)
{
    positionOnScreen_ = false;
    onScreenDisplay_->showMessage(text);
}

// The position line's text, which showPosition keeps up to date while it
// shows.
void MainWindow::showPositionOnScreen()
{
    if (!videoArea_->data().animation)
        return;
    positionOnScreen_ = true;
    onScreenDisplay_->showMessage(positionText_->text());
}

void MainWindow::showPaused(bool paused)
{
    pauseButton_->setSymbol(paused ? SymbolButton::PLAY : SymbolButton::PAUSE,
                            catalogText(catalog_, paused ? MSG_CONTINUE_TIP : MSG_PAUSE_TIP));
    onScreenDisplay_->setPaused(paused);
}

void MainWindow::setFullScreenMode(bool on)
{
    if (on == fullScreen_)
        return;
    fullScreen_ = on;
    menuBar()->setVisible(!on);
    infoText_->setVisible(!on);
    floatControls(on);
    videoArea_->setFrameStyle(on ? QFrame::NoFrame : QFrame::StyledPanel | QFrame::Sunken);
    centralWidget()->layout()->setContentsMargins(on ? QMargins() : normalMargins_);
    if (on) {
        maximisedBeforeFullScreen_ = isMaximized();
        showFullScreen();
        pointerTimer_.start();
    } else {
        pointerTimer_.stop();
        videoArea_->unsetCursor();
        if (maximisedBeforeFullScreen_)
            showMaximized();
        else
            showNormal();
    }
    shell_->updateTicks();
}

void MainWindow::floatControls(bool on)
{
    auto* layout = qobject_cast<QBoxLayout*>(centralWidget()->layout());
    controls_->hide();
    // Over the picture the controls need a background of their own.
    controls_->setAutoFillBackground(on);
    controls_->layout()->setContentsMargins(on ? normalMargins_ : QMargins());
    if (on) {
        layout->removeWidget(controls_);
        return;
    }
    layout->insertWidget(layout->indexOf(videoArea_) + 1, controls_);
    controls_->show();
}

void MainWindow::placeFloatingControls()
{
    const QRect picture = videoArea_->geometry();
    const int height = std::min(controls_->sizeHint().height(), picture.height());
    controls_->setGeometry(picture.left(), picture.bottom() + 1 - height, picture.width(), height);
}

void MainWindow::showFloatingControls()
{
    videoArea_->unsetCursor();
    placeFloatingControls();
    controls_->show();
    controls_->raise();
    pointerTimer_.start();
}

// Minimising does not count as leaving fullscreen, so the mode survives until the window is shown
// again.
void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The desktop may end fullscreen by itself.
    if (event->type() == QEvent::WindowStateChange && fullScreen_ && !isFullScreen() && !isMinimized())
        setFullScreenMode(false);
}

// An action of 0 means that the key has none, and the base class gets the event.
void MainWindow::keyPressEvent(QKeyEvent* event)
{
    if (const std::uint32_t action = actionForKey(event->key(), event->modifiers())) {
        shell_->dispatch(MM_ShellApp_MenuAction, action);
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// Everything is let in here; dropEvent decides, and can then say why it refuses.
void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    event->acceptProposedAction();
}

// All or nothing: a single URL that is not a local file refuses the whole drop, and so does a drop
// without URLs.
void MainWindow::dropEvent(QDropEvent* event)
{
    std::vector<std::string> paths;
    const QList<QUrl> urls = event->mimeData()->hasUrls() ? event->mimeData()->urls() : QList<QUrl>();
    bool allLocal = !urls.isEmpty();
    for (const QUrl& url : urls) {
        allLocal = allLocal && url.isLocalFile();
        if (allLocal)
            paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
    }
    if (!allLocal) {
        event->ignore();
        showMessage(catalogText(catalog_, MSG_ONLY_LOCAL));
        return;
    }
    event->acceptProposedAction();
    shell_->openFiles(std::move(paths));
}

void MainWindow::turnWheel(int steps, std::uint32_t up, std::uint32_t down)
{
    for (int i = 0; i < std::abs(steps); ++i)
        shell_->dispatch(MM_ShellApp_MenuAction, steps > 0 ? up : down);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel && (watched == volumeText_ || watched == seekBar_)) {
        const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
        if (watched == volumeText_)
            turnWheel(volumeWheel_.add(delta), MENU_VOLUME_UP, MENU_VOLUME_DOWN);
        else
            turnWheel(seekBarWheel_.add(delta), MENU_FORWARD, MENU_BACK);
        return true;
    }
    if (watched == videoArea_ && fullScreen_) {
        if (event->type() == QEvent::MouseMove)
            showFloatingControls();
        else if (event->type() == QEvent::Resize && controls_->isVisible())
            placeFloatingControls();
    }
    return QMainWindow::eventFilter(watched, event);
}

// The video area goes first: it stops the player, whose reports go to it.
MainWindow::~MainWindow()
{
    // Deleting it by hand takes it out of its parent's children, so it is not deleted twice, and
    // the text line and screen saver it was given still exist at this point.
    delete videoArea_;
}

void MainWindow::saveWindowGeometry()
{
    if (!isFullScreen()) {
        programSettings().setValue(windowGeometryKey(), saveGeometry());
        return;
    }
    // A window that is never shown stands in for the normal one: leaving
    // fullscreen takes the desktop's while, and a saved fullscreen state
    // would come back as one.
    QWidget normal;
    normal.setScreen(screen());
    normal.setGeometry(normalGeometry());
    programSettings().setValue(windowGeometryKey(), normal.saveGeometry());
}

void MainWindow::restoreWindowGeometry()
{
    const QByteArray saved = programSettings().value(windowGeometryKey()).toByteArray();
    if (saved.isEmpty() || !restoreGeometry(saved))
        return;
    sizeForFirstFile_ = false;
    // The desktop places a maximised window.
    if (isMaximized())
        return;
    // What was saved may not fit this screen: it may come from a larger one,
    // or from a window that something once made huge.
    const QScreen* screen = QGuiApplication::screenAt(geometry().center());
    if (!screen)
        screen = this->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    QRect placed = geometry();
    if (placed.width() > available.width() || placed.height() > available.height())
        placed.setSize(sizeHint().boundedTo(available.size()));
    placed.moveLeft(std::clamp(placed.left(), available.left(), available.left() + available.width() - placed.width()));
    placed.moveTop(std::clamp(placed.top(), available.top(), available.top() + available.height() - placed.height()));
    setGeometry(placed);
}

// exit is queued so that it runs from the event loop once this handler has returned.
void MainWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

} // namespace zoetra
