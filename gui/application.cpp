#include "gui/application.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "gui/quit_signals.h"
#include "gui/screen_saver.h"
#include "gui/settings_window.h"
#include "gui/video_area.h"
#include "player/player.h"

namespace zoetra {

namespace {

QString catalogText(const Catalog* catalog, int id)
{
    return QString::fromUtf8(getString(catalog, id));
}

QString menuLabel(std::string_view label)
{
    QString text = QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
    // A catalogue's '&' is a character, not a mnemonic.
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return text;
}

QToolButton* makeImageButton(QStyle::StandardPixmap image, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(button->style()->standardIcon(image));
    // A tooltip that looks like markup would be shown as markup.
    button->setToolTip(Qt::mightBeRichText(tip) ? Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal) : tip);
    button->setAutoRaise(false);
    return button;
}

// The program icon: beside the program when run from its build tree, else
// the installed one, else the theme's.
QIcon programIcon()
{
    const QString candidates[] = {
        QCoreApplication::applicationDirPath() + QStringLiteral("/zoetra.svg"),
        QStringLiteral(ZOETRA_INSTALL_ICON),
    };
    for (const QString& path : candidates) {
        if (QFileInfo::exists(path))
            return QIcon(path);
    }
    return QIcon::fromTheme(QStringLiteral("zoetra"));
}

// Until the application object stands, a fatal message from Qt is most
// likely a missing or unreachable display: say so plainly and fail with the
// program's own code instead of Qt's abort.
bool startingUp = false;
QtMessageHandler qtHandler = nullptr;

void startUpMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (startingUp && type == QtFatalMsg) {
        std::fputs("zoetra: cannot open the window: no display could be reached (is DISPLAY set?)\n", stderr);
        std::_Exit(EXIT_WINDOW_FAILED);
    }
    if (qtHandler)
        qtHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

void buildMenuBar(QMenuBar& menuBar, std::span<const NewMenu> table, const Catalog* catalog, ShellApp& shell)
{
    QMenu* menu = nullptr;
    for (const NewMenu& entry : table) {
        if (entry.type == NM_END)
            break;
        if (entry.type == NM_TITLE) {
            menu = menuBar.addMenu(menuLabel(splitMenuText(getString(catalog, entry.label)).label));
            continue;
        }
        if (!menu)
            continue;
        if (entry.label == NM_BARLABEL) {
            menu->addSeparator();
            continue;
        }
        const MenuText text = splitMenuText(getString(catalog, entry.label));
        QAction* action = menu->addAction(menuLabel(text.label));
        if (!text.key.empty()) {
            // A key is a character of any length in UTF-8; its key code is
            // its upper-case code point.
            const char32_t key = QString::fromUtf8(text.key.data(), static_cast<qsizetype>(text.key.size()))
                                     .toUcs4()
                                     .constFirst();
            action->setShortcut(
                QKeySequence(QKeyCombination(Qt::ControlModifier, static_cast<Qt::Key>(QChar::toUpper(key)))));
        }
        action->setData(entry.userData);
        const std::uint32_t userData = entry.userData;
        QObject::connect(action, &QAction::triggered, &shell,
                         [&shell, userData] { shell.dispatch(MM_ShellApp_MenuAction, userData); });
    }
}

TextLine::TextLine(const QString& text, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
}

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
    return fontMetrics().elidedText(line, Qt::ElideMiddle, contentsRect().width() - 2 * margin());
}

void TextLine::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect room = contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
    style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shownText(), foregroundRole());
}

QString windowGeometryKey()
{
    return QStringLiteral("Window%1/geometry").arg(QString::number(WINDOW_ID, 16).toUpper());
}

MainWindow::MainWindow(const Catalog* catalog, std::ostream& errors)
    : screenSaver_(new SessionScreenSaver(catalogText(catalog, MSG_INHIBIT_REASON), this))
{
    setWindowTitle(QStringLiteral("Zoetra"));
    auto* root = new QWidget(this);
    infoText_ = new TextLine(QStringLiteral("Zoetra"), root);
    infoText_->setAlignment(Qt::AlignCenter);
    videoArea_ = new VideoArea(catalog, infoText_, screenSaver_, errors, root);
    pauseButton_ = makeImageButton(QStyle::SP_MediaPause, catalogText(catalog, MSG_PAUSE_TIP), root);
    playButton_ = makeImageButton(QStyle::SP_MediaPlay, catalogText(catalog, MSG_PLAY_TIP), root);
    connect(pauseButton_, &QToolButton::clicked, videoArea_,
            [this] { videoArea_->dispatch({ MM_VideoArea_Command, PLAYCMD_TOGGLEPAUSE }); });
    connect(playButton_, &QToolButton::clicked, videoArea_,
            [this] { videoArea_->dispatch({ MM_VideoArea_Command, PLAYCMD_RESTART }); });

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(pauseButton_);
    buttonRow->addWidget(playButton_);
    buttonRow->addStretch();
    auto* layout = new QVBoxLayout(root);
    layout->addWidget(infoText_);
    layout->addWidget(videoArea_, 1);
    layout->addLayout(buttonRow);
    setCentralWidget(root);

    shell_ = new ShellApp(catalog, this, videoArea_, this);
    buildMenuBar(*menuBar(), menuTable, catalog, *shell_);
}

// The video area goes first: it stops the player, whose reports go to it.
MainWindow::~MainWindow()
{
    delete videoArea_;
}

void MainWindow::restoreWindowGeometry()
{
    const QByteArray saved = programSettings().value(windowGeometryKey()).toByteArray();
    if (saved.isEmpty() || !restoreGeometry(saved))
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

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

int runApplication(int argc, char** argv, const Catalog* catalog, const std::optional<std::string>& file,
                   const RateOverride& rateOverride)
{
    startingUp = true;
    qtHandler = qInstallMessageHandler(startUpMessageHandler);
    QApplication application(argc, argv);
    startingUp = false;
    QApplication::setApplicationName(QStringLiteral("Zoetra"));
    QApplication::setApplicationVersion(QStringLiteral(ZOETRA_VERSION));
    QApplication::setWindowIcon(programIcon());
    // Only Quit and the close gadget end the program, not a last window
    // that closes, such as the About window.
    QApplication::setQuitOnLastWindowClosed(false);
    applyInterfaceSettings();
    if (!installQuitSignals())
        return EXIT_WINDOW_FAILED;

    MainWindow window(catalog, std::cerr);
    window.restoreWindowGeometry();
    window.videoArea()->setRateOverride(rateOverride);
    window.show();
    if (file) {
        window.shell()->setCurrentPath(*file);
        window.videoArea()->dispatch({ MM_VideoArea_Load, 0, *file });
    }
    const int code = QApplication::exec();
    // Here rather than on closing, so that Quit and the signals keep it too.
    programSettings().setValue(windowGeometryKey(), window.saveGeometry());
    return code == 0 ? EXIT_WINDOW_OK : EXIT_WINDOW_FAILED;
}

} // namespace zoetra
