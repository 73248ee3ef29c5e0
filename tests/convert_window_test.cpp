/*
 * Tests turning an animation file into a video from the GUI, from the save requester that names
 * the target to the progress window and the failure report. The first tests call the path and
 * dialog helpers directly; the later ones drive a real MainWindow, whose shell takes its requester
 * and its converter as replaceable functions. A conversion runs beside the event loop, so tests
 * pump events until a condition holds and share only atomics with a running converter, or read
 * plain results after it has ended. Folder listings at the end show that no unexpected file is
 * left behind.
 */
#include "gui/convert_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "gui/controls.h"
#include "gui/converter.h"
#include "gui/main_window.h"
#include "gui/video_area.h"
#include "player/commands.h"
#include "tests/gui_test_support.h"
#include "tests/support/cdxl_writer.h"
#include "tests/support/temp_dir.h"
#include "texts/catalog.h"

namespace zoetra {
namespace {

using testing::runEventsUntil;

// Windows and dialogs are handed the raw pointer from this, so the caller keeps the result alive
// for as long as they exist.
std::unique_ptr<Catalog> germanCatalog()
{
    return Catalog::load(std::filesystem::path(ZOETRA_SOURCE_CATALOGS) / "de" / "zoetra.catalog");
}

std::set<std::string> namesIn(const std::filesystem::path& folder)
{
    // directory_iterator gives entries in no fixed order; a set makes the listing comparable with
    // an expected one. Subfolders would be listed by name too, but not entered.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Gets the index by pointer subtraction, which is valid only because formatRow returns a reference
// to an element of VIDEO_FORMATS itself and not to a copy.
int filterIndexOf(VideoFormat format)
{
    return static_cast<int>(&formatRow(format) - VIDEO_FORMATS.data());
}

struct TargetCase {
    const char* name;
    std::string chosen;
    // Index into VIDEO_FORMATS, or -1 when no filter is chosen.
    int filterIndex;
    VideoTarget expected;
};

// In these cases replaceAsked is true exactly where the path comes back as it was chosen. With the
// MP4 filter, "/v/clip.v2" has no known extension, so it becomes "/v/clip.v2.mp4"; a question
// asked about the first name says nothing about the second, hence false.
TEST(VideoRequester, AKnownExtensionNamesTheFormatAndAnyOtherTakesTheFilters)
{
    const TargetCase cases[] = {
        { "the filter's own extension", "/v/clip.webm", filterIndexOf(VideoFormat::WEBM),
          { "/v/clip.webm", VideoFormat::WEBM, true } },
        { "another format's extension wins over the filter", "/v/clip.mkv", filterIndexOf(VideoFormat::GIF),
          { "/v/clip.mkv", VideoFormat::MKV, true } },
        { "an extension in capitals", "/v/CLIP.GIF", filterIndexOf(VideoFormat::MKV),
          { "/v/CLIP.GIF", VideoFormat::GIF, true } },
        { "an unknown extension is kept and the filter's added", "/v/clip.v2", filterIndexOf(VideoFormat::MP4),
          { "/v/clip.v2.mp4", VideoFormat::MP4, false } },
        { "no filter chosen", "/v/clip", -1, { "/v/clip.mkv", VideoFormat::MKV, false } },
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.name);
        const VideoTarget target = videoTargetFor(c.chosen, c.filterIndex);
        EXPECT_EQ(target.path, c.expected.path);
        EXPECT_EQ(target.format, c.expected.format);
        EXPECT_EQ(target.replaceAsked, c.expected.replaceAsked);
    }
}

// The proposal joins the folder used last, or the input's own folder if there is none, with the
// input's name less its last extension, and then the format's extension: "/a/x.y.xl" as WEBM gives
// "/a/x.y.webm".
TEST(VideoRequester, ProposesTheFilesNameWithTheFormatsExtension)
{
    const struct {
        const char* name;
        std::string input;
        std::optional<std::string> folder;
        VideoFormat format;
        std::string proposed;
    } cases[] = {
        { "beside the file", "/a/b/anim.cdxl", std::nullopt, VideoFormat::MKV, "/a/b/anim.mkv" },
        { "in the folder used last", "/a/b/anim.cdxl", "/c", VideoFormat::GIF, "/c/anim.gif" },
        { "a name without an extension", "/a/anim", std::nullopt, VideoFormat::MP4, "/a/anim.mp4" },
        { "only the last extension goes", "/a/x.y.xl", std::nullopt, VideoFormat::WEBM, "/a/x.y.webm" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(proposedVideoPath(c.input, c.folder, c.format), c.proposed);
    }
}

TEST(VideoRequester, OffersEachFormatAndStartsAtTheProposedName)
{
    testing::TempDir dir;
    const std::unique_ptr<Catalog> german = germanCatalog();
    QWidget parent;
    QFileDialog dialog(&parent);
    setUpVideoRequester(dialog, german.get(), dir.file("anim.gif"));
    QStringList filters;
    // Built in the order of VIDEO_FORMATS, so that filterIndexOf can index this list as well.
    for (const VideoFormatRow& row : VIDEO_FORMATS)
        filters << QString::fromStdString(std::string(row.description) + " (*" + std::string(row.extension) + ")");
    EXPECT_EQ(dialog.nameFilters(), filters);
    EXPECT_EQ(dialog.selectedNameFilter(), filters.at(filterIndexOf(VideoFormat::GIF)));
    EXPECT_EQ(dialog.defaultSuffix(), QStringLiteral("gif"));
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
    // Qt must go on asking about existing files itself, since the requester's replaceAsked result
    // rests on that question.
    EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("In ein Video umwandeln"));
    EXPECT_EQ(std::filesystem::path(dialog.directory().absolutePath().toStdString()), dir.path());
    // Fatal on a mismatch, because constFirst below needs a list that is not empty.
    ASSERT_EQ(dialog.selectedFiles().size(), 1);
    EXPECT_EQ(dialog.selectedFiles().constFirst().toStdString(), dir.file("anim.gif"));

    // A filter the user picks gives its extension to a name typed without one.
    emit dialog.filterSelected(filters.at(filterIndexOf(VideoFormat::WEBM)));
    // The signal was emitted by hand, as the dialog is never shown here; the new suffix proves
    // that setUpVideoRequester listens to it.
    EXPECT_EQ(dialog.defaultSuffix(), QStringLiteral("webm"));
}

// Runs the requester, typing name into its name field and accepting it, and
// answers Qt's question about replacing a file with replace. Both windows
// are polled for, since each is modal and runs its own loop.
std::optional<VideoTarget> answerVideoRequester(const VideoRequester& requester, const std::string& proposed,
                                                const QString& name, QMessageBox::StandardButton replace,
                                                int& questions)
{
    // Started before the requester is called, because that call blocks until the dialog closes.
    // The modal loops inside it deliver the ticks, and the timer ends with this function, so the
    // references the lambda captures stay valid.
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // The question lies over the file dialog and is then the active modal window, so it is
        // looked for first. Counting it here lets the caller tell a silent accept from one that
        // asked.
        if (auto* question = qobject_cast<QMessageBox*>(modal)) {
            ++questions;
            question->button(replace)->click();
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        // Also covers ticks with no modal window at all, since qobject_cast of null gives null.
        if (!dialog)
            return;
        // A refused question leaves the requester open.
        if (questions > 0 || waited.hasExpired(5000)) {
            // Leaves the requester without a target, which ends the blocking call. The time limit
            // does the same if the typed name is never taken up, so the test fails instead of
            // hanging.
            dialog->reject();
            return;
        }
        // This object name belongs to the name field of Qt's own file dialog; a native dialog has
        // no such child.
        if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            field->setText(name);
        const QStringList files = dialog->selectedFiles();
        // Accepts only once the dialog reports the typed name, so the proposed one is not taken by
        // mistake. A prefix is compared because the dialog may add the suffix: "old" is reported
        // as "old.mkv". The accept is queued so that this slot returns first; called directly, the
        // question's loop would run inside this tick.
        if (!files.isEmpty() && QFileInfo(files.constFirst()).fileName().startsWith(name))
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    poll.start(10);
    return requester(proposed);
}

// The question has to concern the name with its extension. Typing "old" with "anim.mkv" proposed
// gives "old.mkv", which exists, so one question comes up; "clip" with "anim.gif" proposed gives
// "clip.gif", which does not, so none does.
TEST(VideoRequester, AsksBeforeReplacingTheNameThatWillBeWritten)
{
    testing::TempDir dir;
    ASSERT_TRUE(testing::writeBytes(dir.file("old.mkv"), { 1 }));
    const struct {
        const char* name;
        QString typed;
        std::string proposed;
        QMessageBox::StandardButton replace;
        std::optional<std::string> path;
        VideoFormat format;
        int questions;
    } cases[] = {
        { "a new name takes the chosen filter's extension", "clip", "anim.gif", QMessageBox::No, "clip.gif",
          VideoFormat::GIF, 0 },
        { "a typed extension names the format", "clip.webm", "anim.gif", QMessageBox::No, "clip.webm",
          VideoFormat::WEBM, 0 },
        { "replacing, agreed", "old", "anim.mkv", QMessageBox::Yes, "old.mkv", VideoFormat::MKV, 1 },
        { "replacing, refused", "old", "anim.mkv", QMessageBox::No, std::nullopt, VideoFormat::MKV, 1 },
    };
    QWidget parent;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int questions = 0;
        const std::optional<VideoTarget> target = answerVideoRequester(
            dialogVideoRequester(&parent, nullptr), dir.file(c.proposed), c.typed, c.replace, questions);
        EXPECT_EQ(questions, c.questions);
        // Fatal on a mismatch, so that past the check below both target and c.path hold a value
        // and can be dereferenced.
        ASSERT_EQ(target.has_value(), c.path.has_value());
        if (!target)
            continue;
        EXPECT_EQ(target->path, dir.file(*c.path));
        EXPECT_EQ(target->format, c.format);
        // True even where no question came up: the dialog has checked the very path that is
        // returned and found nothing to replace.
        EXPECT_TRUE(target->replaceAsked);
    }
    // The requester only picks a name. Even an agreed replacement leaves the old file in place and
    // creates nothing.
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string> { "old.mkv" });
}

// The menu bar's item that carries out the action of this id, and its place
// in its menu.
std::pair<QAction*, qsizetype> itemOf(QMenuBar& menuBar, std::uint32_t id)
{
    for (QAction* title : menuBar.actions()) {
        const QList<QAction*> items = title->menu()->actions();
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (!items[i]->isSeparator() && items[i]->data().toUInt() == id)
                return { items[i], i };
        }
    }
    return { nullptr, -1 };
}

