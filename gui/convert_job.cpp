/*
 * Runs one conversion on a worker thread and brings its outcome back through the event loop. The
 * worker stores its counts in atomics that a GUI timer polls, so a fast conversion cannot flood
 * the event queue. At its end run fills end_ and messages_ and queues finish, which joins the
 * thread before reading them; that join is what makes these plain fields visible without a lock.
 */
#include "gui/convert_job.h"

#include <algorithm>
#include <exception>
#include <sstream>
#include <system_error>
#include <utility>

namespace zoetra {

// Raising the count to 2 before subtracting keeps 0 from wrapping round: 0 and 1 give 1, 8 gives
// 7.
unsigned convertThreadsFor(unsigned cores)
{
    return std::max(cores, 2u) - 1;
}

ConvertJob::ConvertJob(std::string inputPath, std::string outputPath, const ConvertOptions& options,
                       Converter converter, QObject* parent)
    : QObject(parent), inputPath_(std::move(inputPath)), outputPath_(std::move(outputPath)), options_(options),
      converter_(std::move(converter))
{
    progressTimer_.setInterval(CONVERT_PROGRESS_MS);
    connect(&progressTimer_, &QTimer::timeout, this, &ConvertJob::report);
}

ConvertJob::~ConvertJob()
{
    cancel_.store(true);
    if (thread_.joinable())
        thread_.join();
}

void ConvertJob::start()
{
    progressTimer_.start();
    try {
        thread_ = std::thread(&ConvertJob::run, this);
    } catch (const std::system_error& error) {
        end_ = ConvertEnd::CANNOT_WRITE;
        messages_ = "zoetra: " + outputPath_ + ": cannot start a thread: " + error.what() + "\n";
        // Queued, so that finished is not emitted while the caller is still inside start.
        QMetaObject::invokeMethod(this, &ConvertJob::finish, Qt::QueuedConnection);
    }
}

void ConvertJob::cancel()
{
    cancel_.store(true);
}

void ConvertJob::run()
{
    std::ostringstream err;
    // What a converter that throws ends with, as the assignment below is then skipped.
    ConvertEnd end = ConvertEnd::CANNOT_WRITE;
    try {
        end = converter_(
            inputPath_, outputPath_, options_, &cancel_,
            [this](const ConvertProgress& progress) {
                frameCount_.store(progress.frameCount, std::memory_order_relaxed);
                framesDone_.store(progress.framesDone, std::memory_order_relaxed);
            },
            err);
    } catch (const std::exception& error) {
        // Out of memory, most likely: said like the converter's own failures.
        err << "zoetra: " << inputPath_ << ": " << error.what() << "\n";
    }
    end_ = end;
    messages_ = err.str();
    QMetaObject::invokeMethod(this, &ConvertJob::finish, Qt::QueuedConnection);
}

void ConvertJob::finish()
{
    if (thread_.joinable())
        thread_.join();
    progressTimer_.stop();
    report();
    emit finished(end_, QString::fromStdString(messages_));
}

void ConvertJob::report()
{
    const std::size_t count = frameCount_.load(std::memory_order_relaxed);
    // The counts are loaded one after the other, so done may be newer than count and has to be
    // capped.
    const std::size_t done = std::min(framesDone_.load(std::memory_order_relaxed), count);
    if (done == reportedDone_ && count == reportedCount_)
        return;
    reportedDone_ = done;
    reportedCount_ = count;
    emit progressed(done, count);
}

} // namespace zoetra
