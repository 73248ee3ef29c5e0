// A private directory for one test's files, removed with everything in it
// when the object goes. Owned by the test that makes it.
#pragma once

#include <filesystem>
#include <string>

namespace zoetra::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    // The path of a file name inside the directory.
    [[nodiscard]] std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// The folder of real CDXL files, or empty when this machine has none.
std::filesystem::path samplesDir();

// Its folder of files written by today's converter, or empty when absent.
std::filesystem::path converterSamplesDir();

} // namespace zoetra::testing
