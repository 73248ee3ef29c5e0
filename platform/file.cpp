/*
 * Read-only access to a file through one descriptor, with a buffer for small sequential reads.
 * open and duplicate each obtain a descriptor and hand it to adopt, which builds the File that
 * closes it at the end. read serves from the buffer and falls back on readAt, which leaves
 * position and buffer alone. The seeks move only position_ and, when starting over, empty the
 * buffer; size_ is the last size measured, renewed by reaches and reachesNow.
 */
#include "platform/file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zoetra {

namespace {

// Leaves *size untouched on failure, so size_ keeps its last known value.
bool fileSize(int descriptor, std::uint64_t* size)
{
    struct stat info {};
    if (fstat(descriptor, &info) != 0)
        return false;
    *size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    return true;
}

} // namespace

std::unique_ptr<File> File::open(const std::string& path, int* errorNumber)
{
    auto fail = [errorNumber](int error) -> std::unique_ptr<File> {
        if (errorNumber)
            *errorNumber = error;
        return nullptr;
    };
    // Non-blocking, so that a FIFO or terminal gives a short read instead of a
    // hang; regular files are unaffected.
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return fail(errno);
    struct stat info {};
    // Opening a directory for reading succeeds, so it has to be refused here. If fstat fails, the
    // zeroed info is no directory and errno is reported, saved before close can change it.
    if (fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode)) {
        const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(descriptor);
        return fail(error);
    }
    const std::uint64_t size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    return adopt(descriptor, size, errorNumber);
}

std::unique_ptr<File> File::duplicate(int* errorNumber) const
{
    // Reads go through pread, so the two never move each other's position.
    const int descriptor = ::fcntl(descriptor_, F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0) {
        if (errorNumber)
            *errorNumber = errno;
        return nullptr;
    }
    return adopt(descriptor, size_, errorNumber);
}

// Owns descriptor from the call on: it is closed here on failure, so callers must not close it
// again.
std::unique_ptr<File> File::adopt(int descriptor, std::uint64_t size, int* errorNumber)
{
    std::unique_ptr<std::byte[]> buffer(new (std::nothrow) std::byte[FILE_BUFFER_SIZE]);
    File* file = buffer ? new (std::nothrow) File(descriptor, size, std::move(buffer)) : nullptr;
    if (!file) {
        ::close(descriptor);
        if (errorNumber)
            *errorNumber = ENOMEM;
        return nullptr;
    }
    return std::unique_ptr<File>(file);
}

File::File(int descriptor, std::uint64_t size, std::unique_ptr<std::byte[]> buffer)
    : descriptor_(descriptor), size_(size), buffer_(std::move(buffer))
{
}

File::~File()
{
    ::close(descriptor_);
}

// Repeats short reads until count bytes are in. A smaller result means the end of the file or an
// error, which the caller can't tell apart.
std::size_t File::readAt(std::uint64_t offset, void* buffer, std::size_t count) const
{
    auto* target = static_cast<std::byte*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t got = ::pread(descriptor_, target + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::size_t File::read(void* buffer, std::size_t count)
{
    auto* target = static_cast<std::byte*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        // With bytes 0 to 119 buffered and position_ at 100, a read of 50 copies 20 here, refills
        // at 120 if 30 is below FILE_BUFFER_SIZE, and copies the other 30 on the next pass.
        if (position_ >= bufferOffset_ && position_ < bufferOffset_ + bufferLength_) {
            std::size_t at = static_cast<std::size_t>(position_ - bufferOffset_);
            std::size_t take = std::min(count - done, bufferLength_ - at);
            std::memcpy(target + done, buffer_.get() + at, take);
            done += take;
            position_ += take;
            continue;
        }
        std::size_t wanted = count - done;
        if (wanted >= FILE_BUFFER_SIZE) {
            // Large blocks go straight into the caller's memory.
            std::size_t got = readAt(position_, target + done, wanted);
            done += got;
            position_ += got;
            break;
        }
        // The buffer now starts at position_, so any byte read makes the next pass copy and the
        // loop advance.
        bufferOffset_ = position_;
        bufferLength_ = readAt(position_, buffer_.get(), FILE_BUFFER_SIZE);
        if (bufferLength_ == 0)
            break;
    }
    return done;
}

bool File::seekCurrent(std::int64_t distance)
{
    // True when the step back is longer than position_. Adding 1 before negating keeps the lowest
    // int64 from overflowing: for -5 this compares 4, which refuses position 4 and allows 5.
    if (distance < 0 && static_cast<std::uint64_t>(-(distance + 1)) >= position_)
        return false;
    // A negative distance works by unsigned wrap-around, 5 and -5 giving 0; a forward step that
    // wraps is caught next.
    std::uint64_t target = position_ + static_cast<std::uint64_t>(distance);
    if (distance > 0 && target < position_)
        return false;
    // The end itself is a valid target; beyond it the seek fails and position_ stays.
    if (!reaches(target))
        return false;
    position_ = target;
    return true;
}

bool File::reaches(std::uint64_t end)
{
    // Asks the system only when end lies past the known size: growth is noticed, shrinking is not.
    return end <= size_ || (fileSize(descriptor_, &size_) && end <= size_);
}

bool File::reachesNow(std::uint64_t end)
{
    // Measures each time, so a file that has shrunk is noticed as well.
    return fileSize(descriptor_, &size_) && end <= size_;
}

bool File::seekStart()
{
    // Starting over is when a file changed since the last pass shows through.
    bufferLength_ = 0;
    // size_ is not measured again here.
    position_ = 0;
    return true;
}

} // namespace zoetra