TEST(ConvertItem, StandsAfterSaveFrameInEitherLanguage)
{
    const std::unique_ptr<Catalog> german = germanCatalog();
    ASSERT_TRUE(german);
    const struct {
        const char* name;
        const Catalog* catalog;
        QString text;
    } cases[] = { { "built-in", nullptr, "Convert..." }, { "German", german.get(), "Umwandeln..." } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream errors;
        MainWindow window(c.catalog, errors);
        const auto [convert, at] = itemOf(*window.menuBar(), MENU_CONVERT);
        const auto [saveFrame, saveAt] = itemOf(*window.menuBar(), MENU_SAVE_FRAME);
        ASSERT_TRUE(convert && saveFrame);
        // Places can be compared only within one menu, so the shared parent is checked along with
        // them.
        EXPECT_EQ(convert->parent(), saveFrame->parent());
        EXPECT_EQ(at, saveAt + 1);
        EXPECT_EQ(convert->text(), c.text);
        EXPECT_TRUE(convert->shortcuts().isEmpty());
        EXPECT_TRUE(convert->isEnabled());
    }
}

// The converter module that the build made, looked for as the window
// program beside it looks for it.
Converter builtConverter()
{
    // The folder of the built module stands in for the program's folder, from which the candidate
    // paths are derived.
    return moduleConverter(convertModuleCandidates(std::filesystem::path(ZOETRA_CONVERTER_MODULE).parent_path()));
}

