// The windows of Convert...: the save requester that asks where the video
// goes and in which format (one filter for each row of VIDEO_FORMATS), the
// progress window with Cancel while the conversion runs, and the report of
// a conversion that failed. GUI thread only; each window belongs to its
// parent.
#pragma once

#include <QDialog>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cli/video_formats.h"

class QFileDialog;
class QProgressBar;
class QPushButton;

namespace zoetra {

class Catalog;
class TextLine;

// Where a conversion writes, in which format, and whether the requester
// asked the user before replacing a file of that name.
struct VideoTarget {
    std::string path;
    VideoFormat format = VideoFormat::MKV;
    bool replaceAsked = false;
};

// Asks where the video goes, proposing proposedPath, whose extension names
// the format proposed. None when cancelled.
using VideoRequester = std::function<std::optional<VideoTarget>(const std::string& proposedPath)>;

// The path Convert... proposes for inputPath: its name without its extension
// and with the format's, in folder when there is one, else beside the input.
[[nodiscard]] std::string proposedVideoPath(const std::string& inputPath, const std::optional<std::string>& folder,
                                            VideoFormat format);

// Sets a requester up as Convert... shows it: Qt's own save dialog, a filter
// for each format in the table's order, the one of proposedPath's extension
// chosen, starting in its folder with its name; a name typed without an
// extension takes the chosen filter's, and the dialog asks before it
// replaces a file.
void setUpVideoRequester(QFileDialog& dialog, const Catalog* catalog, const std::string& proposedPath);

// What the name chosen with the filter of this index (in the table's order)
// gives: a name that ends in a format's extension is written in that format,
// as the requester asked about it; any other takes the filter's extension
// and format, a name the requester did not ask about.
[[nodiscard]] VideoTarget videoTargetFor(const std::string& chosenPath, int filterIndex);

// The requester Convert... uses in the program: a modal QFileDialog over
// parent.
[[nodiscard]] VideoRequester dialogVideoRequester(QWidget* parent, const Catalog* catalog);

// The progress window: which file is converted, frames done of all, and
// Cancel. Cancel, Esc and the close gadget only ask for the conversion to
// stop (once): the window stays until its owner, told that the conversion
// ended, hides it. It leaves the main window free.
class ConvertDialog final : public QDialog {
    Q_OBJECT
public:
    // fileName: the name of the file converted, as its bytes.
    ConvertDialog(const Catalog* catalog, std::string_view fileName, QWidget* parent);

    void showProgress(std::size_t framesDone, std::size_t frameCount);

    [[nodiscard]] QPushButton* cancelButton() const { return cancelButton_; }
    [[nodiscard]] QProgressBar* progressBar() const { return progressBar_; }
    [[nodiscard]] TextLine* framesText() const { return framesText_; }

    void reject() override;

signals:
    void cancelRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    const Catalog* catalog_;
    QProgressBar* progressBar_;
    TextLine* framesText_;
    QPushButton* cancelButton_;
};

// The report of a conversion that failed or left out damaged parts: the
// catalogue's format text id filled in with why (the converter's lines), and
// Close. It leaves the main window free and deletes itself when closed.
[[nodiscard]] QDialog* makeConvertReport(const Catalog* catalog, int id, const QString& why, QWidget* parent);

} // namespace zoetra
