/*
 * Runs the graphical program: runApplication sets up Qt, makes the main window, opens the files
 * and saves the window's geometry when the event loop ends. Menu items, shortcuts and key presses
 * all become action ids dispatched to the shell, while the buttons and the seek bar send commands
 * straight to the video area. The video area answers with signals, from which the window refreshes
 * its title, size, position text and seek bar. Fullscreen is one flag in the window, which the
 * double click, the pointer timer and the desktop's own state changes all go through.
 */
#include "gui/application.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextDocument>
#include <QToolButton>
#include <QTranslator>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "anim/timeline.h"
#include "gui/catalog_text.h"
#include "texts/actions.h"
#include "gui/picture_geometry.h"
#include "gui/quit_signals.h"
#include "gui/screen_saver.h"
#include "gui/settings_window.h"
#include "gui/video_area.h"
#include "player/player.h"

namespace zoetra {

namespace {

QString menuLabel(std::string_view label)
{
    // The length goes along because a string_view need not end in a zero byte.
    QString text = QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
    // A catalogue's '&' is a character, not a mnemonic.
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return text;
}

// A tooltip that looks like markup would be shown as markup.
QString plainToolTip(const QString& tip)
{
    // The conversion escapes the markup characters, so a tip such as <b> appears as those three
    // characters and not as bold text.
    return Qt::mightBeRichText(tip) ? Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal) : tip;
}

// Reads a key name in Qt's portable notation, which does not change with the interface language.
// Only the first combination is taken, so a name must stand for a single key press, not a sequence
// of several.
QKeyCombination keyOf(std::string_view portable)
{
    return QKeySequence(QString::fromLatin1(portable.data(), static_cast<qsizetype>(portable.size())),
                        QKeySequence::PortableText)[0];
}

QList<QKeySequence> keySequencesOf(std::span<const std::string_view> keys)
{
    QList<QKeySequence> sequences;
    for (std::string_view key : keys)
        sequences.append(QKeySequence(keyOf(key)));
    return sequences;
}

// The program icon: the installation's, found from the program's folder, or
// the copy beside the program in its build tree, else the theme's.
QIcon programIcon()
{
    const QString name = QStringLiteral(ZOETRA_APP_ID ".svg");
    const QDir programDir(QCoreApplication::applicationDirPath());
    // The first path that exists wins, so an installed icon goes before the copy beside the
    // program.
    for (const QString& path : { programDir.filePath(QStringLiteral(ZOETRA_ICONS_FROM_PROGRAM "/") + name),
                                 programDir.filePath(name) }) {
        if (QFileInfo::exists(path))
            return QIcon(path);
    }
    return QIcon::fromTheme(QStringLiteral(ZOETRA_APP_ID));
}

// Until the application object stands, a fatal message from Qt is most
// likely a missing or unreachable display: say so plainly and fail with the
// program's own code instead of Qt's abort.
bool startingUp = false;
// The handler that was in place before startUpMessageHandler, which passes on to it what it does
// not deal with itself.
QtMessageHandler qtHandler = nullptr;

void startUpMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (startingUp && type == QtFatalMsg) {
        std::fputs("zoetra: cannot open the window: no display could be reached (is DISPLAY set?)\n", stderr);
        // Returning from here would let Qt abort the process after a fatal message. _Exit ends it
        // at once, without running destructors or exit handlers on a half-built application.
        std::_Exit(EXIT_WINDOW_FAILED);
    }
    if (qtHandler)
        qtHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

// Walks the flat table once: a title opens a menu, and the entries after it go into that menu
// until the next title. Each item becomes an action that dispatches its userData to the shell,
// which also receives the action itself under the same number.
void buildMenuBar(QMenuBar& menuBar, std::span<const NewMenu> table, const Catalog* catalog, ShellApp& shell)
{
    QMenu* menu = nullptr;
    QActionGroup* group = nullptr;
    for (const NewMenu& entry : table) {
        if (entry.type == NM_END)
            break;
        // Radio items that follow one another share one exclusive group. Any other entry, a
        // separator or a title included, ends the group, so the next radio item starts a new one.
        if (!(entry.flags & NM_RADIO))
            group = nullptr;
        if (entry.type == NM_TITLE) {
            menu = menuBar.addMenu(menuLabel(splitMenuText(getString(catalog, entry.label)).label));
            continue;
        }
        // Items that stand before the first title have no menu to go into and are passed over.
        if (!menu)
            continue;
        // This label is a marker and not a text number, so it has to be caught before the
        // catalogue is asked for a text.
        if (entry.label == NM_BARLABEL) {
            menu->addSeparator();
            continue;
        }
        const MenuText text = splitMenuText(getString(catalog, entry.label));
        QAction* action = menu->addAction(menuLabel(text.label));
        // An entry without a row in the action table still gets its menu item and still
        // dispatches; it only has no keys.
        const Action* row = findAction(entry.userData);
        const MenuItemKeys keys = row ? menuItemKeys(*row, getString(catalog, entry.label)) : MenuItemKeys {};
        QList<QKeySequence> shortcuts = keySequencesOf(keys.others);
        if (!keys.commandKey.empty()) {
            // A key is a character of any length in UTF-8; its key code is
            // its upper-case code point.
            const char32_t key = QString::fromUtf8(keys.commandKey.data(), static_cast<qsizetype>(keys.commandKey.size()))
                                     .toUcs4()
                                     .constFirst();
            // The command key goes to the front because Qt shows the first shortcut of the list
            // beside the item. For example, q is U+0071, its upper case U+0051 equals Qt::Key_Q,
            // and the shortcut becomes Ctrl+Q.
            shortcuts.prepend(
                QKeySequence(QKeyCombination(Qt::ControlModifier, static_cast<Qt::Key>(QChar::toUpper(key)))));
        }
        action->setShortcuts(shortcuts);
        if (entry.flags & (NM_CHECKIT | NM_RADIO))
            action->setCheckable(true);
        if (entry.flags & NM_RADIO) {
            if (!group)
                group = new QActionGroup(menu);
            group->addAction(action);
        }
        action->setData(entry.userData);
        const std::uint32_t userData = entry.userData;
        // A tick follows the shell's state, never the click alone.
        QObject::connect(action, &QAction::triggered, &shell, [&shell, action, userData] {
            if (action->isCheckable())
                action->setChecked(!action->isChecked());
            shell.dispatch(MM_ShellApp_MenuAction, userData);
        });
        shell.addAction(userData, action);
    }
}

// Finds the action for a pressed key, or 0 when there is none, so 0 cannot serve as the id of an
// action with keys. If two actions name the same key, the earlier one in ACTIONS wins.
std::uint32_t actionForKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Whether a character needs Shift or sits on the keypad depends on the keyboard, so neither
    // counts. Ctrl, Alt and Meta must still match exactly.
    modifiers &= ~(Qt::ShiftModifier | Qt::KeypadModifier);
    for (const Action& action : ACTIONS) {
        for (std::string_view name : keysOf(action)) {
            const QKeyCombination combination = keyOf(name);
            if (combination.key() == key && combination.keyboardModifiers() == modifiers)
                return action.id;
        }
    }
    return 0;
}

