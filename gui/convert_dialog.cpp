/*
 * Builds the windows of a conversion and works out where its video goes. A proposed path sets up
 * the requester, and the name and filter chosen there become a target with a path, a format and
 * whether replacing was asked about. The filters stand in the order of VIDEO_FORMATS, so a
 * filter's index is also its row in the table, and several functions rely on that. The progress
 * window never closes itself; it passes on one request to cancel and waits for its owner.
 */
#include "gui/convert_dialog.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <limits>

#include "gui/catalog_text.h"
#include "gui/controls.h"
#include "gui/plain_label.h"
#include "texts/catalog.h"

namespace zoetra {

namespace {

QString fromText(std::string_view text)
{
    // A string_view need not end in a null byte, so its size goes along.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The extension without its dot, as QFileDialog's default suffix takes it.
QString suffixOf(const VideoFormatRow& row)
{
    return fromText(row.extension.substr(1));
}

// An index outside the table, such as the -1 of a filter that was not found, gives the first row.
// The table must therefore not be empty.
const VideoFormatRow& rowAt(int filterIndex)
{
    const bool inTable = filterIndex >= 0 && static_cast<std::size_t>(filterIndex) < VIDEO_FORMATS.size();
    return VIDEO_FORMATS[inTable ? static_cast<std::size_t>(filterIndex) : 0];
}

// A button of the catalogue's text, cut to a width, that rejects the window.
QPushButton* addRejectButton(QDialogButtonBox& buttons, const Catalog* catalog, int id)
{
    return buttons.addButton(elidedToChars(catalogText(catalog, id), buttons.fontMetrics(), DIALOG_CONTROL_CHARS),
                             QDialogButtonBox::RejectRole);
}

// Wide enough for the bar and a line of text to read well.
int dialogWidth(const QWidget& window)
{
    return window.fontMetrics().averageCharWidth() * DIALOG_CONTROL_CHARS;
}

int progressValue(std::size_t frames)
{
    // The bar counts in int, so larger frame counts are held at its maximum instead of turning
    // negative.
    return static_cast<int>(std::min<std::size_t>(frames, std::numeric_limits<int>::max()));
}

} // namespace

// Only the last extension is dropped: "films/boat.old.cdxl" keeps the stem "boat.old" and gets the
// format's extension after it, in "films" unless another folder is given.
std::string proposedVideoPath(const std::string& inputPath, const std::optional<std::string>& folder,
                              VideoFormat format)
{
    const std::filesystem::path input(inputPath);
    const std::filesystem::path name = input.stem().string() + std::string(formatRow(format).extension);
    return ((folder ? std::filesystem::path(*folder) : input.parent_path()) / name).string();
}

void setUpVideoRequester(QFileDialog& dialog, const Catalog* catalog, const std::string& proposedPath)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowTitle(catalogText(catalog, MSG_CONVERT_TITLE));
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    QStringList filters;
    for (const VideoFormatRow& row : VIDEO_FORMATS)
        filters << fromText(row.description) + QStringLiteral(" (*") + fromText(row.extension) + ')';
    dialog.setNameFilters(filters);
    // Lets the name filters match whatever the case of a file's extension.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    const VideoFormatRow* proposed = formatForPath(proposedPath);
    const VideoFormatRow& row = proposed ? *proposed : VIDEO_FORMATS[0];
    // Both branches above refer to an element of the table itself, so the pointer difference is
    // the row's index and with it the filter's.
    dialog.selectNameFilter(filters.at(static_cast<qsizetype>(&row - VIDEO_FORMATS.data())));
    // The dialog adds it before it asks about replacing, so that the question
    // is about the name that will be written.
    dialog.setDefaultSuffix(suffixOf(row));
    // The suffix does not follow the filter by itself; without this a bare name would keep the
    // extension of the format first proposed.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
        dialog.setDefaultSuffix(suffixOf(rowAt(static_cast<int>(dialog.nameFilters().indexOf(filter)))));
    });
    const std::filesystem::path path(proposedPath);
    // Paths are bytes outside Qt, so they are decoded here and encoded again in
    // dialogVideoRequester. A bare file name has no parent folder and starts in the current one.
    const QString folder = QFile::decodeName(QByteArray::fromStdString(path.parent_path().string()));
    dialog.setDirectory(folder.isEmpty() ? QStringLiteral(".") : folder);
    dialog.selectFile(QFile::decodeName(QByteArray::fromStdString(path.filename().string())));
}

