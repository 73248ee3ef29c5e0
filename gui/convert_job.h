// Converting one file into a video on a thread of its own, for the window:
// a ConvertJob runs a converter (convertFile) on its converting thread,
// which opens the file itself and never touches the player's animation, and
// hands how far it is and how it ended to the GUI thread. GUI thread only,
// but for the converter, which the converting thread calls. The job owns its
// thread: destroying it asks the conversion to stop and waits for the thread.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <thread>

#include "gui/converter.h"

namespace zoetra {

// How often, at the most, the GUI thread hears how far a conversion is.
constexpr int CONVERT_PROGRESS_MS = 100;

// The encoder threads a conversion in the window may use of the process's
// cores: all but the one the player keeps, and at least one.
[[nodiscard]] unsigned convertThreadsFor(unsigned cores);

class ConvertJob final : public QObject {
    Q_OBJECT
public:
    // A conversion of inputPath into outputPath, to be started.
    ConvertJob(std::string inputPath, std::string outputPath, const ConvertOptions& options, Converter converter,
               QObject* parent = nullptr);
    // Asks the conversion to stop and waits for the converting thread.
    ~ConvertJob() override;

    ConvertJob(const ConvertJob&) = delete;
    ConvertJob& operator=(const ConvertJob&) = delete;

    // Starts the converting thread; finished follows, queued, in any case
    // (with CANNOT_WRITE and why when no thread can start). Once only.
    void start();
    // Asks the conversion to stop; it ends with CANCELLED unless it ended
    // first. Does not wait.
    void cancel();

    [[nodiscard]] const std::string& outputPath() const { return outputPath_; }

signals:
    // Frames done of all the frames, at most every CONVERT_PROGRESS_MS.
    void progressed(std::size_t framesDone, std::size_t frameCount);
    // Once, after the converting thread ended: how, and what the converter
    // said (its English lines, "zoetra: PATH: ...").
    void finished(ConvertEnd end, const QString& messages);

private:
    void run();
    // GUI thread, queued by the converting thread as its last act.
    void finish();
    void report();

    const std::string inputPath_;
    const std::string outputPath_;
    const ConvertOptions options_;
    const Converter converter_;
    std::thread thread_;
    QTimer progressTimer_;

    // Shared with the converting thread, which writes the counts.
    std::atomic<bool> cancel_ { false };
    std::atomic<std::size_t> framesDone_ { 0 };
    std::atomic<std::size_t> frameCount_ { 0 };

    // Written by the converting thread before it ends (or by start when it
    // could not start one), read by the GUI thread after the join.
    ConvertEnd end_ = ConvertEnd::CANCELLED;
    std::string messages_;

    // GUI thread: the counts reported last.
    std::size_t reportedDone_ = 0;
    std::size_t reportedCount_ = 0;
};

} // namespace zoetra
