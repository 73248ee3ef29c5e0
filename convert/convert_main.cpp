// The zoetra-convert program: --convert for zoetra, which starts it in its
// own place once it has checked the words, so that no other command loads
// FFmpeg's libraries. It takes the same command line as zoetra and runs the
// others' commands too. The files are converted several at once on the
// cores the process may use, each on a thread of its own with its share of
// the encoders' threads; the main thread draws the progress on a terminal
// and turns SIGINT and SIGTERM into a cancel of every conversion.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/command_line.h"
#include "cli/convert_command.h"
#include "cli/file_report.h"
#include "cli/stop_signals.h"
#include "convert/convert.h"
#include "convert/many_files.h"
#include "convert/progress_line.h"
#include "platform/cores.h"
#include "platform/output_file.h"

namespace zoetra {

namespace {

// One file to convert. The paths are set before the threads start; the
// rest is guarded by Conversions::lock.
struct Job {
    std::string input, output;
    bool started = false;  // false for a job a signal came before
    bool finished = false; // converted, failed, or not started after a signal
    bool shownEnd = false; // its end has been shown
    ProgressClock::time_point startedAt, finishedAt;
    ConvertProgress progress;
    ConvertEnd end = ConvertEnd::DONE;
    std::string messages; // what convertFile said, shown when the job ends
};

// The words shown where a job's time left stood, once it has ended.
std::string_view endWord(ConvertEnd end)
{
    switch (end) {
    case ConvertEnd::DONE:
        return "done";
    case ConvertEnd::DAMAGED:
        return "done, damaged";
    case ConvertEnd::CANCELLED:
        return "stopped";
    case ConvertEnd::CANNOT_OPEN:
    case ConvertEnd::CANNOT_WRITE:
    case ConvertEnd::NOT_SUPPORTED:
        break;
    }
    return "failed";
}

std::size_t terminalColumns()
{
    winsize size {};
    return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

class Conversions {
public:
    Conversions(std::vector<Job> jobs, const ConvertOptions& options, std::ostream& err)
        : jobs_(std::move(jobs)), options_(options), err_(err), terminal_(::isatty(STDERR_FILENO) == 1)
    {
    }

    // Converts every job on up to workers threads, drawing and reporting on
    // this one; returns the worst exit code, 128 + the signal after one.
    int run(unsigned workers)
    {
        std::vector<std::thread> threads;
        for (unsigned i = 0; i < workers; ++i) {
            try {
                threads.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break; // the threads started share the jobs
            }
        }
        if (threads.empty())
            work();
        std::unique_lock lock(lock_);
        for (bool last = false; !last;) {
            last = finished_ == jobs_.size();
            if (!last)
                changed_.wait_for(lock, CONVERT_REDRAW_INTERVAL);
            // Written without the lock, so that a terminal that is slow to
            // take it holds up no conversion.
            const std::string text = takeWhatToShow();
            lock.unlock();
            err_ << text << std::flush;
            lock.lock();
        }
        lock.unlock();
        for (std::thread& thread : threads)
            thread.join();
        int code = EXIT_CLI_OK;
        bool cancelled = false;
        for (const Job& job : jobs_) {
            cancelled = cancelled || job.end == ConvertEnd::CANCELLED;
            code = worseExitCode(code, job.end == ConvertEnd::CANCELLED ? EXIT_CLI_OK : exitCodeFor(job.end));
        }
        return cancelled ? 128 + StopSignals::caught() : code;
    }

private:
    void work()
    {
        for (std::size_t i = next_.fetch_add(1); i < jobs_.size(); i = next_.fetch_add(1)) {
            Job& job = jobs_[i];
            std::ostringstream messages;
            ConvertEnd end = ConvertEnd::CANCELLED;
            if (!cancel_.load()) {
                {
                    const std::lock_guard lock(lock_);
                    job.started = true;
                    job.startedAt = ProgressClock::now();
                }
                end = convertFile(job.input, job.output, options_, &cancel_,
                                  [this, &job](const ConvertProgress& progress) { note(job, progress); }, messages);
                if (end == ConvertEnd::CANCELLED)
                    messages << about(job.output) << "stopped by a signal; nothing written\n";
            }
            const std::lock_guard lock(lock_);
            job.finishedAt = ProgressClock::now();
            job.end = end;
            job.messages = messages.str();
            job.finished = true;
            ++finished_;
            changed_.notify_one();
        }
    }

    // On a converting thread: the progress, and a stop for a signal.
    void note(Job& job, const ConvertProgress& progress)
    {
        if (StopSignals::caught() != 0)
            cancel_.store(true);
        const std::lock_guard lock(lock_);
        job.progress = progress;
    }

    // Under the lock: what to write of the jobs that ended since the last
    // look, each with its last line (on a terminal) and messages, then on a
    // terminal the lines of those converting, when a redraw is due or a job
    // ended; the lines are taken as drawn.
    std::string takeWhatToShow()
    {
        if (StopSignals::caught() != 0)
            cancel_.store(true);
        const ProgressClock::time_point now = ProgressClock::now();
        const bool ended = std::any_of(jobs_.begin(), jobs_.end(), [](const Job& job) {
            return job.finished && !job.shownEnd;
        });
        if (!ended && (!terminal_ || !isRedrawDue(lastDraw_, now)))
            return {};
        std::string text = terminal_ ? eraseLines(linesDrawn_) : std::string();
        const std::size_t columns = terminal_ ? terminalColumns() : 0;
        for (Job& job : jobs_) {
            if (!job.finished || job.shownEnd)
                continue;
            job.shownEnd = true;
            if (!job.started)
                continue;
            if (terminal_ && job.end != ConvertEnd::CANNOT_OPEN)
                text += progressLine(job.input, job.progress, elapsed(job, job.finishedAt), endWord(job.end), columns)
                    + "\n";
            text += job.messages;
        }
        linesDrawn_ = 0;
        if (terminal_) {
            for (const Job& job : jobs_) {
                if (job.started && !job.finished) {
                    text += progressLine(job.input, job.progress, elapsed(job, now), {}, columns) + "\n";
                    ++linesDrawn_;
                }
            }
            lastDraw_ = now;
        }
        return text;
    }

    static std::chrono::microseconds elapsed(const Job& job, ProgressClock::time_point now)
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(now - job.startedAt);
    }

    std::vector<Job> jobs_;
    const ConvertOptions options_;
    std::ostream& err_;
    const bool terminal_;
    std::atomic<std::size_t> next_ { 0 };
    std::atomic<bool> cancel_ { false };
    std::mutex lock_;
    std::condition_variable changed_;
    std::size_t finished_ = 0;
    std::size_t linesDrawn_ = 0;
    std::optional<ProgressClock::time_point> lastDraw_;
};

// The conversions of a checked --convert: one file into its video, or each
// into the folder, none over a file that is to be converted.
int convertRequest(const ConvertRequest& request, std::ostream& err)
{
    const StopSignals stopSignals;
    const std::string_view extension = formatRow(request.format).extension;
    const std::vector<std::string> names = request.intoFolder ? videoNamesFor(request.files, extension)
                                                              : std::vector<std::string> { std::string(request.out) };
    std::vector<FileIdentity> inputs;
    for (const std::string_view file : request.files)
        inputs.push_back(identityOf(std::string(file)));
    std::vector<Job> jobs;
    int refused = EXIT_CLI_OK;
    for (std::size_t i = 0; i < request.files.size(); ++i) {
        Job job;
        job.input = request.files[i];
        job.output = request.intoFolder ? (std::filesystem::path(request.out) / names[i]).string() : names[i];
        const FileIdentity output = identityOf(job.output);
        if (output != FileIdentity {} && std::find(inputs.begin(), inputs.end(), output) != inputs.end()) {
            err << about(job.output) << "is one of the files to convert; not written\n";
            refused = EXIT_CLI_NO_FILE;
            continue;
        }
        jobs.push_back(std::move(job));
    }
    ConvertOptions options;
    options.format = request.format;
    options.square = request.square;
    options.pixelShape = request.pixelShape;
    options.force = request.force;
    options.quality = request.quality;
    options.rateOverride = request.rateOverride;
    const unsigned cores = usableCores();
    const unsigned workers = static_cast<unsigned>(std::clamp<std::size_t>(jobs.size(), 1, cores));
    options.threads = std::max(1u, cores / workers);
    const int code = Conversions(std::move(jobs), options, err).run(workers);
    return worseExitCode(code, refused);
}

} // namespace

} // namespace zoetra

int main(int argc, char** argv)
{
    const std::vector<std::string_view> arguments(argv + std::min(argc, 1), argv + argc);
    return zoetra::runCommandLine(arguments, nullptr, std::cout, std::cerr, zoetra::convertRequest);
}