// The path /films/a.anim gives "a.anim - Zoetra"; no path gives the bare program name.
QString windowTitleFor(const std::optional<std::string>& path)
{
    if (!path)
        return QStringLiteral("Zoetra");
    // The path holds bytes in the file system's encoding, so Qt's file name decoding turns it into
    // text.
    QString name = QFileInfo(QFile::decodeName(QByteArray::fromStdString(*path))).fileName();
    // "[*]" would be taken for the placeholder of unsaved changes.
    name.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    return name + QStringLiteral(" - Zoetra");
}

SymbolButton::SymbolButton(Symbol symbol, const QString& tip, QWidget* parent) : QToolButton(parent), symbol_(symbol)
{
    setToolTip(plainToolTip(tip));
    // A click must not take the keyboard from the window, or Space would press the button instead
    // of reaching the window's own keys.
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(false);
    drawSymbol();
}

// The symbol is a finished picture in the palette's text colour and the style's icon size, so it
// goes stale when either changes and is drawn again.
void SymbolButton::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        drawSymbol();
}

// Draws on a grid of 8 by 8 units. With a side of 24 a unit is 3, and the pause bars cover x from
// 6 to 10.5 and from 13.5 to 18, both with y from 3 to 21.
void SymbolButton::drawSymbol()
{
    const int side = style()->pixelMetric(QStyle::PM_ToolBarIconSize, nullptr, this);
    const qreal scale = devicePixelRatioF();
    // The pixmap has physical pixels, while painting keeps to logical ones: at a scale of 2, a
    // side of 24 gets 48 pixels and the coordinates still run from 0 to 24.
    QPixmap pixmap(QSize(side, side) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = palette().color(QPalette::ButtonText);
    const qreal unit = side / 8.0;
    if (symbol_ == PAUSE) {
        painter.fillRect(QRectF(2 * unit, unit, 1.5 * unit, 6 * unit), colour);
        painter.fillRect(QRectF(4.5 * unit, unit, 1.5 * unit, 6 * unit), colour);
    } else {
        QPainterPath triangle;
        triangle.moveTo(2 * unit, unit);
        triangle.lineTo(7 * unit, 4 * unit);
        triangle.lineTo(2 * unit, 7 * unit);
        triangle.closeSubpath();
        painter.fillPath(triangle, colour);
    }
    // The painter has to let go of the pixmap before the icon takes a copy of it.
    painter.end();
    setIcon(QIcon(pixmap));
    setIconSize(QSize(side, side));
}

SeekBar::SeekBar(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    // Room to aim at a position even beside a tiny picture.
    setMinimumWidth(WINDOW_SEEK_BAR_MIN_WIDTH);
    setFocusPolicy(Qt::NoFocus);
    setRange(0, 0);
    // Qt emits sliderMoved when the user drags the handle, not when setValue is called. The window
    // can therefore move the bar along with playback without causing a seek.
    connect(this, &QSlider::sliderMoved, this, &SeekBar::seekTo);
}

// A left press beside the handle jumps straight to that place, where a plain QSlider may only move
// by a page. With an empty range there is nothing to seek, and the press goes to the base class
// unchanged.
void SeekBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && maximum() > minimum()) {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        if (!handle.contains(event->position().toPoint())) {
            const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
            const int span = groove.width() - handle.width();
            // Half a handle is taken off so that the handle's middle lands under the pointer. With
            // a groove 220 wide from x = 10 and a handle 20 wide, span is 200, and a press at x =
            // 120 gives 100, the middle of the range.
            const int at = event->position().toPoint().x() - groove.x() - handle.width() / 2;
            // Positions outside 0 to span give the ends of the range. The lower limit of 1 covers
            // a groove no wider than the handle.
            const int value = QStyle::sliderValueFromPosition(minimum(), maximum(), at, std::max(span, 1),
                                                              option.upsideDown);
            setValue(value);
            // setValue does not emit sliderMoved, so the seek has to be announced by hand.
            emit seekTo(value);
        }
    }
    // The handle is under the pointer now: a drag goes on from here.
    QSlider::mousePressEvent(event);
}

