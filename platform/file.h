// A file opened for reading, with a buffered sequential read and the two seeks
// that reading a chunk stream needs. A File belongs to one thread at a time
// (the one that reads it); nothing here locks, and only readAt() may be
// called from other threads meanwhile. Files made by duplicate() read
// the same open file on other threads at once, each with its own position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zoetra {

class File {
public:
    // Opens an existing file for reading. Returns null on failure (also when
    // no memory is left for the buffer) and stores the system's error number
    // in *errorNumber when that is given. The caller owns the File.
    [[nodiscard]] static std::unique_ptr<File> open(const std::string& path, int* errorNumber = nullptr);

    // Another File on the same open file (the one opened, even when its path
    // names another by now), at the start, with a buffer of its own. Null
    // on failure, with the system's error number in *errorNumber when given.
    [[nodiscard]] std::unique_ptr<File> duplicate(int* errorNumber = nullptr) const;

    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Reads up to count bytes at the current position and moves past them.
    // Returns how many arrived: fewer than count at the end of the file or on
    // a read error.
    [[nodiscard]] std::size_t read(void* buffer, std::size_t count);

    // Reads up to count bytes at offset into buffer, past the read buffer
    // and without moving the position; returns how many arrived. The one
    // call that other threads may make at the same time as the owner.
    [[nodiscard]] std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t count) const;

    // Whether the file holds at least end bytes (asking the system again
    // when the size last seen is smaller).
    [[nodiscard]] bool reaches(std::uint64_t end);

    // Whether the file holds at least end bytes as the system sees it now,
    // also when it shrank since its size was last seen: after a read that
    // came short, whether the read failed before the file's end.
    [[nodiscard]] bool reachesNow(std::uint64_t end);

    // Moves the position by distance bytes. Fails, leaving the position as it
    // was, when the target lies before the start or beyond the end of the
    // file; the end itself is a valid target.
    [[nodiscard]] bool seekCurrent(std::int64_t distance);

    // Moves the position to the start of the file.
    [[nodiscard]] bool seekStart();

    [[nodiscard]] std::uint64_t position() const { return position_; }

    // The file's size when the system was last asked: at opening, or when a
    // seek or reaches() went past it.
    [[nodiscard]] std::uint64_t sizeSeen() const { return size_; }

private:
    static constexpr std::size_t FILE_BUFFER_SIZE = 4096;

    // Takes over descriptor (closing it on failure) with a new buffer.
    static std::unique_ptr<File> adopt(int descriptor, std::uint64_t size, int* errorNumber);
    File(int descriptor, std::uint64_t size, std::unique_ptr<std::byte[]> buffer);

    int descriptor_;
    std::uint64_t size_;      // as last seen; asked for again when a seek or reaches() goes past it
    std::uint64_t position_ = 0;
    std::unique_ptr<std::byte[]> buffer_;
    std::uint64_t bufferOffset_ = 0; // file offset of buffer_[0]
    std::size_t bufferLength_ = 0;   // valid bytes in buffer_
};

} // namespace zoetra
