#include "gui/shell_app.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QSortFilterProxyModel>

#include <filesystem>

#include "gui/about_window.h"
#include "gui/catalog.h"
#include "gui/settings_window.h"
#include "gui/video_area.h"

namespace zoetra {

namespace {

QString catalogText(const Catalog* catalog, int id)
{
    return QString::fromUtf8(getString(catalog, id));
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
    dialog.setFileMode(QFileDialog::ExistingFile);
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

FileRequester dialogFileRequester(QWidget* parent, const Catalog* catalog)
{
    return [parent, catalog](const std::optional<std::string>& currentPath) -> std::optional<std::string> {
        QFileDialog dialog(parent);
        setUpFileRequester(dialog, catalog, currentPath);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().constFirst().toStdString();
    };
}

ShellApp::ShellApp(const Catalog* catalog, QWidget* window, VideoArea* videoArea, QObject* parent)
    : QObject(parent), catalog_(catalog), window_(window), videoArea_(videoArea),
      requestFile_(dialogFileRequester(window, catalog))
{
}

std::uint32_t ShellApp::dispatch(std::uint32_t methodId, std::uint32_t argument)
{
    switch (methodId) {
    case MM_ShellApp_MenuAction:
        menuAction(argument);
        break;
    case MM_ShellApp_About:
        about();
        break;
    default:
        break;
    }
    return 0;
}

void ShellApp::menuAction(std::uint32_t userData)
{
    switch (userData) {
    case MENU_OPEN: {
        std::optional<std::string> path = requestFile_(currentPath_);
        if (!path)
            break;
        currentPath_ = std::move(path);
        if (videoArea_)
            videoArea_->dispatch({ MM_VideoArea_Load, 0, *currentPath_ });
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
    default:
        break;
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
