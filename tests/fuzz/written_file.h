// Reading back what a fuzz target had the program write into a folder that
// the target holds open: its listing, the first bytes of a file, the numbers
// in them and the size a PNG says it has, and emptying it for the next
// input. Every call is made relative to the folder's descriptor, so that an
// input costs no walks of the folder's path (they outweighed the program's
// own calls). Each failure stops the process through fuzz::check. A
// WrittenFolder belongs to the fuzzing thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/fuzz/fuzz_check.h"

namespace zoetra::fuzz {

inline std::uint32_t load32be(const std::uint8_t* at)
{
    return std::uint32_t { at[0] } << 24 | std::uint32_t { at[1] } << 16 | std::uint32_t { at[2] } << 8 | at[3];
}

inline std::uint32_t load32le(const std::uint8_t* at)
{
    return std::uint32_t { at[3] } << 24 | std::uint32_t { at[2] } << 16 | std::uint32_t { at[1] } << 8 | at[0];
}

struct PngSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct WrittenEntry {
    std::string name;
    unsigned char type = DT_UNKNOWN; // DT_REG, DT_DIR, DT_LNK, ... never following a link
};

// The first bytes of a file and its size.
struct WrittenHead {
    std::vector<std::uint8_t> bytes;
    std::uint64_t size = 0;
};

class WrittenFolder {
public:
    // The folder at path, which must exist.
    explicit WrittenFolder(const std::filesystem::path& path)
        : dir_(::opendir(path.c_str()))
    {
        check(dir_ != nullptr, "the folder written into can be opened");
    }

    ~WrittenFolder() { ::closedir(dir_); }
    WrittenFolder(const WrittenFolder&) = delete;
    WrittenFolder& operator=(const WrittenFolder&) = delete;

    // What the folder holds now, "." and ".." left out, with the types the
    // listing gives: no call on each file where the file system says them.
    [[nodiscard]] std::vector<WrittenEntry> list() const
    {
        std::vector<WrittenEntry> entries;
        ::rewinddir(dir_);
        while (const dirent* entry = ::readdir(dir_)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat info {};
                check(::fstatat(::dirfd(dir_), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0,
                      "a listed file can be looked at");
                type = IFTODT(info.st_mode);
            }
            entries.push_back({ name, type });
        }
        return entries;
    }

    // The first count bytes of the file name (all it has when it is
    // shorter) and its size.
    [[nodiscard]] WrittenHead readHead(const std::string& name, std::size_t count) const
    {
        return read(name, count, true);
    }

    // The size in the header of the file name, which must open as a PNG's does.
    [[nodiscard]] PngSize pngSize(const std::string& name) const
    {
        // The signature, then IHDR's length, type, width and height.
        static constexpr std::size_t HEAD_BYTES = 24;
        static constexpr std::array<std::uint8_t, 16> START
            = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R' };
        const std::vector<std::uint8_t> head = read(name, HEAD_BYTES, false).bytes;
        check(head.size() == HEAD_BYTES && std::memcmp(head.data(), START.data(), START.size()) == 0,
              "a written picture is a PNG");
        return { load32be(&head[16]), load32be(&head[20]) };
    }

    // Removes the file name.
    void remove(const std::string& name) const
    {
        check(::unlinkat(::dirfd(dir_), name.c_str(), 0) == 0, "a written file can be removed");
    }

private:
    // The first count bytes of name, and its size when sized is set (a
    // call more for each file).
    [[nodiscard]] WrittenHead read(const std::string& name, std::size_t count, bool sized) const
    {
        const int file = ::openat(::dirfd(dir_), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        check(file >= 0, "a written file can be read");
        WrittenHead head;
        head.bytes.resize(count);
        struct stat info {};
        const ssize_t got = ::pread(file, head.bytes.data(), count, 0);
        const bool statted = !sized || ::fstat(file, &info) == 0;
        ::close(file);
        check(got >= 0 && statted, "a written file can be read");
        head.bytes.resize(static_cast<std::size_t>(got));
        head.size = static_cast<std::uint64_t>(info.st_size);
        return head;
    }

    DIR* dir_;
};

} // namespace zoetra::fuzz
