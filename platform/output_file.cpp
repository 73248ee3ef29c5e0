/*
 * Writes files into a folder held open by its descriptor and lets each appear under its final name
 * once it is whole. OutputFolder::create checks the place and opens a temporary file there; the
 * OutputFile takes the writes and remembers its first error; close() checks the place again and
 * renames. Names are resolved against the folder's descriptor, so moving the folder or replacing
 * its path meanwhile does not redirect them. discard() removes the temporary file of a write that
 * failed or was dropped.
 */
#include "platform/output_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zoetra {

namespace {

OutputError systemError(int error, std::string path)
{
    return OutputError { OutputError::SYSTEM, error, std::move(path) };
}

// A name no other file of this or another process takes: the process and a
// count. Starting with a dot keeps it out of the export's frame names.
std::string temporaryName()
{
    // Atomic because several threads may create files at once; relaxed order is enough, as the
    // count publishes no other data.
    static std::atomic<unsigned long> count { 0 };
    static const long process = static_cast<long>(::getpid());
    // With 64-bit longs the longest name is 8 + 20 + 1 + 20 + 5 = 54 characters, so it fits with
    // its terminator.
    char name[64];
    std::snprintf(name, sizeof name, ".zoetra-%ld-%lu.part", process,
                  count.fetch_add(1, std::memory_order_relaxed));
    return name;
}

// Carries no path, so close() can copy it into an error_ whose path is already set.
struct PlaceRefusal {
    OutputError::Reason reason = OutputError::NONE;
    int systemError = 0;
};

// Why name's place in folder may not take a new file: a symbolic link, a
// directory or anything but a regular file stands there, or the protected
// file. Reason NONE when it may, free or a regular file.
PlaceRefusal placeRefusal(int folder, const std::string& name, FileIdentity protectedFile)
{
    struct stat info {};
    // The entry itself is examined, not a link's target. ENOENT means the place is free; any other
    // failure refuses it, since what stands there is unknown.
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? PlaceRefusal {} : PlaceRefusal { OutputError::SYSTEM, errno };
    if (S_ISLNK(info.st_mode))
        return { OutputError::SYMBOLIC_LINK, 0 };
    if (S_ISDIR(info.st_mode))
        return { OutputError::SYSTEM, EISDIR };
    if (!S_ISREG(info.st_mode))
        return { OutputError::NOT_A_FILE, 0 };
    const FileIdentity identity { static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino) };
    // Compared by device and inode, so a hard link to the input under another name is refused too.
    // A zero identity means that nothing is protected.
    if (protectedFile != FileIdentity {} && identity == protectedFile)
        return { OutputError::INPUT_FILE, 0 };
    return {};
}

} // namespace

std::string describeOutputError(const OutputError& error)
{
    switch (error.reason) {
    case OutputError::NONE:
        return "no error";
    case OutputError::SYMBOLIC_LINK:
        return "is a symbolic link, not written";
    case OutputError::NOT_A_FILE:
        return "is not a regular file, not written";
    case OutputError::INPUT_FILE:
        return "is the input file, not written";
    case OutputError::SYSTEM:
        return std::strerror(error.systemError);
    }
    return "unknown error";
}

FileIdentity identityOf(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return {};
    return { static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino) };
}

std::unique_ptr<OutputFolder> OutputFolder::open(const std::string& path, OutputError* error)
{
    auto fail = [&](OutputError failure) -> std::unique_ptr<OutputFolder> {
        if (error)
            *error = std::move(failure);
        return nullptr;
    };
    // O_NOFOLLOW bears on the last component of the path; links further up are followed.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        const int openError = errno;
        struct stat info {};
        // A link and a plain file can both end in ENOTDIR here, so lstat tells them apart.
        // openError was saved first because lstat may overwrite errno.
        if (openError == ENOTDIR && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
            return fail(OutputError { OutputError::SYMBOLIC_LINK, openError, path });
        return fail(systemError(openError, path));
    }
    std::string prefix = path;
    if (!prefix.ends_with('/'))
        prefix += '/';
    OutputFolder* folder = new (std::nothrow) OutputFolder(descriptor, std::move(prefix));
    // There is no object whose destructor would close the descriptor, so it is closed by hand.
    if (!folder) {
        ::close(descriptor);
        return fail(systemError(ENOMEM, path));
    }
    return std::unique_ptr<OutputFolder>(folder);
}

