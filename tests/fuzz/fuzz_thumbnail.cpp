// libFuzzer target: --thumbnail through the command line on arbitrary file
// bytes (held in memory, opened by path), at the size that the input's first
// byte chooses, into one directory emptied between inputs. Any bytes give
// an exit code the command line defines, leave the input alone and write at
// most the thumbnail, a PNG that fits its size. No input is skipped for what
// its headers claim: the thumbnail's budget (about a second and 64 MB on any
// file) is the assertion, held by libFuzzer's -timeout, -malloc_limit_mb and
// -rss_limit_mb as tools/fuzz.sh gives them.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>

#include "cli/command_line.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/memory_file.h"
#include "tests/fuzz/thumbnail_input.h"
#include "tests/fuzz/written_file.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zoetra;
namespace fs = std::filesystem;

const testing::TempDir& outputDir()
{
    static const testing::TempDir dir;
    return dir;
}

void checkThumbnail(const fs::path& path, int size)
{
    const fuzz::PngSize got = fuzz::pngSize(path);
    fuzz::check(got.width >= 1 && got.height >= 1 && got.width <= static_cast<std::uint32_t>(size)
                    && got.height <= static_cast<std::uint32_t>(size),
                "a thumbnail fits the square of its size");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::MemoryFile input;
    const fuzz::ThumbnailInput parts = fuzz::splitThumbnailInput({ data, size });
    input.assign(parts.file.data(), parts.file.size());

    const fs::path output = outputDir().path() / "thumbnail.png";
    const std::string sizeText = std::to_string(parts.size);
    std::ostringstream out, err;
    const int code = runCommandLine({ "--thumbnail", "--size", sizeText, input.path(), output.string() }, nullptr,
                                    out, err);
    fuzz::check(code == EXIT_CLI_OK || code == EXIT_CLI_NO_FILE || (code == EXIT_CLI_USAGE && parts.size == 0),
                "a thumbnail ends with a code the command line defines");
    fuzz::check(code == EXIT_CLI_OK || !err.str().empty(), "a thumbnail not made says why");
    fuzz::check(input.holds(parts.file.data(), parts.file.size()), "the file itself is left alone");

    std::size_t entries = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(outputDir().path())) {
        ++entries;
        // The type the listing gave: no call on the file.
        fuzz::check(entry.path() == output && !entry.is_symlink() && entry.is_regular_file(),
                    "nothing but the thumbnail is left in its directory");
    }
    fuzz::check(entries == (code == EXIT_CLI_OK ? 1u : 0u), "a thumbnail is written when it is made, and only then");
    if (code == EXIT_CLI_OK) {
        checkThumbnail(output, parts.size);
        fs::remove(output);
    }
    return 0;
}