TextLine::TextLine(const QString& text, QWidget* parent) : QLabel(parent)
{
    // Set before the text, so that a file name that looks like markup is shown as it is written.
    setTextFormat(Qt::PlainText);
    setText(text);
}

// Room for one ellipsis and one line of text, so a long path can never keep the window from
// shrinking.
QSize TextLine::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    return { fontMetrics().horizontalAdvance(QChar(0x2026)) + margins.left() + margins.right() + 2 * margin(),
             fontMetrics().height() + margins.top() + margins.bottom() + 2 * margin() };
}

// The window's width comes from the picture, never from the text.
QSize TextLine::sizeHint() const
{
    return minimumSizeHint();
}

QString TextLine::shownText() const
{
    // A path may hold line breaks and other controls: each shows as a space.
    QString line = text();
    for (QChar& c : line) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
            || c.category() == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    // The middle is cut out, which keeps both the start of a path and the file name at its end.
    // The width is the one paintEvent draws into, and text() itself stays whole.
    return fontMetrics().elidedText(line, Qt::ElideMiddle, contentsRect().width() - 2 * margin());
}

void TextLine::paintEvent(QPaintEvent* event)
{
    // The frame's painting is called and not QLabel's, which would draw the full text under the
    // shortened one. The text is shortened anew at each paint, so it follows the width of the
    // window.
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect room = contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
    style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shownText(), foregroundRole());
}