TEST(ConvertWindows, TheProgressWindowCountsFramesOnceTheyAreKnown)
{
    QWidget parent;
    ConvertDialog progress(nullptr, "anim.cdxl", &parent);
    EXPECT_TRUE(progress.framesText()->text().isEmpty());
    // With minimum and maximum both 0, QProgressBar shows a busy bar without a percentage. A total
    // given later turns it into a counting one.
    EXPECT_EQ(progress.progressBar()->maximum(), 0) << "a bar that only moves";
    progress.showProgress(0, 12);
    EXPECT_EQ(progress.framesText()->text(), QStringLiteral("0 of 12 frames"));
    EXPECT_EQ(progress.progressBar()->maximum(), 12);
}

// Catalogue texts as long as a catalogue allows, a long word each (the
// formats keeping their conversions), and a long file name: the progress
// window and the report of a failure keep within the screen and show the
// texts as written.
TEST(ConvertWindows, KeepWithinTheScreenWithTextsAtTheCataloguesLimit)
{
    // Makes one catalogue line whose text is start padded with x to exactly the limit. The padding
    // has no spaces, so a label cannot wrap it between words, which is the hardest case for the
    // layout.
    auto atTheLimit = [](int id, std::string_view start) {
        std::string text(start);
        text.resize(CATALOG_MAX_TEXT_BYTES, 'x');
        return std::to_string(id) + " = " + text + "\n";
    };
    const std::unique_ptr<Catalog> catalog
        = Catalog::parse(atTheLimit(MSG_CONVERT_TITLE, "<b>") + atTheLimit(MSG_CONVERTING, "%s ")
                         + atTheLimit(MSG_CONVERT_FRAMES, "%ld %ld ") + atTheLimit(MSG_CANCEL, "")
                         + atTheLimit(MSG_CANNOT_CONVERT, "%s ") + atTheLimit(MSG_CLOSE, ""));
    // Makes sure that the long texts are really in use; if parsing had dropped one, the size
    // checks below would prove nothing.
    for (int id : { MSG_CONVERT_TITLE, MSG_CONVERTING, MSG_CONVERT_FRAMES, MSG_CANCEL, MSG_CANNOT_CONVERT })
        ASSERT_EQ(getString(catalog.get(), id).size(), CATALOG_MAX_TEXT_BYTES) << id;
    std::ostringstream errors;
    MainWindow window(catalog.get(), errors);
    window.shell()->setVideoRequester([](const std::string&) {
        return VideoTarget { "/nonexistent/" + std::string(300, 'v') + ".mkv", VideoFormat::MKV, true };
    });
    std::atomic<bool> stop { false };
    // Stands in for a conversion that stays at frame 1 of 2 until the test sets stop, then fails
    // with a very long message. It runs off the GUI thread, or its sleeping loop would block the
    // events pumped below. Watching cancel as well lets it end when the shell asks it to.
    window.shell()->setConverter([&stop](const std::string&, const std::string&, const ConvertOptions&,
                                         const std::atomic<bool>* cancel, const ConvertProgressFn& progress,
                                         std::ostream& err) {
        progress({ 1, 2, 0, 0 });
        while (!cancel->load() && !stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        err << "zoetra: " << std::string(3000, 'w') << "\n";
        return ConvertEnd::CANNOT_WRITE;
    });
    testing::TempDir dir;
    const std::string path = dir.file(std::string(200, 'n') + ".cdxl");
    ASSERT_TRUE(testing::writeBytes(path, testing::serializeFile({ testing::paletteChunk(8, 4, 1, { 0, 0xFFF }) })));
    window.show();
    window.shell()->openFiles({ path });
    window.shell()->dispatch(MM_ShellApp_MenuAction, MENU_CONVERT);
    const QPointer<ConvertDialog> progress = window.shell()->convertDialog();
    ASSERT_TRUE(progress);
    // The progress reported by the converter reaches the bar through the event loop, so it has to
    // be waited for before anything is measured.
    ASSERT_TRUE(runEventsUntil([&] { return progress->progressBar()->value() == 1; }));
    const QRect available = window.screen()->availableGeometry();
    auto keepsWithin = [&](QWidget& shown) {
        SCOPED_TRACE(shown.metaObject()->className());
        // Lets pending layout and resize events run, so that the sizes measured are the final
        // ones.
        QCoreApplication::processEvents();
        EXPECT_LE(shown.width(), available.width());
        EXPECT_LE(shown.height(), available.height());
        // The present width alone is not enough: a window whose minimum is wider than the screen
        // could be widened by any later layout pass.
        EXPECT_LE(shown.minimumSizeHint().width(), available.width());
        for (const QLabel* label : shown.findChildren<QLabel*>()) {
            if (!label->text().isEmpty()) {
                // Under Qt's default AutoText a label could take text with tags, such as "<b>",
                // for markup and hide them.
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().left(40).toStdString();
            }
        }
    };
    keepsWithin(*progress);
    // The three characters of "<b>" and the limit less 3 of x make up the full limit, so the title
    // is neither cut nor interpreted.
    EXPECT_EQ(progress->windowTitle(), QString::fromStdString("<b>" + std::string(CATALOG_MAX_TEXT_BYTES - 3, 'x')));
    // Ends the converter without a cancel request, so that its end counts as a failure and the
    // report opens.
    stop = true;
    ASSERT_TRUE(runEventsUntil([&] { return !window.shell()->converting(); }));
    QWidget* report = window.shell()->convertReport();
    ASSERT_TRUE(report);
    keepsWithin(*report);
    report->close();
}

// The built converter, held after its first frame until it is asked to
// stop, so that a test catches a conversion in the middle without a clock.
// It notes whether it saw the request and when it has returned.
class HeldConverter {
public:
    // The returned function holds this, so the object must outlive any conversion started with it.
    // It passes everything on to the built converter and wraps only the progress callback, which
    // runs on the converting thread; blocking there stops the conversion without blocking the
    // window.
    Converter converter()
    {
        return [this](const std::string& input, const std::string& output, const ConvertOptions& options,
                      const std::atomic<bool>* cancel, const ConvertProgressFn& progress, std::ostream& err) {
            const ConvertEnd end = built(
                input, output, options, cancel,
                [&](const ConvertProgress& done) {
                    progress(done);
                    // A report of 0 frames does not use up the hold, because the test for it comes
                    // first. exchange gives the old value, so just the first report with a frame
                    // goes on to wait and later ones return at once.
                    if (done.framesDone == 0 || held.exchange(true))
                        return;
                    // Bounded, so that a test that never cancels fails instead of hanging.
                    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                    while (!cancel->load() && std::chrono::steady_clock::now() < until)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    // Stays false if the wait ran out, which is how a missing cancel request shows
                    // up in the tests.
                    sawCancel = cancel->load();
                },
                err);
            // Set only after the built converter has come back, so true means that its work on the
            // files is over.
            returned = true;
            return end;
        };
    }

    // Call this only between conversions: clearing held while one runs would make its next frame
    // report wait again.
    void reset()
    {
        held = false;
        sawCancel = false;
        returned = false;
    }

    // Atomic because the converting thread writes these while the test's thread reads them.
    std::atomic<bool> held { false };
    std::atomic<bool> sawCancel { false };
    std::atomic<bool> returned { false };

private:
    const Converter built = builtConverter();
};

constexpr int FIXTURE_CHUNKS = 12;

// What the report of a failed conversion says, in plain text.
std::string reportText(const QWidget& report)
{
    const auto* label = report.findChild<QLabel*>();
    if (!label)
        return "(no text)";
    // A failure here marks the calling test as failed but lets it go on, so the text is still
    // returned for its own checks.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    return label->text().toStdString();
}

// A window playing a small silent file, whose save requester answers with
// target and notes what it proposed.
class ConvertWindowTest : public ::testing::Test {
protected:
    // Converter and requester are in place before a file is opened, so no test can reach the real
    // save dialog. A fatal failure in here makes GoogleTest skip the test's body.
    void SetUp() override
    {
        std::vector<testing::ChunkPlan> chunks;
        // Gives each chunk its own second colour, from 0x000 for the first to 0xBBB for the
        // twelfth. The remainder keeps the value at 0xEEE or below, within three hex digits,
        // should the number of chunks grow.
        for (int i = 0; i < FIXTURE_CHUNKS; ++i)
            chunks.push_back(testing::paletteChunk(32, 16, 1, { 0x000, static_cast<std::uint16_t>(0x111 * (i % 15)) }));
        inputBytes = testing::serializeFile(chunks);
        ASSERT_TRUE(testing::writeBytes(input, inputBytes));
        window = std::make_unique<MainWindow>(nullptr, errors);
        window->shell()->setConverter(builtConverter());
        // Reads target when the shell asks, not when this is set, so a test changes the answer by
        // assigning target before it triggers the item.
        window->shell()->setVideoRequester([this](const std::string& proposed) {
            proposals.push_back(proposed);
            return target;
        });
        window->show();
        window->shell()->openFiles({ input });
        ASSERT_TRUE(window->videoArea()->data().animation);
    }

    QAction* convertItem() { return itemOf(*window->menuBar(), MENU_CONVERT).first; }

    // Convert... as the menu gives it, once the shell has the answer.
    void convertTo(const std::string& path, VideoFormat format = VideoFormat::MKV)
    {
        target = VideoTarget { path, format, true };
        // Triggering a disabled action does nothing, so this starts a conversion only when none is
        // running.
        convertItem()->trigger();
    }

    bool ended()
    {
        return runEventsUntil([&] { return !window->shell()->converting(); });
    }

    testing::TempDir dir;
    // Initialised from dir, which therefore has to be declared before it.
    const std::string input = dir.file("anim.cdxl");
    std::vector<std::uint8_t> inputBytes;
    // Declared before window and so destroyed after it: a conversion still running when the window
    // goes can use this object until it has stopped. The same holds for errors, which the window
    // refers to.
    HeldConverter held;
    std::ostringstream errors;
    std::unique_ptr<MainWindow> window;
    // Empty stands for a requester that was closed without a choice.
    std::optional<VideoTarget> target;
    std::vector<std::string> proposals;
};

TEST_F(ConvertWindowTest, WritesTheVideoWhileTheProgressWindowShows)
{
    const std::string output = dir.file("anim.mkv");
    convertTo(output);
    EXPECT_EQ(proposals, std::vector<std::string> { output });
    // A QPointer turns null if the dialog is deleted, so the check after the end accepts both a
    // deleted and a hidden window.
    const QPointer<ConvertDialog> progress = window->shell()->convertDialog();
    ASSERT_TRUE(progress);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_FALSE(convertItem()->isEnabled());
    ASSERT_TRUE(ended());
    EXPECT_TRUE(!progress || !progress->isVisible());
    EXPECT_FALSE(window->shell()->convertReport());
    EXPECT_TRUE(convertItem()->isEnabled());
    // The exact listing also rules out temporary files left beside the finished video.
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string> { "anim.cdxl", "anim.mkv" }));
    std::ifstream video(output, std::ios::binary);
    char magic[4] = {};
    video.read(magic, sizeof magic);
    // These are the four bytes that open an EBML header, with which a Matroska file begins. The
    // explicit size is needed because magic has no terminating zero.
    EXPECT_EQ(std::string(magic, sizeof magic), "\x1A\x45\xDF\xA3") << "not a Matroska file";
    EXPECT_EQ(window->infoText()->text().toStdString(), "Saved " + output);
}

