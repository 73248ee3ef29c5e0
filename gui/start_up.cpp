#include "gui/start_up.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QTimer>
#include <QTranslator>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <optional>

#include "cli/command_line.h"
#include "gui/main_window.h"
#include "gui/mpris.h"
#include "gui/quit_signals.h"
#include "gui/settings_window.h"
#include "gui/video_area.h"
#include "platform/bus_probe.h"
#include "platform/cores.h"

namespace zoetra {

namespace {

// The program icon: the installation's, found from the program's folder, or
// the copy beside the program in its build tree, else the theme's.
QIcon programIcon()
{
    const QString name = QStringLiteral(ZOETRA_APP_ID ".svg");
    const QDir programDir(QCoreApplication::applicationDirPath());
    for (const QString& path : { programDir.filePath(QStringLiteral(ZOETRA_ICONS_FROM_PROGRAM "/") + name),
                                 programDir.filePath(name) }) {
        if (QFileInfo::exists(path))
            return QIcon(path);
    }
    return QIcon::fromTheme(QStringLiteral(ZOETRA_APP_ID));
}

// The address space that start-up takes beyond the libraries: the window's
// buffers, the X connection's shared memory and the threads' stacks (8 MiB
// each by default), with room for a large screen.
constexpr std::uint64_t WINDOW_START_BYTES = std::uint64_t { 64 } << 20;

// Until the main loop runs, what goes wrong ends the program with a message
// and its own code: a fatal message before the application object stands is
// most likely a missing or unreachable display (Qt would abort), and a thread
// of Qt's that cannot start would leave the window waiting for it for ever
// (the session bus's connection is made on one).
// RUNNING outside start-up: messages go on to Qt's handler.
enum class StartUp { APPLICATION, WINDOW, RUNNING };
std::atomic<StartUp> startUp { StartUp::RUNNING };
QtMessageHandler qtHandler = nullptr;

// How long the session bus may take to answer before the window goes on
// without it.
constexpr int SESSION_BUS_ANSWER_MS = 1000;

constexpr QStringView QT_THREAD_FAILURE = u"QThread::start: Thread creation error";

void startUpMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const StartUp phase = startUp.load();
    if (phase == StartUp::APPLICATION && type == QtFatalMsg) {
        std::fputs("zoetra: cannot open the window: no display could be reached (is DISPLAY set?)\n", stderr);
        std::_Exit(EXIT_WINDOW_FAILED);
    }
    if (phase != StartUp::RUNNING && message.startsWith(QT_THREAD_FAILURE)) {
        std::fprintf(stderr, "zoetra: cannot open the window: a thread cannot be started%s\n",
                     qPrintable(message.mid(QT_THREAD_FAILURE.size())));
        std::_Exit(EXIT_WINDOW_FAILED);
    }
    if (qtHandler)
        qtHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// Qt's widgets cannot take back an allocation that fails while they are
// made and shown: the exception would end the program with an abort. Until
// the window shows, such a failure ends the start with the message instead.
[[noreturn]] void startUpOutOfMemory()
{
    std::fputs("zoetra: cannot open the window: out of memory\n", stderr);
    std::_Exit(EXIT_WINDOW_FAILED);
}

} // namespace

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
                   const RateOverride& rateOverride, PixelShapeChoice pixelShape)
{
    if (const std::optional<std::uint64_t> left = addressSpaceLeft(); left && *left < WINDOW_START_BYTES) {
        std::fprintf(stderr, "zoetra: cannot open the window: the memory limit leaves %llu MiB of the %llu MiB it needs\n",
                     static_cast<unsigned long long>(*left >> 20),
                     static_cast<unsigned long long>(WINDOW_START_BYTES >> 20));
        return EXIT_WINDOW_FAILED;
    }
    // A session bus that takes the connection and never answers would hold
    // the window's start for ever (Qt's accessibility asks for the bus on
    // the GUI thread, as the screen saver and the media controls do): such
    // a bus is not used. One that answers does so within a millisecond.
    if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        bus && probeBus(bus, SESSION_BUS_ANSWER_MS) == BusAnswer::SILENT) {
        std::fputs("zoetra: the session bus does not answer: going on without it\n", stderr);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    startUp = StartUp::APPLICATION;
    qtHandler = qInstallMessageHandler(startUpMessageHandler);
    std::set_new_handler(startUpOutOfMemory);
    QApplication application(argc, argv);
    startUp = StartUp::WINDOW;
    QApplication::setApplicationName(QStringLiteral("Zoetra"));
    QApplication::setApplicationVersion(QStringLiteral(ZOETRA_VERSION));
    QApplication::setWindowIcon(programIcon());
    // The window belongs to the desktop entry of the same id.
    QGuiApplication::setDesktopFileName(QStringLiteral(ZOETRA_APP_ID));
    // Only Quit and the close gadget end the program, not a last window
    // that closes, such as the About window.
    QApplication::setQuitOnLastWindowClosed(false);
    QTranslator qtTranslation;
    installQtTranslation(qtTranslation, CatalogEnvironment::fromProcess());
    takeOverOldSettings();
    applyInterfaceSettings();
    if (!installQuitSignals())
        return EXIT_WINDOW_FAILED;

    MainWindow window(catalog, std::cerr);
    window.restoreWindowGeometry();
    window.videoArea()->setRateOverride(rateOverride);
    window.videoArea()->setPixelShapeForLoads(pixelShape);
    window.show();
    // The window's screen saver has made the session bus's connection, or
    // found none: this takes it as it is, without waiting.
    Mpris mpris(*window.shell(), *window.videoArea(), window, QDBusConnection::sessionBus(), std::cerr);
    // Opening a file copes with too little memory for it by itself.
    std::set_new_handler(nullptr);
    window.shell()->openFiles(files);
    QTimer::singleShot(0, &application, [] { startUp = StartUp::RUNNING; });
    const int code = runMainLoop();
    // Here rather than on closing, so that Quit and the signals keep it too.
    window.saveWindowGeometry();
    return code == 0 ? EXIT_WINDOW_OK : EXIT_WINDOW_FAILED;
}

} // namespace zoetra