// The id is written in upper-case hexadecimal, so 0x1a would give Window1A/geometry. Reading and
// saving both take the key from here and so cannot drift apart.
QString windowGeometryKey()
{
    return QStringLiteral("Window%1/geometry").arg(QString::number(WINDOW_ID, 16).toUpper());
}

// Builds the window from the inside out. The information line and the screen saver object come
// before the video area, which takes both; the shell needs the video area, and the menu bar needs
// the shell.
MainWindow::MainWindow(const Catalog* catalog, std::ostream& errors)
    : catalog_(catalog), screenSaver_(new SessionScreenSaver(catalogText(catalog, MSG_INHIBIT_REASON), this))
{
    setWindowTitle(windowTitleFor(std::nullopt));
    setAcceptDrops(true);
    auto* root = new QWidget(this);
    infoText_ = new TextLine(QStringLiteral("Zoetra"), root);
    infoText_->setAlignment(Qt::AlignCenter);
    videoArea_ = new VideoArea(catalog, infoText_, screenSaver_, errors, root);
    // Without tracking, Qt reports mouse moves only while a button is held, and eventFilter could
    // not bring the hidden pointer back in fullscreen.
    videoArea_->setMouseTracking(true);
    videoArea_->installEventFilter(this);
    controls_ = new QWidget(root);
    pauseButton_ = new SymbolButton(SymbolButton::PAUSE, catalogText(catalog, MSG_PAUSE_TIP), controls_);
    playButton_ = new SymbolButton(SymbolButton::PLAY, catalogText(catalog, MSG_PLAY_TIP), controls_);
    seekBar_ = new SeekBar(controls_);
    positionText_ = new QLabel(controls_);
    positionText_->setTextFormat(Qt::PlainText);
    volumeText_ = new QLabel(controls_);
    volumeText_->setTextFormat(Qt::PlainText);
    connect(pauseButton_, &QToolButton::clicked, videoArea_,
            [this] { videoArea_->dispatch({ MM_VideoArea_Command, PLAYCMD_TOGGLEPAUSE }); });
    connect(playButton_, &QToolButton::clicked, videoArea_,
            [this] { videoArea_->dispatch({ MM_VideoArea_Command, PLAYCMD_RESTART }); });
    connect(seekBar_, &SeekBar::seekTo, videoArea_, [this](int milliseconds) {
        const ChunkTimeline& timeline = videoArea_->data().timeline;
        // The bar may still send a value when nothing is open or the timeline is empty, and then
        // there is no chunk to look up.
        if (!videoArea_->data().animation || timeline.chunkCount() == 0)
            return;
        // The bar counts milliseconds and the timeline microseconds, so 1500 on the bar asks for
        // the chunk at 1,500,000. The multiplication is done in 64 bits because a long animation
        // would overflow an int.
        const std::size_t chunk = timeline.chunkAtTime(std::int64_t { milliseconds } * 1000);
        videoArea_->dispatch({ MM_VideoArea_Command, static_cast<std::uint32_t>(PLAYCMD_SEEK), {},
                               static_cast<std::int32_t>(chunk) });
    });

    auto* controlRow = new QHBoxLayout(controls_);
    controlRow->setContentsMargins(0, 0, 0, 0);
    controlRow->addWidget(pauseButton_);
    controlRow->addWidget(playButton_);
    controlRow->addWidget(seekBar_, 1);
    controlRow->addWidget(positionText_);
    controlRow->addWidget(volumeText_);
    auto* layout = new QVBoxLayout(root);
    // Kept because fullscreen sets the margins to zero and needs these to put back.
    normalMargins_ = layout->contentsMargins();
    layout->addWidget(infoText_);
    layout->addWidget(videoArea_, 1);
    layout->addWidget(controls_);
    setCentralWidget(root);

    shell_ = new ShellApp(catalog, this, videoArea_, this);
    buildMenuBar(*menuBar(), menuTable, catalog, *shell_);
    // The window holds every item too, so that its keys work while the menu
    // bar is hidden in fullscreen; keys without an item get an action here.
    for (QAction* title : menuBar()->actions())
        addActions(title->menu()->actions());
    for (const Action& row : ACTIONS) {
        const bool inMenu = std::any_of(std::begin(menuTable), std::end(menuTable), [&row](const NewMenu& entry) {
            return entry.type == NM_ITEM && entry.userData == row.id;
        });
        if (inMenu)
            continue;
        auto* action = new QAction(this);
        action->setShortcuts(keySequencesOf(keysOf(row)));
        const std::uint32_t userData = row.id;
        connect(action, &QAction::triggered, shell_,
                [this, userData] { shell_->dispatch(MM_ShellApp_MenuAction, userData); });
        addAction(action);
    }

    connect(videoArea_, &VideoArea::loaded, this, &MainWindow::loaded);
    connect(videoArea_, &VideoArea::positionChanged, this, &MainWindow::showPosition);
    connect(videoArea_, &VideoArea::doubleClicked, this, [this] { setFullScreenMode(!fullScreen_); });
    connect(shell_, &ShellApp::volumeChanged, this, [this] { volumeText_->setText(shell_->volumeText()); });
    // The signal tells of changes only, so the first text is fetched here.
    volumeText_->setText(shell_->volumeText());
    // Runs once for each start. A start while it is running begins the interval again, so the
    // pointer disappears only after it has rested for the whole interval.
    pointerTimer_.setSingleShot(true);
    pointerTimer_.setInterval(WINDOW_POINTER_HIDE_MS);
    connect(&pointerTimer_, &QTimer::timeout, this, [this] {
        if (fullScreen_)
            videoArea_->setCursor(Qt::BlankCursor);
    });
    showPosition();
}