// The first proposal is "anim.mkv" beside the input. Answering with "clip.gif" in another folder
// makes the second one "anim.gif" there: folder and format come from the last answer, the name
// still from the input. The converter writes nothing, so only what the shell remembers is tested.
TEST_F(ConvertWindowTest, ProposesTheFolderAndFormatUsedLast)
{
    window->shell()->setConverter([](const std::string&, const std::string&, const ConvertOptions&,
                                     const std::atomic<bool>*, const ConvertProgressFn&,
                                     std::ostream&) { return ConvertEnd::DONE; });
    testing::TempDir other;
    convertTo(other.file("clip.gif"), VideoFormat::GIF);
    ASSERT_TRUE(ended());
    // An empty answer must start nothing, yet the proposal made before it is still recorded.
    target.reset();
    convertItem()->trigger();
    EXPECT_FALSE(window->shell()->converting());
    EXPECT_EQ(proposals, (std::vector<std::string> { dir.file("anim.mkv"), other.file("anim.gif") }));
}

TEST_F(ConvertWindowTest, ConvertsAtTheRatesTheWindowPlaysAt)
{
    window->videoArea()->setRateOverride({ 22050, 10 });
    std::optional<RateOverride> given;
    window->shell()->setConverter([&given](const std::string&, const std::string&, const ConvertOptions& options,
                                           const std::atomic<bool>*, const ConvertProgressFn&, std::ostream&) {
        // Written by the converter and read by the test only after ended(), so a plain optional is
        // enough.
        given = options.rateOverride;
        return ConvertEnd::DONE;
    });
    convertTo(dir.file("anim.mkv"));
    ASSERT_TRUE(ended());
    ASSERT_TRUE(given);
    EXPECT_EQ(given->sampleRate, 22050u);
    EXPECT_EQ(given->framesPerSecond, 10u);
}

