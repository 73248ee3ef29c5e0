#include "cli/png_writer_pool.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <optional>
#include <utility>

#include <sys/resource.h>

#include "cli/frame_export.h"
#include "platform/cores.h"

namespace zoetra {

namespace {

// With the pool's lock held.
template <typename T>
std::vector<T> takeSpare(std::vector<std::vector<T>>& spares)
{
    if (spares.empty())
        return {};
    std::vector<T> store = std::move(spares.back());
    spares.pop_back();
    return store;
}

// Pixels the owner encodes alone before threads start, those of a 128 x 128
// picture: a file of a few small pictures is written without a thread,
// whose start and hand-overs would take longer than encoding them, and a
// file of larger pictures starts its threads after its first.
constexpr std::uint64_t CLI_POOL_ALONE_PIXELS = 1 << 14;

// What a thread beyond the owner's takes of the address space: its stack
// and, at most, a heap of its own (a glibc arena reserves 64 MiB).
constexpr std::uint64_t CLI_POOL_THREAD_HEAP_BYTES = std::uint64_t { 64 } << 20;

// How many encoding threads the address space has room for under a limit
// (ulimit -v): besides what the process takes now, a stack and a heap for
// each. Creating more would not fail at once but leave the threads without
// memory to encode in.
unsigned threadsWithRoom(unsigned wanted)
{
    const std::optional<std::uint64_t> room = addressSpaceLeft();
    if (!room)
        return wanted;
    rlimit stack {};
    const std::uint64_t stackBytes = ::getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY
        ? stack.rlim_cur
        : std::uint64_t { 8 } << 20;
    return static_cast<unsigned>(
        std::clamp<std::uint64_t>(*room / (stackBytes + CLI_POOL_THREAD_HEAP_BYTES), 1, std::max(wanted, 1u)));
}

} // namespace

PngWriterPool::PngWriterPool(const OutputFolder& folder, unsigned threads, std::size_t queueCapacity,
                             PngShape shape)
    : folder_(folder), maxThreads_(threadsWithRoom(threads)),
      maxHeld_(maxThreads_ + std::max<std::size_t>(queueCapacity, 1)), shape_(shape), queue_(queueCapacity)
{
    threads_.reserve(maxThreads_);
}

PngWriterPool::~PngWriterPool()
{
    (void)finish();
}

bool PngWriterPool::copyStore(Picture& picture, int width, int height, std::unique_lock<std::mutex>& lock)
{
    const std::size_t size = std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0));
    for (bool retried = false;; retried = true) {
        try {
            picture.pixels = takeSpare(sparePixels_);
            picture.pixels.resize(size);
            return true;
        } catch (const std::bad_alloc&) {
            picture.pixels = {};
            if (retried)
                return false;
            // What the pictures held take comes back as they are written.
            sparePixels_.clear();
            sparePngs_.clear();
            room_.wait(lock, [this] { return stopped_ || given_ == nextToWrite_; });
            if (stopped_)
                return false;
        }
    }
}

bool PngWriterPool::write(std::string name, const std::uint32_t* pixels, std::size_t pixelsPerRow, int width,
                          int height)
{
    Picture picture;
    picture.name = std::move(name);
    {
        std::unique_lock lock(mutex_);
        // Pictures encoded early wait for their turn: they count too.
        room_.wait(lock, [this] { return stopped_ || given_ - nextToWrite_ < maxHeld_; });
        if (stopped_)
            return false;
        if (!copyStore(picture, width, height, lock)) {
            stopLocked(OutputError { OutputError::SYSTEM, ENOMEM, folder_.pathOf(picture.name) });
            return false;
        }
    }
    picture.sequence = given_;
    picture.width = width;
    picture.height = height;
    for (int y = 0; y < height; ++y)
        std::copy_n(pixels + pixelsPerRow * std::size_t(y), width, picture.pixels.data() + std::size_t(width) * y);

    const bool alone = pixelsGiven_ < CLI_POOL_ALONE_PIXELS;
    pixelsGiven_ += std::uint64_t(width) * std::uint64_t(height);
    if (!alone && !noMoreThreads_ && threads_.size() < maxThreads_) {
        try {
            threads_.emplace_back(&PngWriterPool::work, this);
        } catch (const std::exception&) {
            noMoreThreads_ = true; // no thread, or no memory for one
        }
    }
    ++given_;
    if (threads_.empty()) {
        encodeInTurn(picture);
        const std::lock_guard lock(mutex_);
        return !stopped_;
    }
    return queue_.push(picture);
}

