// libFuzzer target: the command line's --export on arbitrary file bytes (held
// in memory, opened by path) into one directory, emptied between inputs. Any
// bytes give an exit code the command line defines, write nothing outside
// that directory and no more pictures than the file has chunks, each a PNG
// no larger than the file's largest picture. --check on one thread and on
// three reports the same.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "anim/animation.h"
#include "cli/check.h"
#include "cli/command_line.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/memory_file.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zoetra;
namespace fs = std::filesystem;

// Pixels exported for one input at most: a picture costs its decoding and
// its compression. A short input can claim many empty pictures of the
// largest size, which would only measure zlib; such a file is not exported.
constexpr std::uint64_t EXPORT_PIXEL_BUDGET = std::uint64_t { 1 } << 19;

constexpr std::size_t PNG_HEAD_BYTES = 24; // signature, then IHDR's length, type, width and height
constexpr std::size_t WAV_HEAD_BYTES = 12; // "RIFF", the size of the rest, "WAVE"

// What an input's file says before it is exported.
struct Expected {
    std::size_t chunkCount = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The export directory inside a private one, so that a file written beside
// the export shows up there.
struct ExportPlace {
    ExportPlace()
    {
        std::error_code error;
        fuzz::check(fs::create_directory(dir, error), "the export directory can be made");
    }

    testing::TempDir root;
    fs::path dir = root.path() / "export";
};

const ExportPlace& exportPlace()
{
    static const ExportPlace place;
    return place;
}

std::vector<std::uint8_t> readHead(const fs::path& path, std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    fuzz::check(file != nullptr, "an exported file can be read");
    bytes.resize(std::fread(bytes.data(), 1, count, file));
    std::fclose(file);
    return bytes;
}

std::uint32_t load32be(const std::uint8_t* at)
{
    return std::uint32_t { at[0] } << 24 | std::uint32_t { at[1] } << 16 | std::uint32_t { at[2] } << 8 | at[3];
}

std::uint32_t load32le(const std::uint8_t* at)
{
    return std::uint32_t { at[3] } << 24 | std::uint32_t { at[2] } << 16 | std::uint32_t { at[1] } << 8 | at[0];
}

void checkPng(const fs::path& path, const Expected& expected)
{
    static constexpr std::array<std::uint8_t, 16> PNG_START
        = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R' };
    const std::vector<std::uint8_t> head = readHead(path, PNG_HEAD_BYTES);
    fuzz::check(head.size() == PNG_HEAD_BYTES && std::memcmp(head.data(), PNG_START.data(), PNG_START.size()) == 0,
                "an exported picture is a PNG");
    const std::uint32_t width = load32be(&head[16]);
    const std::uint32_t height = load32be(&head[20]);
    fuzz::check(width >= 1 && height >= 1 && width <= static_cast<std::uint32_t>(expected.width)
                    && height <= static_cast<std::uint32_t>(expected.height),
                "an exported picture fits the file's largest picture");
}

void checkWav(const fs::path& path)
{
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    const std::vector<std::uint8_t> head = readHead(path, WAV_HEAD_BYTES);
    fuzz::check(!error && head.size() == WAV_HEAD_BYTES && std::memcmp(head.data(), "RIFF", 4) == 0
                    && std::memcmp(&head[8], "WAVE", 4) == 0 && load32le(&head[4]) == size - 8,
                "a finished export has a WAV whose RIFF size is the file's");
}

// Checks what the export left, then empties its directory for the next input.
void checkExport(int code, const std::string& errText, const Expected& expected)
{
    const ExportPlace& place = exportPlace();
    std::size_t rootEntries = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(place.root.path())) {
        ++rootEntries;
        fuzz::check(entry.path() == place.dir && entry.symlink_status().type() == fs::file_type::directory,
                    "nothing is written beside the export directory");
    }
    fuzz::check(rootEntries == 1, "the export directory stays");

    std::size_t pictures = 0;
    bool hasWav = false;
    for (const fs::directory_entry& entry : fs::directory_iterator(place.dir)) {
        fuzz::check(entry.symlink_status().type() == fs::file_type::regular,
                    "the export directory holds plain files only");
        if (entry.path().extension() == ".png") {
            ++pictures;
            checkPng(entry.path(), expected);
        } else if (entry.path().filename() == "audio.wav") {
            hasWav = true;
        }
    }
    fuzz::check(pictures <= expected.chunkCount, "no more pictures than the file has chunks");
    if (code == EXIT_CLI_OK) {
        fuzz::check(hasWav, "a finished export has its WAV");
        checkWav(place.dir / "audio.wav");
    }
    if (code == EXIT_CLI_NO_FILE)
        fuzz::check(!errText.empty(), "a failed export says why");

    for (const fs::directory_entry& entry : fs::directory_iterator(place.dir))
        fs::remove_all(entry.path());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::MemoryFile input;
    input.assign(data, size);

    Expected expected;
    if (std::unique_ptr<Animation> animation = openAnimation(input.path())) {
        expected = { animation->chunks.size(), animation->width, animation->height };
        closeAnimation(std::move(animation));
    }
    const std::uint64_t pixels = std::uint64_t(expected.width) * std::uint64_t(expected.height);
    if (pixels * expected.chunkCount > EXPORT_PIXEL_BUDGET)
        return 0;

    const std::string dir = exportPlace().dir.string();
    std::ostringstream out, err;
    const int code = runCommandLine({ "--export", dir, input.path() }, nullptr, out, err);
    fuzz::check(code == EXIT_CLI_OK || code == EXIT_CLI_NO_FILE || code == EXIT_CLI_DAMAGED,
                "the export ends with a code the command line defines");
    fuzz::check(input.holds(data, size), "the exported file itself is left alone");
    checkExport(code, err.str(), expected);

    std::ostringstream oneOut, oneErr, threeOut, threeErr;
    const int one = runCheck(input.path(), {}, 1, oneOut, oneErr);
    const int three = runCheck(input.path(), {}, 3, threeOut, threeErr);
    fuzz::check(one == three && oneOut.str() == threeOut.str() && oneErr.str() == threeErr.str(),
                "--check reports the same on one thread and on three");
    return 0;
}