TEST_F(ConvertWindowTest, CancelStopsItInTheMiddleWhileTheFilePlaysOn)
{
    window->shell()->setConverter(held.converter());
    const struct {
        const char* name;
        std::function<void(ConvertDialog&)> cancel;
    } ways[] = {
        { "the Cancel button", [](ConvertDialog& dialog) { dialog.cancelButton()->click(); } },
        { "Esc", [](ConvertDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); } },
        { "the close gadget", [](ConvertDialog& dialog) { dialog.close(); } },
    };
    VideoArea& area = *window->videoArea();
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // Each round needs a fresh hold; with held still set from the last one, the conversion
        // would run through without stopping.
        held.reset();
        convertTo(dir.file("anim.mkv"));
        const QPointer<ConvertDialog> progress = window->shell()->convertDialog();
        ASSERT_TRUE(progress);
        // Both conditions are needed: held is set on the converting thread, while the bar moves
        // only when the GUI thread handles the report.
        ASSERT_TRUE(runEventsUntil([&] { return held.held && progress->progressBar()->value() == 1; }));
        EXPECT_EQ(progress->progressBar()->maximum(), FIXTURE_CHUNKS);
        EXPECT_EQ(progress->framesText()->text().toStdString(), "1 of " + std::to_string(FIXTURE_CHUNKS) + " frames");

        // The window goes on playing and takes commands, but no second conversion.
        const std::optional<std::size_t> shown = area.shownChunk();
        // A different chunk on show proves that playback continues while the converter is blocked.
        EXPECT_TRUE(runEventsUntil([&] { return area.shownChunk() != shown; }));
        area.dispatch({ MM_VideoArea_Command, PLAYCMD_TOGGLEPAUSE });
        EXPECT_TRUE(runEventsUntil([&] { return area.data().playing == 0; }));
        area.dispatch({ MM_VideoArea_Command, PLAYCMD_TOGGLEPAUSE });
        EXPECT_TRUE(runEventsUntil([&] { return area.data().playing == 1; }));
        EXPECT_FALSE(convertItem()->isEnabled());
        // Sends the command past the disabled menu item, so the shell itself has to refuse it. The
        // count of proposals staying at 1 shows that the requester was not even asked.
        window->shell()->dispatch(MM_ShellApp_MenuAction, MENU_CONVERT);
        EXPECT_EQ(proposals.size(), 1u);

        way.cancel(*progress);
        // It waits for the conversion to end.
        EXPECT_TRUE(progress->isVisible());
        // The converter has been asked to stop but has not returned yet, so the window stays and
        // the request cannot be made twice.
        EXPECT_FALSE(progress->cancelButton()->isEnabled());
        ASSERT_TRUE(ended());
        EXPECT_TRUE(held.sawCancel);
        EXPECT_TRUE(!progress || !progress->isVisible());
        EXPECT_FALSE(window->shell()->convertReport());
        // A cancelled conversion leaves no partial video behind.
        EXPECT_EQ(namesIn(dir.path()), std::set<std::string> { "anim.cdxl" });
        EXPECT_TRUE(convertItem()->isEnabled());
        EXPECT_TRUE(area.data().animation);
        // Brings the count back to 0, so that the check for one proposal holds in the next round
        // too.
        proposals.clear();
    }
}