// Runs when the video area reports the end of a load, whether or not it produced an animation.
// Without one, the title falls back to the program's name and the window keeps its size.
void MainWindow::loaded()
{
    const bool opened = videoArea_->data().animation != nullptr;
    setWindowTitle(windowTitleFor(opened ? shell_->currentPath() : std::nullopt));
    showPosition();
    // A window that fills the screen is left as the user put it; only an ordinary one is fitted to
    // the picture.
    if (!opened || fullScreen_ || isMaximized())
        return;
    const Animation& animation = *videoArea_->data().animation;
    const QScreen* screen = this->screen();
    const QSize available = screen ? screen->availableGeometry().size() : QSize(1024, 768);
    const int scale = programSettings().value(SETTINGS_SCALE_KEY, 2).toInt();
    resizeForPicture(
        openingPictureSize(scale, QSize(animation.width, animation.height), animation.pixelShape, available));
}

void MainWindow::sizeForScale(int scale)
{
    if (!videoArea_->data().animation)
        return;
    // Fullscreen has to end before the test for a maximised window, because leaving it may bring
    // the maximised state back.
    if (fullScreen_)
        setFullScreenMode(false);
    if (isMaximized())
        showNormal();
    const Animation& animation = *videoArea_->data().animation;
    resizeForPicture(pictureSizeAt(scale, QSize(animation.width, animation.height), animation.pixelShape));
}

// The window keeps its place unless the new size would reach off the
// screen: then it moves just enough to stay on it.
void MainWindow::resizeForPicture(QSize picture)
{
    // An empty size would shrink the window to its surroundings, so it changes nothing.
    if (picture.isEmpty())
        return;
    // All that the window holds besides the picture: menu bar, text, controls, margins and frame.
    // A window of 700 x 560 around an area of 640 x 400 has 60 x 160 extra, so a picture of 320 x
    // 200 needs 380 x 360.
    const QSize extra = size() - videoArea_->contentsRect().size();
    const QSize decorations = frameGeometry().size() - geometry().size();
    resize(picture + extra);
    const QScreen* screen = this->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // Built from the new size plus the decorations measured before, since the window system may
    // not yet have reported the resized frame.
    const QRect frame(frameGeometry().topLeft(), size() + decorations);
    // On a screen 1920 wide from 0, a frame 600 wide at 1500 moves to 1320. One 2000 wide would
    // come out at -80, and the outer maximum brings it back to 0, so the left edge stays in view.
    const int left = std::max(available.left(), std::min(frame.left(), available.left() + available.width() - frame.width()));
    const int top = std::max(available.top(), std::min(frame.top(), available.top() + available.height() - frame.height()));
    if (left != frame.left() || top != frame.top())
        move(left, top);
}

