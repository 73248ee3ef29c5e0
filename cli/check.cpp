#include "cli/check.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

#include "anim/chunk.h"
#include "anim/frame_reader.h"
#include "cli/command_line.h"
#include "cli/file_report.h"

namespace zoetra {

namespace {

// One line of --check's report, for example "  3 chunks in picture layout
// 0x20, which has no decoder".
void reportUndecoded(std::ostream& out, std::size_t count, const char* format, unsigned value)
{
    if (count == 0)
        return;
    char what[40];
    std::snprintf(what, sizeof what, format, value);
    out << "  " << count << (count == 1 ? " chunk in " : " chunks in ") << what << ", which has no decoder\n";
}

// What --check counts, over some of the chunks or all of them.
struct CheckTally {
    FailedReads failed;
    std::size_t undecoded = 0;
    std::array<std::size_t, 8> byLayout {};
    std::array<std::size_t, 16> byEncoding {};

    void note(std::size_t chunk, ReadResult result, const ReadDetails& details)
    {
        if (result != READ_OK) {
            failed.note(chunk, details.failure);
            return;
        }
        if (details.pictureDecoded)
            return;
        ++undecoded;
        const unsigned layout = layoutOf(details.info);
        if (planeArrangement(layout))
            ++byEncoding[encodingOf(details.info)];
        else
            ++byLayout[layout >> 5];
    }

    void add(const CheckTally& other)
    {
        failed.add(other.failed);
        undecoded += other.undecoded;
        for (std::size_t i = 0; i < byLayout.size(); ++i)
            byLayout[i] += other.byLayout[i];
        for (std::size_t i = 0; i < byEncoding.size(); ++i)
            byEncoding[i] += other.byEncoding[i];
    }
};

// --check's threads each have a reader and a frame buffer of their own, and
// decode one chunk at a time: as many threads as that memory allows within
// CLI_CHECK_MEMORY_BYTES, at least one. A run has CLI_CHECK_RUN_MAX chunks
// at most.
constexpr std::uint64_t CLI_CHECK_MEMORY_BYTES = std::uint64_t { 256 } << 20;
constexpr std::uint64_t CLI_CHECK_RUN_MAX = 256;

unsigned checkThreadsFor(const Animation& animation, unsigned threads)
{
    const std::uint64_t pixels = std::uint64_t(animation.width) * std::uint64_t(animation.height);
    // Frame buffer, pens, sound and its stereo scratch, and the picture
    // block, which takes a byte even when nothing is decoded.
    const std::uint64_t perThread = pixels * sizeof(std::uint32_t) + pixels
        + std::uint64_t(animation.maxSoundSize) * 2 + animation.maxDecodedBytes + 1;
    return static_cast<unsigned>(std::clamp<std::uint64_t>(CLI_CHECK_MEMORY_BYTES / perThread, 1,
                                                           std::max(threads, 1u)));
}

// Reads every indexed chunk once, each on its own (a failure does not hide
// the chunks after it), on up to threads threads taking runs of about
// runBytes; the tally is the same whatever their number.
CheckTally checkEveryChunk(OpenedFile& opened, unsigned threads, std::uint64_t runBytes)
{
    Animation& animation = *opened.animation;
    struct Worker {
        ChunkReader* reader;
        FrameBuffer* buffer;
        std::unique_ptr<ChunkReader> owned;
        CheckTally tally;
    };
    const std::size_t chunks = animation.chunks.size();
    const auto run = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(runBytes / std::max(animation.maxChunkSize, 1u), 1, CLI_CHECK_RUN_MAX));
    std::vector<Worker> workers;
    workers.push_back(Worker { &animation.reader, opened.buffers[0], nullptr, {} });
    // No more threads than runs: a thread would find none left. A reader
    // that cannot be had only means fewer threads.
    const auto wanted = static_cast<unsigned>(
        std::min<std::uint64_t>(checkThreadsFor(animation, threads), (chunks + run - 1) / run));
    for (unsigned i = 1; i < wanted; ++i) {
        std::unique_ptr<ChunkReader> reader = makeChunkReader(animation);
        FrameBuffer* buffer = reader ? allocFrameBuffer(animation) : nullptr;
        if (!buffer)
            break;
        ChunkReader* own = reader.get();
        workers.push_back(Worker { own, buffer, std::move(reader), {} });
    }

    std::atomic<std::size_t> nextRun { 0 };
    auto work = [&animation, &nextRun, chunks, run](Worker& worker) {
        for (;;) {
            const std::size_t first = nextRun.fetch_add(run, std::memory_order_relaxed);
            if (first >= chunks)
                return;
            for (std::size_t i = first; i < std::min(first + run, chunks); ++i) {
                ReadDetails details;
                const ReadResult result = readChunkAt(animation, *worker.reader, i, *worker.buffer, &details);
                worker.tally.note(i, result, details);
            }
        }
    };
    {
        std::vector<std::jthread> pool;
        for (std::size_t i = 1; i < workers.size(); ++i) {
            try {
                pool.emplace_back(work, std::ref(workers[i]));
            } catch (const std::exception&) {
                break; // no thread or no memory for one: the threads there are share the chunks
            }
        }
        work(workers[0]);
    }
    CheckTally total;
    for (const Worker& worker : workers)
        total.add(worker.tally);
    return total;
}

} // namespace

int runCheck(std::string_view path, const RateOverride& rateOverride, unsigned threads, std::ostream& out,
             std::ostream& err, std::uint32_t pixelsPerByte, std::uint64_t runBytes)
{
    OpenedFile opened;
    if (!openWithBuffers(path, rateOverride, err, opened))
        return EXIT_CLI_NO_FILE;
    if (!withinPixelLimit(path, *opened.animation, pixelsPerByte, "decoded", err))
        return EXIT_CLI_NO_FILE;
    const CheckTally tally = checkEveryChunk(opened, threads, runBytes);
    out << opened.animation->chunks.size() << " chunks, " << tally.failed.count << " failed, " << tally.undecoded
        << " not decoded\n";
    for (unsigned i = 0; i < tally.byLayout.size(); ++i)
        reportUndecoded(out, tally.byLayout[i], "picture layout 0x%02X", i << 5);
    for (unsigned i = 0; i < tally.byEncoding.size(); ++i)
        reportUndecoded(out, tally.byEncoding[i], "colour encoding %u", i);
    const bool cutShort = reportScanEnd(path, *opened.animation, err);
    reportFailures(path, tally.failed, err);
    return tally.failed.count == 0 && tally.undecoded == 0 && !cutShort ? EXIT_CLI_OK : EXIT_CLI_DAMAGED;
}

} // namespace zoetra