VideoTarget videoTargetFor(const std::string& chosenPath, int filterIndex)
{
    if (const VideoFormatRow* row = formatForPath(chosenPath))
        return { chosenPath, row->format, true };
    const VideoFormatRow& row = rowAt(filterIndex);
    // The extension is added after the dialog has closed, so any question it asked was about a
    // different name; false tells the caller that this one is still unasked.
    return { chosenPath + std::string(row.extension), row.format, false };
}

VideoRequester dialogVideoRequester(QWidget* parent, const Catalog* catalog)
{
    // The requester keeps both pointers, so parent and catalog must outlive it.
    return [parent, catalog](const std::string& proposedPath) -> std::optional<VideoTarget> {
        QFileDialog dialog(parent);
        setUpVideoRequester(dialog, catalog, proposedPath);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        const int filter = static_cast<int>(dialog.nameFilters().indexOf(dialog.selectedNameFilter()));
        return videoTargetFor(QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString(), filter);
    };
}

ConvertDialog::ConvertDialog(const Catalog* catalog, std::string_view fileName, QWidget* parent)
    : QDialog(parent), catalog_(catalog)
{
    setWindowTitle(catalogText(catalog, MSG_CONVERT_TITLE));
    setWindowModality(Qt::NonModal);
    auto* fileText = new TextLine(formatMessage(catalog, MSG_CONVERTING, { fileName }), this, DIALOG_CONTROL_CHARS);
    progressBar_ = new QProgressBar(this);
    progressBar_->setRange(0, 0);
    framesText_ = new TextLine(QString(), this, DIALOG_CONTROL_CHARS);
    auto* buttons = new QDialogButtonBox(this);
    cancelButton_ = addRejectButton(*buttons, catalog, MSG_CANCEL);
    connect(buttons, &QDialogButtonBox::rejected, this, &ConvertDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fileText);
    layout->addWidget(progressBar_);
    layout->addWidget(framesText_);
    layout->addWidget(buttons);
    setMinimumWidth(dialogWidth(*this));
    // Starts the bar in its busy state, and needs the bar and the frames line created above.
    showProgress(0, 0);
}

void ConvertDialog::showProgress(std::size_t framesDone, std::size_t frameCount)
{
    // A range of 0 to 0 makes the bar show activity without an amount. The range goes before the
    // value, because the bar ignores a value beyond its present maximum.
    progressBar_->setRange(0, progressValue(frameCount));
    progressBar_->setValue(progressValue(framesDone));
    // Until the file is open its frames are not known: the bar only moves.
    framesText_->setText(frameCount == 0 ? QString()
                                         : formatMessage(catalog_, MSG_CONVERT_FRAMES, { framesDone, frameCount }));
}

// Returns the report without showing it, which is left to the caller.
QDialog* makeConvertReport(const Catalog* catalog, int id, const QString& why, QWidget* parent)
{
    auto* report = new QDialog(parent);
    report->setAttribute(Qt::WA_DeleteOnClose);
    report->setWindowTitle(catalogText(catalog, MSG_CONVERT_TITLE));
    // The format argument is only a view, so these bytes must stay alive until formatMessage
    // returns. Trimming removes the line break at the end of the converter's output.
    const std::string lines = why.trimmed().toStdString();
    QLabel* text = makePlainLabel(formatMessage(catalog, id, { std::string_view(lines) }), report);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* buttons = new QDialogButtonBox(report);
    addRejectButton(*buttons, catalog, MSG_CLOSE);
    QObject::connect(buttons, &QDialogButtonBox::rejected, report, &QDialog::close);
    auto* layout = new QVBoxLayout(report);
    layout->addWidget(text);
    layout->addWidget(buttons);
    report->setMinimumWidth(dialogWidth(*report));
    return report;
}

// The disabled button doubles as the mark that a request was already sent, so further tries do
// nothing. QDialog::reject is not called, since it would hide the window.
void ConvertDialog::reject()
{
    if (!cancelButton_->isEnabled())
        return;
    cancelButton_->setEnabled(false);
    emit cancelRequested();
}

void ConvertDialog::closeEvent(QCloseEvent* event)
{
    // Without this the window would close at once, while the conversion was still running.
    event->ignore();
    reject();
}

} // namespace zoetra
