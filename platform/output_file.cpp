#include "platform/output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zoetra {

std::string describeOutputError(const OutputError& error)
{
    switch (error.reason) {
    case OutputError::NONE:
        return "no error";
    case OutputError::SYMBOLIC_LINK:
        return "is a symbolic link, not written";
    case OutputError::NOT_A_FILE:
        return "is not a regular file, not written";
    case OutputError::SYSTEM:
        return std::strerror(error.systemError);
    }
    return "unknown error";
}

std::unique_ptr<OutputFile> OutputFile::create(const std::string& path, OutputError* error)
{
    auto fail = [&](OutputError::Reason reason, int systemError) -> std::unique_ptr<OutputFile> {
        if (error)
            *error = OutputError { reason, systemError, path };
        return nullptr;
    };
    // O_NONBLOCK: a FIFO planted in the file's place fails instead of waiting
    // for a reader; it changes nothing for a regular file.
    const int descriptor
        = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        const int openError = errno;
        struct stat info {};
        if (openError == ELOOP && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
            return fail(OutputError::SYMBOLIC_LINK, openError);
        return fail(openError == ENXIO ? OutputError::NOT_A_FILE : OutputError::SYSTEM, openError);
    }
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int statError = errno;
        const bool regular = S_ISREG(info.st_mode);
        ::close(descriptor);
        return regular ? fail(OutputError::SYSTEM, statError) : fail(OutputError::NOT_A_FILE, 0);
    }
    OutputFile* file = new (std::nothrow) OutputFile(descriptor, path);
    if (!file) {
        ::close(descriptor);
        return fail(OutputError::SYSTEM, ENOMEM);
    }
    if (error)
        *error = OutputError { OutputError::NONE, 0, path };
    return std::unique_ptr<OutputFile>(file);
}

OutputFile::OutputFile(int descriptor, std::string path) : descriptor_(descriptor)
{
    error_.path = std::move(path);
}

OutputFile::~OutputFile()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

bool OutputFile::fail(int systemError)
{
    if (error_.reason == OutputError::NONE) {
        error_.reason = OutputError::SYSTEM;
        error_.systemError = systemError;
    }
    return false;
}

bool OutputFile::writeAt(std::uint64_t offset, const void* data, std::size_t size)
{
    if (descriptor_ < 0)
        return fail(EBADF);
    if (error_.reason != OutputError::NONE)
        return false;
    const auto* bytes = static_cast<const std::byte*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = ::pwrite(descriptor_, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR)
            continue;
        // A write that takes nothing would be tried for ever.
        if (put <= 0)
            return fail(put < 0 ? errno : ENOSPC);
        done += static_cast<std::size_t>(put);
    }
    end_ = std::max(end_, offset + size);
    return true;
}

bool OutputFile::write(const void* data, std::size_t size)
{
    return writeAt(end_, data, size);
}

bool OutputFile::close()
{
    if (descriptor_ < 0)
        return fail(EBADF);
    const int result = ::close(descriptor_);
    descriptor_ = -1;
    if (result != 0 && errno != EINTR)
        return fail(errno);
    return error_.reason == OutputError::NONE;
}

OutputError writeWholeFile(const std::string& path, const void* data, std::size_t size)
{
    OutputError error;
    std::unique_ptr<OutputFile> file = OutputFile::create(path, &error);
    if (!file)
        return error;
    if (!file->write(data, size) || !file->close())
        return file->error();
    return OutputError { OutputError::NONE, 0, path };
}

} // namespace zoetra