TEST_F(ConvertWindowTest, ClosingTheWindowStopsTheConversionAndWaitsForIt)
{
    window->shell()->setConverter(held.converter());
    convertTo(dir.file("anim.mkv"));
    ASSERT_TRUE(runEventsUntil([&] { return held.held.load(); }));
    // Destroys the window with the conversion held in the middle. No events are pumped afterwards,
    // so returned can be true below only if the destruction itself waited for the converter.
    window.reset();
    EXPECT_TRUE(held.returned);
    EXPECT_TRUE(held.sawCancel);
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string> { "anim.cdxl" });
}

// What a conversion that did not end cleanly shows: why, in a window of
// its own, and on the text line whether the video was written.
TEST_F(ConvertWindowTest, AnUncleanEndShowsWhyInAWindowOfItsOwn)
{
    const struct {
        const char* name;
        bool cutShort; // the file ends inside a chunk
        std::string output;
        std::string report;
        bool written;
    } cases[] = {
        { "a folder that does not exist", false, "missing/anim.mkv", "The video could not be written: zoetra: ",
          false },
        { "a file that ends inside a chunk", true, "anim.mkv",
          "The video was written, but parts of the file could not be read: zoetra: ", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = inputBytes;
        // Another chunk's header and a little of its palette.
        if (c.cutShort)
            bytes.insert(bytes.end(), inputBytes.begin(), inputBytes.begin() + 40);
        ASSERT_TRUE(testing::writeBytes(input, bytes));
        // Opened anew in each round because the bytes on disk have just changed, and with the
        // stray chunk they end too early.
        window->shell()->openFiles({ input });
        ASSERT_TRUE(window->videoArea()->data().animation);
        // Kept because a conversion that wrote nothing must leave the text line as it was, whereas
        // one that wrote a video replaces it with "Saved" and the path.
        const QString before = window->infoText()->text();
        const std::string output = dir.file(c.output);
        convertTo(output);
        ASSERT_TRUE(ended());
        QWidget* report = window->shell()->convertReport();
        ASSERT_TRUE(report);
        EXPECT_TRUE(report->isVisible());
        const std::string text = reportText(*report);
        EXPECT_TRUE(text.starts_with(c.report)) << text;
        // The report names the file at fault: the input if reading was cut short, the output if it
        // could not be written.
        EXPECT_NE(text.find(c.written ? input : output), std::string::npos) << text;
        EXPECT_EQ(window->infoText()->text().toStdString(), c.written ? "Saved " + output : before.toStdString());
        EXPECT_EQ(std::filesystem::exists(output), c.written);
        EXPECT_TRUE(convertItem()->isEnabled());
        // Closing may delete the report, so it is watched through a QPointer and the raw pointer
        // is not used after the click.
        const QPointer<QWidget> shown = report;
        auto* close = report->findChild<QPushButton*>();
        ASSERT_TRUE(close);
        EXPECT_EQ(close->text(), QStringLiteral("Close"));
        close->click();
        EXPECT_TRUE(!shown || !shown->isVisible());
        // Clears the way for the listing below. For the case that wrote nothing, remove just
        // returns false, as the path does not exist.
        std::filesystem::remove(output);
        EXPECT_EQ(namesIn(dir.path()), std::set<std::string> { "anim.cdxl" });
    }
}

TEST_F(ConvertWindowTest, AConverterThatDoesNotLoadIsAFailureToo)
{
    // The only candidate is a file that does not exist. Making and setting the converter still
    // succeeds; the failure comes out when a conversion runs, and takes the same path to the
    // report as any other.
    window->shell()->setConverter(moduleConverter({ dir.file("none.so") }));
    const std::string output = dir.file("anim.mkv");
    convertTo(output);
    ASSERT_TRUE(ended());
    QWidget* report = window->shell()->convertReport();
    ASSERT_TRUE(report);
    const std::string text = reportText(*report);
    EXPECT_TRUE(text.starts_with("The video could not be written: zoetra: " + output
                                 + ": the converter cannot be loaded: "))
        << text;
    // The report also has to name the module that was tried, so that a user can tell which file is
    // missing.
    EXPECT_NE(text.find("none.so"), std::string::npos) << text;
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string> { "anim.cdxl" });
    report->close();
}

} // namespace
} // namespace zoetra
