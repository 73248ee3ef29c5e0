// libFuzzer target: --thumbnail through the command line on arbitrary file
// bytes (a file in $TMPDIR, opened by path), at the size that the input's first
// byte chooses, into one directory emptied between inputs. Any bytes give
// an exit code the command line defines, leave the input alone and write at
// most the thumbnail, a PNG that fits its size. No input is skipped for what
// its headers claim: the thumbnail's budget (about a second and 64 MB on any
// file) is the assertion, held by libFuzzer's -timeout, -malloc_limit_mb and
// -rss_limit_mb as tools/fuzz.sh gives them.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/input_file.h"
#include "tests/fuzz/thumbnail_input.h"
#include "tests/fuzz/written_file.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zoetra;

// The thumbnail's directory, held open for the whole run.
struct OutputPlace {
    testing::TempDir dir;
    fuzz::WrittenFolder folder { dir.path() };
};

const OutputPlace& outputPlace()
{
    static const OutputPlace place;
    return place;
}

constexpr const char* THUMBNAIL_NAME = "thumbnail.png";

void checkThumbnail(const fuzz::WrittenFolder& folder, int size)
{
    const fuzz::PngSize got = folder.pngSize(THUMBNAIL_NAME);
    fuzz::check(got.width >= 1 && got.height >= 1 && got.width <= static_cast<std::uint32_t>(size)
                    && got.height <= static_cast<std::uint32_t>(size),
                "a thumbnail fits the square of its size");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::InputFile input;
    const fuzz::ThumbnailInput parts = fuzz::splitThumbnailInput({ data, size });
    input.assign(parts.file.data(), parts.file.size());

    const OutputPlace& place = outputPlace();
    const std::string output = place.dir.file(THUMBNAIL_NAME);
    const std::string sizeText = std::to_string(parts.size);
    std::ostringstream out, err;
    const int code = runCommandLine({ "--thumbnail", "--size", sizeText, input.path(), output }, nullptr, out, err);
    fuzz::check(code == EXIT_CLI_OK || code == EXIT_CLI_NO_FILE || (code == EXIT_CLI_USAGE && parts.size == 0),
                "a thumbnail ends with a code the command line defines");
    fuzz::check(code == EXIT_CLI_OK || !err.str().empty(), "a thumbnail not made says why");
    fuzz::check(input.holds(parts.file.data(), parts.file.size()), "the file itself is left alone");

    const std::vector<fuzz::WrittenEntry> written = place.folder.list();
    for (const fuzz::WrittenEntry& entry : written)
        fuzz::check(entry.name == THUMBNAIL_NAME && entry.type == DT_REG,
                    "nothing but the thumbnail is left in its directory");
    fuzz::check(written.size() == (code == EXIT_CLI_OK ? 1u : 0u),
                "a thumbnail is written when it is made, and only then");
    if (code == EXIT_CLI_OK) {
        checkThumbnail(place.folder, parts.size);
        place.folder.remove(THUMBNAIL_NAME);
    }
    return 0;
}
