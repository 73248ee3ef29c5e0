#include "cli/png_writer_pool.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "cli/frame_export.h"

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

} // namespace

PngWriterPool::PngWriterPool(unsigned threads, std::size_t queueCapacity)
    : maxThreads_(std::max(threads, 1u)), maxHeld_(maxThreads_ + std::max<std::size_t>(queueCapacity, 1)),
      queue_(queueCapacity)
{
    threads_.reserve(maxThreads_);
}

PngWriterPool::~PngWriterPool()
{
    (void)finish();
}

bool PngWriterPool::write(std::string path, const std::uint32_t* pixels, std::size_t pixelsPerRow, int width,
                          int height)
{
    Picture picture;
    {
        std::unique_lock lock(mutex_);
        // Pictures encoded early wait for their turn: they count too.
        room_.wait(lock, [this] { return stopped_ || given_ - nextToWrite_ < maxHeld_; });
        if (stopped_)
            return false;
        try {
            picture.path = std::move(path);
            picture.pixels = takeSpare(sparePixels_);
            picture.pixels.resize(std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)));
        } catch (const std::bad_alloc&) {
            stopLocked(OutputError { OutputError::SYSTEM, ENOMEM, picture.path });
            return false;
        }
    }
    picture.sequence = given_;
    picture.width = width;
    picture.height = height;
    for (int y = 0; y < height; ++y)
        std::copy_n(pixels + pixelsPerRow * std::size_t(y), width, picture.pixels.data() + std::size_t(width) * y);

    if (threads_.size() < maxThreads_) {
        try {
            threads_.emplace_back(&PngWriterPool::work, this);
        } catch (const std::system_error& error) {
            // Fewer threads only make it slower; without any nothing is written.
            if (threads_.empty()) {
                fail(OutputError { OutputError::SYSTEM, error.code().value(), picture.path });
                return false;
            }
        }
    }
    if (!queue_.push(picture))
        return false;
    ++given_;
    return true;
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
    while (std::optional<Picture> picture = queue_.pop()) {
        try {
            std::unique_lock lock(mutex_);
            if (stopped_) {
                sparePixels_.push_back(std::move(picture->pixels));
                continue;
            }
            Encoded encoded { picture->path, 0, takeSpare(sparePngs_) };
            lock.unlock();
            encoded.error = encodePng(encoded.png, picture->pixels.data(), std::size_t(picture->width),
                                      picture->width, picture->height);
            lock.lock();
            sparePixels_.push_back(std::move(picture->pixels));
            if (stopped_)
                continue;
            encoded_.emplace(picture->sequence, std::move(encoded));
            writeInTurn(lock);
        } catch (const std::bad_alloc&) {
            fail(OutputError { OutputError::SYSTEM, ENOMEM, picture->path });
        }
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
            ? OutputError { OutputError::SYSTEM, encoded.error, encoded.path }
            : writeWholeFile(encoded.path, encoded.png.data(), encoded.png.size());
        lock.lock();
        sparePngs_.push_back(std::move(encoded.png));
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
