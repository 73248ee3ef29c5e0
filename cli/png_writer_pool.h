// Encodes PNG pictures on a pool of threads and writes each into an
// OutputFolder, in the order they were given: a picture is written only once
// every one given before it has been, so the files a failed write leaves are
// those that writing them one by one would have left. A thread or memory
// that cannot be had makes it slower, not failed: it goes on with the
// threads that started, or encodes on the owner's, and a picture that ran
// out of memory is tried again alone once those before it are written.
// One thread, the owner, gives pictures, may stop the pool and finishes it;
// the pool's threads encode and write. Each picture is copied when given.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/frame_export.h"
#include "platform/bounded_queue.h"
#include "platform/output_file.h"

namespace zoetra {

class PngWriterPool {
public:
    // At most threads encoding threads (at least 1), started as pictures
    // come once the first ones, encoded by the owner, add up to 16,384
    // pixels; at most queueCapacity pictures (at least 1) wait for them. The pool holds no more than threads + queueCapacity pictures,
    // copied or encoded, and the owner one more while it waits to give it.
    // Every picture is written at shape. The folder outlives the pool.
    PngWriterPool(const OutputFolder& folder, unsigned threads, std::size_t queueCapacity, PngShape shape);
    // Finishes the pool when finish was not called; the result goes unseen.
    ~PngWriterPool();
    PngWriterPool(const PngWriterPool&) = delete;
    PngWriterPool& operator=(const PngWriterPool&) = delete;

    // Owner only; potentially blocks while the pool is full, or encodes and
    // writes the picture itself when no thread started. Copies the top-left
    // width x height pixels (0x00RRGGBB, rows pixelsPerRow apart) to be
    // written as name. False, with nothing queued, once the pool has stopped.
    [[nodiscard]] bool write(std::string name, const std::uint32_t* pixels, std::size_t pixelsPerRow, int width,
                             int height);

    // Stops the pool for a failure: the owner's, or an encoding thread's.
    // Does not block. No picture is written from now on; finish reports the
    // first failure given.
    void fail(const OutputError& error);

    // Owner only; blocks. Waits until every picture given has been written,
    // or dropped once the pool stopped, and joins the threads. The first
    // failure; its reason is NONE when every picture was written.
    [[nodiscard]] OutputError finish();

private:
    struct Picture {
        std::uint64_t sequence = 0; // the order in which it was given, from 0
        std::string name;
        int width = 0;
        int height = 0;
        std::vector<std::uint32_t> pixels; // width x height, rows packed
    };

    // A picture encoded before its turn to be written came.
    struct Encoded {
        std::string name;
        int error = 0; // encodePng's
        std::vector<std::uint8_t> png;
    };

    void work();
    // Encodes the picture and writes it in turn; once more, alone, when
    // memory ran out.
    void encodeInTurn(Picture& picture);
    [[nodiscard]] Encoded encode(const Picture& picture, std::unique_lock<std::mutex>& lock);
    // Whether a copy of width x height pixels could be had, waiting for the
    // pictures held to be written when memory ran out.
    [[nodiscard]] bool copyStore(Picture& picture, int width, int height, std::unique_lock<std::mutex>& lock);
    // With mutex_ held through lock, writes the encoded pictures whose turn
    // has come, one after another, unless another thread is doing so.
    void writeInTurn(std::unique_lock<std::mutex>& lock);
    void stopLocked(const OutputError& error);

    // Set at construction, or the owner's only.
    const OutputFolder& folder_;
    const unsigned maxThreads_;
    const std::uint64_t maxHeld_;
    const PngShape shape_;
    std::vector<std::thread> threads_;
    std::uint64_t given_ = 0;
    std::uint64_t pixelsGiven_ = 0; // of the pictures given, which decide when threads start
    bool noMoreThreads_ = false; // one could not be started
    bool finished_ = false;

    BoundedQueue<Picture> queue_;

    // Guarded by mutex_. room_ is signalled when nextToWrite_ moves or the
    // pool stops.
    std::mutex mutex_;
    std::condition_variable room_;
    std::uint64_t nextToWrite_ = 0;
    std::map<std::uint64_t, Encoded> encoded_; // by sequence
    bool writing_ = false;                     // a thread is writing encoded_ in turn
    bool stopped_ = false;
    OutputError failure_;
    // Stores done with, for the next pictures: no more than have ever been
    // in use at once.
    std::vector<std::vector<std::uint32_t>> sparePixels_;
    std::vector<std::vector<std::uint8_t>> sparePngs_;
};

} // namespace zoetra