std::unique_ptr<OutputFolder> OutputFolder::openParent(const std::string& filePath, std::string* name,
                                                       OutputError* error)
{
    // "out/a" splits into "out" and "a", and a bare "a" into "." and "a". For "/a" the max keeps
    // one character, so the parent is "/" and not an empty string.
    const std::size_t slash = filePath.rfind('/');
    const std::string parent
        = slash == std::string::npos ? std::string(".") : filePath.substr(0, std::max<std::size_t>(slash, 1));
    *name = slash == std::string::npos ? filePath : filePath.substr(slash + 1);
    // A path such as "out/" leaves an empty name: it means a folder, not a file in one.
    if (name->empty() || *name == "." || *name == "..") {
        if (error)
            *error = systemError(EISDIR, filePath);
        return nullptr;
    }
    const int descriptor = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        if (error)
            *error = systemError(errno, filePath);
        return nullptr;
    }
    // The prefix keeps its slash, or is empty for a bare name, so pathOf(*name) gives back
    // filePath as it was passed.
    OutputFolder* folder = new (std::nothrow)
        OutputFolder(descriptor, slash == std::string::npos ? std::string() : filePath.substr(0, slash + 1));
    if (!folder) {
        ::close(descriptor);
        if (error)
            *error = systemError(ENOMEM, filePath);
        return nullptr;
    }
    return std::unique_ptr<OutputFolder>(folder);
}

OutputFolder::OutputFolder(int descriptor, std::string prefix) : descriptor_(descriptor), prefix_(std::move(prefix))
{
}

OutputFolder::~OutputFolder()
{
    ::close(descriptor_);
}

bool OutputFolder::isProtected(const std::string& name) const
{
    // A symbolic link to the protected file gives false, because placeRefusal reports it as a link
    // first.
    return placeRefusal(descriptor_, name, protected_).reason == OutputError::INPUT_FILE;
}