// Brings the position text and the seek bar in line with the chunk on show. With no animation or
// no valid chunk, both return to zero, and the empty range also turns off jumping in the seek bar.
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
    // Whole seconds, rounded down: a chunk that starts at 83,500 ms gives 83, shown as 1 minute
    // and 23 seconds.
    const std::int64_t seconds = static_cast<std::int64_t>(startMs / 1000);
    positionText_->setText(formatMessage(catalog_, MSG_POSITION,
                                         { seconds / 60, seconds % 60, totalSeconds / 60, totalSeconds % 60 }));
    const std::uint64_t limit = std::numeric_limits<int>::max();
    // A slider holds int values, so times beyond the largest int stop there instead of wrapping to
    // negative ones.
    seekBar_->setRange(0, static_cast<int>(std::min(data.timeline.totalMicros / 1000, limit)));
    // While the user holds the handle, playback must not pull it away from the pointer.
    if (!seekBar_->isSliderDown())
        seekBar_->setValue(static_cast<int>(std::min(startMs, limit)));
}

void MainWindow::showMessage(const QString& text)
{
    infoText_->setText(text);
}

// Switches the window and all that depends on the mode together. Asking for the mode already in
// force does nothing, so callers need not check first.
void MainWindow::setFullScreenMode(bool on)
{
    if (on == fullScreen_)
        return;
    // Set before the window changes its state below: on the way out, the resulting event reaches
    // changeEvent, which finds the flag already false and does not start the switch again.
    fullScreen_ = on;
    menuBar()->setVisible(!on);
    infoText_->setVisible(!on);
    controls_->setVisible(!on);
    videoArea_->setFrameStyle(on ? QFrame::NoFrame : QFrame::StyledPanel | QFrame::Sunken);
    centralWidget()->layout()->setContentsMargins(on ? QMargins() : normalMargins_);
    if (on) {
        // Has to be read before showFullScreen, which replaces the maximised state.
        maximisedBeforeFullScreen_ = isMaximized();
        showFullScreen();
        pointerTimer_.start();
    } else {
        pointerTimer_.stop();
        // The timer may already have hidden the pointer, and no later mouse move would show it
        // again, because eventFilter acts only in fullscreen.
        videoArea_->unsetCursor();
        if (maximisedBeforeFullScreen_)
            showMaximized();
        else
            showNormal();
    }
    // Done here and not in the menu's handler, so the tick is also right after a double click or
    // when the desktop ends fullscreen.
    shell_->setTicked(MENU_FULLSCREEN, on);
}

// A minimised window is left out, so a fullscreen one can be minimised without losing its mode.
void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The desktop may end fullscreen by itself.
    if (event->type() == QEvent::WindowStateChange && fullScreen_ && !isFullScreen() && !isMinimized())
        setFullScreenMode(false);
}

