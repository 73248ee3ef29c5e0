// A file written from scratch that never writes through a symbolic link in
// its place, and whose failures name it: every file the program writes goes
// through one. Belongs to the thread that creates it; nothing here locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zoetra {

// Why writing a file failed, with the file's path.
struct OutputError {
    enum Reason { NONE, SYMBOLIC_LINK, NOT_A_FILE, SYSTEM };
    Reason reason = NONE;
    int systemError = 0; // errno, for SYSTEM
    std::string path;
};

// The reason alone, for a message that names error.path itself.
[[nodiscard]] std::string describeOutputError(const OutputError& error);

class OutputFile {
public:
    // Creates path or empties the regular file there. Refuses a symbolic link
    // and anything that is not a regular file (a FIFO does not block). Null
    // on failure, with *error saying why; the caller owns the OutputFile.
    [[nodiscard]] static std::unique_ptr<OutputFile> create(const std::string& path, OutputError* error);

    // Closes the file if close was not called; a failure then goes unseen.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes all size bytes at the end of what was written, or at offset.
    // False when they could not all be written; error() says why.
    [[nodiscard]] bool write(const void* data, std::size_t size);
    [[nodiscard]] bool writeAt(std::uint64_t offset, const void* data, std::size_t size);

    // Closes the file. False when this or an earlier write failed.
    [[nodiscard]] bool close();

    [[nodiscard]] const OutputError& error() const { return error_; }

private:
    OutputFile(int descriptor, std::string path);
    bool fail(int systemError);

    int descriptor_;
    std::uint64_t end_ = 0;
    OutputError error_;
};

// Writes size bytes as the whole of path; an error with reason NONE on success.
[[nodiscard]] OutputError writeWholeFile(const std::string& path, const void* data, std::size_t size);

} // namespace zoetra
