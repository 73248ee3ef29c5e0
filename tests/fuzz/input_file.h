// A fuzz input as a file that the program opens by its path like any other:
// one file in $TMPDIR (tools/fuzz.sh points it at /dev/shm, so that no input
// touches a disk), rewritten for every input. A short path on a plain file
// system, rather than a memfd's /proc/self/fd link, since the program opens
// each input several times and the link's walk through /proc cost more than
// the reads. One per process, used by the fuzzing thread only.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zoetra::fuzz {

class InputFile {
public:
    // Aborts when the file cannot be made: a target without its input
    // cannot run at all.
    InputFile()
    {
        const char* folder = std::getenv("TMPDIR");
        std::string name = std::string(folder && *folder ? folder : "/tmp") + "/zoetra-fuzz-input.XXXXXX";
        descriptor_ = ::mkostemp(name.data(), O_CLOEXEC);
        if (descriptor_ < 0)
            fail("mkostemp");
        path_ = std::move(name);
    }

    ~InputFile()
    {
        ::close(descriptor_);
        ::unlink(path_.c_str());
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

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
        std::fprintf(stderr, "fuzz input file: %s: %s\n", what, std::strerror(errno));
        std::abort();
    }

    int descriptor_;
    std::string path_;
};

} // namespace zoetra::fuzz