// Qt tries the shortcuts first, so what arrives here is a key that none of them took, for example
// one typed with Shift that actionForKey matches without it.
void MainWindow::keyPressEvent(QKeyEvent* event)
{
    if (const std::uint32_t action = actionForKey(event->key(), event->modifiers())) {
        shell_->dispatch(MM_ShellApp_MenuAction, action);
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Accepts a drag whatever it carries; dropEvent looks at the contents and can then say why it
    // refuses them.
    event->acceptProposedAction();
}

// Takes all of the dropped files or none: a single address that is not a local file refuses the
// whole drop with a message, and so does a drop without addresses.
void MainWindow::dropEvent(QDropEvent* event)
{
    std::vector<std::string> paths;
    const QList<QUrl> urls = event->mimeData()->hasUrls() ? event->mimeData()->urls() : QList<QUrl>();
    bool allLocal = !urls.isEmpty();
    for (const QUrl& url : urls) {
        allLocal = allLocal && url.isLocalFile();
        // The name is turned back into the file system's bytes, the form that windowTitleFor
        // decodes. After the first address that is not local nothing more is collected, since the
        // list will not be used.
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

// Watches the video area's mouse moves in fullscreen: each one shows the pointer and starts the
// hiding interval again. The event itself still goes on to the video area.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == videoArea_ && event->type() == QEvent::MouseMove && fullScreen_) {
        videoArea_->unsetCursor();
        pointerTimer_.start();
    }
    return QMainWindow::eventFilter(watched, event);
}

// The video area goes first: it stops the player, whose reports go to it.
MainWindow::~MainWindow()
{
    // Left to Qt, the child would be deleted by the base classes, after this class's own members
    // are gone. Deleting it here also takes it off its parent's list, so it is not deleted twice.
    delete videoArea_;
}

void MainWindow::restoreWindowGeometry()
{
    const QByteArray saved = programSettings().value(windowGeometryKey()).toByteArray();
    // On the first run, or when the saved bytes cannot be read, the window keeps its default place
    // and size.
    if (saved.isEmpty() || !restoreGeometry(saved))
        return;
    // What was saved may not fit this screen: it may come from a larger one,
    // or from a window that something once made huge.
    const QScreen* screen = QGuiApplication::screenAt(geometry().center());
    // The saved centre may lie on no screen at all, for instance after a monitor was removed.
    if (!screen)
        screen = this->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    QRect placed = geometry();
    if (placed.width() > available.width() || placed.height() > available.height())
        placed.setSize(sizeHint().boundedTo(available.size()));
    // The window is no larger than the free area by now, so the upper limit is not below the lower
    // one, as std::clamp requires. On an area 1920 wide from 0, a window 400 wide at 1800 moves to
    // 1520.
    placed.moveLeft(std::clamp(placed.left(), available.left(), available.left() + available.width() - placed.width()));
    placed.moveTop(std::clamp(placed.top(), available.top(), available.top() + available.height() - placed.height()));
    setGeometry(placed);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    // Closing the last window does not end the program, so the exit is asked for here. It is
    // queued, so it runs from the event loop once this event has been dealt with.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

// Loads Qt's own texts, such as those of its standard dialogs, in the first of the user's
// languages that has a file. Installing does not copy the translator, so the caller must keep it
// alive while it is in use. When false is returned, Qt's built-in texts remain.
bool installQtTranslation(QTranslator& translator, const CatalogEnvironment& environment)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const std::string& language : catalogLanguages(environment)) {
        if (translator.load(QStringLiteral("qtbase_") + QString::fromStdString(language), folder))
            return QCoreApplication::installTranslator(&translator);
    }
    return false;
}

int runApplication(int argc, char** argv, const Catalog* catalog, const std::vector<std::string>& files,
                   const RateOverride& rateOverride)
{
    // Set only around the constructor below, where Qt looks for the display. A fatal message at
    // another time goes to the former handler.
    startingUp = true;
    qtHandler = qInstallMessageHandler(startUpMessageHandler);
    QApplication application(argc, argv);
    startingUp = false;
    QApplication::setApplicationName(QStringLiteral("Zoetra"));
    QApplication::setApplicationVersion(QStringLiteral(ZOETRA_VERSION));
    QApplication::setWindowIcon(programIcon());
    // The window belongs to the desktop entry of the same id.
    QGuiApplication::setDesktopFileName(QStringLiteral(ZOETRA_APP_ID));
    // Only Quit and the close gadget end the program, not a last window
    // that closes, such as the About window.
    QApplication::setQuitOnLastWindowClosed(false);
    // Declared after the application and before the window, so it outlives the window's use of it
    // and is gone before the application object.
    QTranslator qtTranslation;
    installQtTranslation(qtTranslation, CatalogEnvironment::fromProcess());
    applyInterfaceSettings();
    if (!installQuitSignals())
        return EXIT_WINDOW_FAILED;

    MainWindow window(catalog, std::cerr);
    window.restoreWindowGeometry();
    // Set before openFiles, so that the override already holds for the first file.
    window.videoArea()->setRateOverride(rateOverride);
    window.show();
    window.shell()->openFiles(files);
    const int code = QApplication::exec();
    // Here rather than on closing, so that Quit and the signals keep it too.
    if (window.fullScreenMode())
        window.setFullScreenMode(false);
    // With fullscreen left just before, the saved geometry is that of the ordinary or maximised
    // window, which restoreWindowGeometry reads at the next start.
    programSettings().setValue(windowGeometryKey(), window.saveGeometry());
    return code == 0 ? EXIT_WINDOW_OK : EXIT_WINDOW_FAILED;
}

} // namespace zoetra
