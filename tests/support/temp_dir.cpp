/*
 * Gives tests a scratch directory that lives as long as its TempDir, and finds the optional sample
 * folders, with an empty path standing for none.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace zoetra::testing {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zoetra-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in pattern, so path_ is set only
    // afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary directory");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path samplesDir()
{
    if (const char* dir = std::getenv("ZOETRA_SAMPLES"); dir && *dir)
        return dir;
    std::filesystem::path dir = ZOETRA_DEFAULT_SAMPLES;
    std::error_code error;
    return std::filesystem::is_directory(dir, error) ? dir : std::filesystem::path();
}

std::filesystem::path converterSamplesDir()
{
    const std::filesystem::path samples = samplesDir();
    std::error_code error;
    // Without the test for empty, the joined path would be a relative "agaconv" in the current
    // directory.
    if (samples.empty() || !std::filesystem::is_directory(samples / "agaconv", error))
        return {};
    return samples / "agaconv";
}

} // namespace zoetra::testing
