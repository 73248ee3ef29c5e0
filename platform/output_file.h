// Files written from scratch into a folder opened once, so that nothing can
// redirect them once writing has started: each is written under a temporary
// name beside its own and renamed into place when it is whole, never
// through a symbolic link, and never over a file the folder protects (the
// input). Their failures name them. Every file the program writes goes
// through one.
// An OutputFolder may be used from any thread once protect has been called;
// an OutputFile belongs to the thread that created it and works in its
// folder's descriptor, so the folder outlives it. Nothing here locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zoetra {

// Why writing a file failed, with the file's path.
struct OutputError {
    enum Reason { NONE, SYMBOLIC_LINK, NOT_A_FILE, INPUT_FILE, SYSTEM };
    Reason reason = NONE;
    int systemError = 0; // errno, for SYSTEM
    std::string path;
};

// The reason alone, for a message that names error.path itself.
[[nodiscard]] std::string describeOutputError(const OutputError& error);

// A file by device and inode, whatever path reaches it.
struct FileIdentity {
    std::uint64_t device = 0, inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at path, following symbolic links; none (all
// zero) when there is none.
[[nodiscard]] FileIdentity identityOf(const std::string& path);

class OutputFile;

class OutputFolder {
public:
    // Opens the folder at path, which must exist; a symbolic link in its
    // place is refused. Null on failure, with *error saying why.
    [[nodiscard]] static std::unique_ptr<OutputFolder> open(const std::string& path, OutputError* error);

    // Opens the folder that holds filePath ("." for a bare name, following
    // links on the way there) and sets *name to the file's name in it.
    [[nodiscard]] static std::unique_ptr<OutputFolder> openParent(const std::string& filePath, std::string* name,
                                                                  OutputError* error);

    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // A file that no output may replace. Before the folder is shared.
    void protect(FileIdentity identity) { protected_ = identity; }

    // Whether name is in the folder and is the protected file.
    [[nodiscard]] bool isProtected(const std::string& name) const;

    // Starts the file name under a temporary name; the OutputFile's close
    // puts it in place, and dropping it unclosed removes it. Refuses a
    // symbolic link, anything but a regular file and the protected file in
    // name's place, without touching it. Null on failure.
    [[nodiscard]] std::unique_ptr<OutputFile> create(const std::string& name, OutputError* error) const;

    // Writes size bytes as the whole of name; an error with reason NONE on success.
    [[nodiscard]] OutputError writeWholeFile(const std::string& name, const void* data, std::size_t size) const;

    // Removes name when it is a regular file; anything else is left alone.
    [[nodiscard]] OutputError removeFile(const std::string& name) const;

    // The names in the folder, "." and ".." left out.
    [[nodiscard]] OutputError listNames(std::vector<std::string>& names) const;

    // name as messages show it: the folder's path as given, then name.
    [[nodiscard]] std::string pathOf(const std::string& name) const { return prefix_ + name; }

private:
    OutputFolder(int descriptor, std::string prefix);

    int descriptor_;
    std::string prefix_;
    FileIdentity protected_;
};

class OutputFile {
public:
    // Removes the temporary file if close was not called.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes all size bytes at the end of what was written, or at offset.
    // False when they could not all be written; error() says why.
    [[nodiscard]] bool write(const void* data, std::size_t size);
    [[nodiscard]] bool writeAt(std::uint64_t offset, const void* data, std::size_t size);

    // Closes the file and renames it into place. False, with the temporary
    // file removed and nothing under the final name changed, when this or
    // an earlier write failed.
    [[nodiscard]] bool close();

    [[nodiscard]] const OutputError& error() const { return error_; }

private:
    friend class OutputFolder;
    OutputFile(int folder, int descriptor, std::string temporary, std::string name, std::string path,
               FileIdentity protectedFile);
    bool fail(int systemError);
    void discard();

    int folder_;     // the folder's descriptor, not owned
    int descriptor_; // the temporary file's
    std::string temporary_, name_;
    FileIdentity protected_;
    std::uint64_t end_ = 0;
    OutputError error_;
};

} // namespace zoetra
