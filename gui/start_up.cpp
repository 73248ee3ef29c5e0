#include "gui/start_up.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "cli/command_line.h"
#include "gui/main_window.h"
#include "gui/quit_signals.h"
#include "gui/settings_window.h"
#include "gui/video_area.h"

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
    QTranslator qtTranslation;
    installQtTranslation(qtTranslation, CatalogEnvironment::fromProcess());
    applyInterfaceSettings();
    if (!installQuitSignals())
        return EXIT_WINDOW_FAILED;

    MainWindow window(catalog, std::cerr);
    window.restoreWindowGeometry();
    window.videoArea()->setRateOverride(rateOverride);
    window.show();
    window.shell()->openFiles(files);
    const int code = QApplication::exec();
    // Here rather than on closing, so that Quit and the signals keep it too.
    if (window.fullScreenMode())
        window.setFullScreenMode(false);
    programSettings().setValue(windowGeometryKey(), window.saveGeometry());
    return code == 0 ? EXIT_WINDOW_OK : EXIT_WINDOW_FAILED;
}

} // namespace zoetra