std::unique_ptr<OutputFile> OutputFolder::create(const std::string& name, OutputError* error) const
{
    auto fail = [&](OutputError failure) -> std::unique_ptr<OutputFile> {
        if (error)
            *error = std::move(failure);
        return nullptr;
    };
    // Checked before anything is written, so a hopeless name fails early; close() repeats the
    // check.
    const PlaceRefusal refused = placeRefusal(descriptor_, name, protected_);
    if (refused.reason != OutputError::NONE)
        return fail(OutputError { refused.reason, refused.systemError, pathOf(name) });
    std::string temporary;
    int descriptor = -1;
    try {
        // O_EXCL fails with EEXIST when the name is taken, for instance by a leftover of an
        // earlier process with the same id; the next round tries the next count.
        do {
            temporary = temporaryName();
            descriptor = ::openat(descriptor_, temporary.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        } while (descriptor < 0 && errno == EEXIST);
        if (descriptor < 0) {
            const int openError = errno;
            return fail(systemError(openError, pathOf(name)));
        }
        OutputFile* file = new OutputFile(descriptor_, descriptor, temporary, name, pathOf(name), protected_);
        if (error)
            *error = OutputError { OutputError::NONE, 0, pathOf(name) };
        return std::unique_ptr<OutputFile>(file);
    } catch (const std::bad_alloc&) {
        // Memory can run out after the temporary file was made, while the OutputFile is being
        // built; the file is then closed and removed here. A descriptor of -1 means there was none
        // yet.
        if (descriptor >= 0) {
            ::close(descriptor);
            ::unlinkat(descriptor_, temporary.c_str(), 0);
        }
        return fail(systemError(ENOMEM, pathOf(name)));
    }
}

OutputError OutputFolder::writeWholeFile(const std::string& name, const void* data, std::size_t size) const
{
    OutputError error;
    std::unique_ptr<OutputFile> file = create(name, &error);
    if (!file)
        return error;
    // The error is copied out before file is destroyed, and after a failed write that destruction
    // removes the temporary file.
    if (!file->write(data, size) || !file->close())
        return file->error();
    return OutputError { OutputError::NONE, 0, pathOf(name) };
}

OutputError OutputFolder::removeFile(const std::string& name) const
{
    struct stat info {};
    if (::fstatat(descriptor_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
        return {};
    // ENOENT means that the file went away since the look above, which is the result wanted.
    if (::unlinkat(descriptor_, name.c_str(), 0) != 0 && errno != ENOENT)
        return systemError(errno, pathOf(name));
    return {};
}

// Opening "." afresh gives each call its own read position; dup would share one with descriptor_,
// and listings on several threads would disturb each other.
OutputError OutputFolder::listNames(std::vector<std::string>& names) const
{
    names.clear();
    const std::string path = prefix_.empty() ? std::string(".") : prefix_;
    // fdopendir takes the descriptor it is given: a duplicate, read from the start.
    const int descriptor = ::openat(descriptor_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return systemError(errno, path);
    // On success the stream owns the descriptor and closedir closes it, so it is closed by hand
    // only when this fails.
    DIR* dir = ::fdopendir(descriptor);
    if (!dir) {
        const int openError = errno;
        ::close(descriptor);
        return systemError(openError, path);
    }
    OutputError result;
    try {
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view entryName = entry->d_name;
            if (entryName != "." && entryName != "..")
                names.emplace_back(entryName);
            // emplace_back may have changed errno, and a stale value would pass for a read failure
            // after the last entry.
            errno = 0;
        }
        // Names read before a failure stay in names, so the result must be checked before they are
        // taken as complete.
        if (errno != 0)
            result = systemError(errno, path);
    } catch (const std::bad_alloc&) {
        result = systemError(ENOMEM, path);
    }
    ::closedir(dir);
    return result;
}

OutputFile::OutputFile(int folder, int descriptor, std::string temporary, std::string name, std::string path,
                       FileIdentity protectedFile)
    : folder_(folder), descriptor_(descriptor), temporary_(std::move(temporary)), name_(std::move(name)),
      protected_(protectedFile)
{
    // Set at the start, so that fail() can record an error without allocating memory.
    error_.path = std::move(path);
}

OutputFile::~OutputFile()
{
    discard();
}

// May run more than once: a descriptor of -1 and an empty temporary_ mark what is already done.
void OutputFile::discard()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
    descriptor_ = -1;
    if (!temporary_.empty())
        ::unlinkat(folder_, temporary_.c_str(), 0);
    temporary_.clear();
}

// Keeps the first error, since later ones may merely follow from it. Returns false so that callers
// can return its result directly.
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
    // Once a write has failed no more are tried, and close() will not put the incomplete file in
    // place.
    if (error_.reason != OutputError::NONE)
        return false;
    const auto* bytes = static_cast<const std::byte*>(data);
    std::size_t done = 0;
    while (done < size) {
        // pwrite may take less than asked: if 6 of 10 bytes go out, the next round writes the
        // other 4 at offset + 6.
        const ssize_t put = ::pwrite(descriptor_, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR)
            continue;
        // A write that takes nothing would be tried for ever.
        if (put <= 0)
            return fail(put < 0 ? errno : ENOSPC);
        done += static_cast<std::size_t>(put);
    }
    // The furthest end reached, not the end of the last write: after 100 bytes, writeAt(0, data,
    // 8) leaves end_ at 100 and write() goes on from there.
    end_ = std::max(end_, offset + size);
    return true;
}

bool OutputFile::write(const void* data, std::size_t size)
{
    return writeAt(end_, data, size);
}

bool OutputFile::close()
{
    // A second close() fails with EBADF, but a file already in place stays, because temporary_ was
    // cleared.
    if (descriptor_ < 0) {
        discard();
        return fail(EBADF);
    }
    const int result = ::close(descriptor_);
    // Forgotten whatever close returned, so that discard() does not close a number which another
    // thread may have been given since.
    descriptor_ = -1;
    // An error that the system held back until closing also keeps the file from being renamed.
    if (result != 0 && errno != EINTR)
        fail(errno);
    // The place is looked at again: it may have changed while the file was written.
    if (error_.reason == OutputError::NONE) {
        const PlaceRefusal refused = placeRefusal(folder_, name_, protected_);
        error_.reason = refused.reason;
        error_.systemError = refused.systemError;
    }
    // Both names are in one folder, and the rename replaces an old file in one step: a reader
    // finds either the old file or the whole new one.
    if (error_.reason == OutputError::NONE && ::renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) != 0)
        fail(errno);
    // The temporary name no longer exists, so discard() must not try to unlink it.
    if (error_.reason == OutputError::NONE)
        temporary_.clear();
    discard();
    return error_.reason == OutputError::NONE;
}

} // namespace zoetra
