// A fuzz input as a file that lives in memory: a memfd that the program opens
// by its /proc/self/fd path like any other file, so that no input touches the
// disk. One per process, used by the fuzzing thread only.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zoetra::fuzz {

class MemoryFile {
public:
    // Aborts when the system gives no memfd: a target without its input
    // cannot run at all.
    MemoryFile() : descriptor_(memfd_create("zoetra-fuzz-input", MFD_CLOEXEC))
    {
        if (descriptor_ < 0)
            fail("memfd_create");
        path_ = "/proc/self/fd/" + std::to_string(descriptor_);
    }

    ~MemoryFile() { ::close(descriptor_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Makes the file hold exactly these bytes.
    void assign(const std::uint8_t* data, std::size_t size)
    {
        if (ftruncate(descriptor_, static_cast<off_t>(size)) != 0)
            fail("ftruncate");
        std::size_t done = 0;
        while (done < size) {
            const ssize_t wrote = pwrite(descriptor_, data + done, size - done, static_cast<off_t>(done));
            if (wrote <= 0)
                fail("pwrite");
            done += static_cast<std::size_t>(wrote);
        }
    }

    // Whether the file still holds exactly these bytes.
    [[nodiscard]] bool holds(const std::uint8_t* data, std::size_t size) const
    {
        struct stat info {};
        if (fstat(descriptor_, &info) != 0 || static_cast<std::size_t>(info.st_size) != size)
            return false;
        std::vector<std::uint8_t> now(size);
        return pread(descriptor_, now.data(), size, 0) == static_cast<ssize_t>(size)
            && (size == 0 || std::memcmp(now.data(), data, size) == 0);
    }

    // The path that opens the file anew, at its start.
    [[nodiscard]] const std::string& path() const { return path_; }

private:
    [[noreturn]] static void fail(const char* what)
    {
        std::fprintf(stderr, "fuzz input in memory: %s: %s\n", what, std::strerror(errno));
        std::abort();
    }

    int descriptor_;
    std::string path_;
};

} // namespace zoetra::fuzz