OutputError PngWriterPool::finish()
{
    if (!finished_) {
        // The threads write what is queued, or drop it once stopped, and end.
        queue_.close();
        for (std::thread& thread : threads_)
            thread.join();
        threads_.clear();
        finished_ = true;
    }
    const std::lock_guard lock(mutex_);
    return failure_;
}

void PngWriterPool::work()
{
    while (std::optional<Picture> picture = queue_.pop())
        encodeInTurn(*picture);
}

PngWriterPool::Encoded PngWriterPool::encode(const Picture& picture, std::unique_lock<std::mutex>& lock)
{
    Encoded encoded;
    encoded.png = takeSpare(sparePngs_);
    lock.unlock();
    try {
        encoded.name = picture.name;
        encoded.error = encodePng(encoded.png, picture.pixels.data(), std::size_t(picture.width), picture.width,
                                  picture.height, shape_);
    } catch (const std::bad_alloc&) {
        encoded.error = ENOMEM;
    }
    lock.lock();
    return encoded;
}

void PngWriterPool::encodeInTurn(Picture& picture)
{
    std::unique_lock lock(mutex_);
    for (bool retried = false; !stopped_; retried = true) {
        Encoded encoded = encode(picture, lock);
        if (encoded.error == ENOMEM && !retried) {
            // Alone, once every picture before it is written and its memory
            // and the spare stores are given back.
            encoded.png = {};
            sparePixels_.clear();
            sparePngs_.clear();
            room_.wait(lock, [&] { return stopped_ || nextToWrite_ == picture.sequence; });
            continue;
        }
        try {
            sparePixels_.push_back(std::move(picture.pixels));
            if (stopped_)
                return;
            encoded_.emplace(picture.sequence, std::move(encoded));
        } catch (const std::bad_alloc&) {
            stopLocked(OutputError { OutputError::SYSTEM, ENOMEM, folder_.pathOf(picture.name) });
            return;
        }
        writeInTurn(lock);
        return;
    }
}

void PngWriterPool::writeInTurn(std::unique_lock<std::mutex>& lock)
{
    // The thread already writing takes this picture too when its turn comes,
    // so no thread waits for another's.
    if (writing_)
        return;
    writing_ = true;
    for (auto next = encoded_.find(nextToWrite_); !stopped_ && next != encoded_.end();
         next = encoded_.find(nextToWrite_)) {
        Encoded encoded = std::move(next->second);
        encoded_.erase(next);
        lock.unlock();
        const OutputError written = encoded.error != 0
            ? OutputError { OutputError::SYSTEM, encoded.error, folder_.pathOf(encoded.name) }
            : folder_.writeWholeFile(encoded.name, encoded.png.data(), encoded.png.size());
        lock.lock();
        try {
            sparePngs_.push_back(std::move(encoded.png));
        } catch (const std::bad_alloc&) {
            // One store fewer to use again.
        }
        if (written.reason != OutputError::NONE) {
            stopLocked(written);
            break;
        }
        ++nextToWrite_;
        room_.notify_all();
    }
    writing_ = false;
}

void PngWriterPool::fail(const OutputError& error)
{
    const std::lock_guard lock(mutex_);
    stopLocked(error);
}

void PngWriterPool::stopLocked(const OutputError& error)
{
    if (stopped_)
        return;
    stopped_ = true;
    failure_ = error;
    encoded_.clear();
    room_.notify_all();
    // Wakes an owner waiting to give a picture; what is queued is dropped.
    queue_.close();
}

} // namespace zoetra
