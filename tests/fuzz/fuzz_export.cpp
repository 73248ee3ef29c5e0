// libFuzzer target: --export on arbitrary file bytes (a file in $TMPDIR, opened
// by path) into one directory, emptied between inputs. Any bytes give an
// exit code the command line defines, write nothing outside that directory,
// leave no temporary file in it and no more pictures than the file has
// chunks, each a PNG no larger than the file's largest picture; a file of
// many chunks is exported cut short after as many as its size allows.
// --check on one thread and on two, sharing a file long enough in short
// runs, reports the same.
#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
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
#include "cli/export.h"
#include "cli/stop_signals.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/input_file.h"
#include "tests/fuzz/written_file.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zoetra;
namespace fs = std::filesystem;

// Pixels exported for one input at most: a picture costs its decoding and
// its compression. As many for each of the input's bytes as a file of
// one-plane pictures holds, or a few small pictures. A short
// input can claim many empty pictures of the largest size, which would only
// measure zlib; such a file is not exported (fuzz_thumbnail reads those).
constexpr std::uint64_t PIXELS_PER_INPUT_BYTE = 8;
constexpr std::uint64_t PIXELS_ANY_INPUT = 4096;
// Pictures written for one input at most: each costs a compressor's set-up
// and a file's creation, reading back and removal, whatever its size, so a
// file of many small chunks would mostly measure those (a corpus grown for
// a while holds chunks of a few hundred bytes, and the fuzzer spends its
// time on its longest inputs, of up to 32 kB). The export of a file with
// more chunks reads a copy cut short after that many, as a file can end
// after any chunk; --check still reads all of it.
constexpr std::size_t INPUT_BYTES_PER_FILE = 2048;
constexpr std::size_t FILES_ANY_INPUT = 3;

// Two encoding threads, so that pictures are encoded out of turn and must
// still be written in it (once the pictures are large enough for the pool to
// start threads), and --check on two beside one, the fewest that can share
// the chunks: a thread a core, as the command line starts, would mostly
// measure how fast the sanitizers start threads.
constexpr unsigned EXPORT_THREADS = 2;
constexpr unsigned CHECK_THREADS = 2;
// The runs of chunks that --check's threads take in turn, far shorter than
// the command line's, so that a file of a few kilobytes is shared. A file
// shorter than one run is read on one thread however many are given, so
// only a longer one is checked on two as well.
constexpr std::uint64_t CHECK_RUN_BYTES = 2048;

constexpr std::size_t WAV_HEAD_BYTES = 12; // "RIFF", the size of the rest, "WAVE"

// What an input's file says before it is exported.
struct Expected {
    std::size_t chunkCount = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

fs::path madeDirectory(const fs::path& path)
{
    std::error_code error;
    fuzz::check(fs::create_directory(path, error), "the export directory can be made");
    return path;
}

// What the file at path says before it is exported: nothing when it does
// not open.
Expected expectedOf(const std::string& path)
{
    const FileSummary summary = summariseFile(path);
    if (!summary.animation)
        return {};
    return { summary.chunkCount, summary.animation->width, summary.animation->height };
}

// How many bytes of the file at path, size bytes long, its first chunks
// take; all of them when it opens with no more chunks than that.
std::size_t firstChunksBytes(const std::string& path, std::size_t size, std::size_t chunks)
{
    const std::unique_ptr<Animation> first = openFirstChunks(path, chunks);
    if (!first || first->chunks.size() < chunks)
        return size;
    const FrameIndexNode& last = first->chunks[chunks - 1];
    return static_cast<std::size_t>(std::min<std::uint64_t>(size, last.fileOffset + last.chunkSize));
}

// The export directory inside a private one, so that a file written beside
// the export shows up there; both held open for the whole run.
struct ExportPlace {
    testing::TempDir root;
    fs::path dir = madeDirectory(root.path() / "export");
    fuzz::WrittenFolder rootFolder { root.path() };
    fuzz::WrittenFolder exportFolder { dir };
};

const ExportPlace& exportPlace()
{
    static const ExportPlace place;
    return place;
}

void checkPng(const fuzz::WrittenFolder& folder, const std::string& name, const Expected& expected)
{
    const fuzz::PngSize size = folder.pngSize(name);
    fuzz::check(size.width >= 1 && size.height >= 1 && size.width <= static_cast<std::uint32_t>(expected.width)
                    && size.height <= static_cast<std::uint32_t>(expected.height),
                "an exported picture fits the file's largest picture");
}

void checkWav(const fuzz::WrittenFolder& folder, const std::string& name)
{
    const fuzz::WrittenHead head = folder.readHead(name, WAV_HEAD_BYTES);
    fuzz::check(head.bytes.size() == WAV_HEAD_BYTES && std::memcmp(head.bytes.data(), "RIFF", 4) == 0
                    && std::memcmp(&head.bytes[8], "WAVE", 4) == 0 && fuzz::load32le(&head.bytes[4]) == head.size - 8,
                "a finished export has a WAV whose RIFF size is the file's");
}

// Whether name is one that the export gives a picture: "frame", digits, ".png".
bool isPictureName(std::string_view name)
{
    constexpr std::string_view PREFIX = "frame", SUFFIX = ".png";
    if (name.size() <= PREFIX.size() + SUFFIX.size() || !name.starts_with(PREFIX) || !name.ends_with(SUFFIX))
        return false;
    const std::string_view digits = name.substr(PREFIX.size(), name.size() - PREFIX.size() - SUFFIX.size());
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Checks what the export left, then empties its directory for the next input.
void checkExport(int code, const std::string& errText, const Expected& expected)
{
    const ExportPlace& place = exportPlace();
    const std::vector<fuzz::WrittenEntry> beside = place.rootFolder.list();
    fuzz::check(beside.size() == 1, "the export directory stays");
    fuzz::check(beside[0].name == place.dir.filename().string() && beside[0].type == DT_DIR,
                "nothing is written beside the export directory");

    const std::vector<fuzz::WrittenEntry> written = place.exportFolder.list();
    std::size_t pictures = 0;
    bool hasWav = false;
    for (const fuzz::WrittenEntry& entry : written) {
        fuzz::check(entry.type == DT_REG, "the export directory holds plain files only");
        if (isPictureName(entry.name)) {
            ++pictures;
            checkPng(place.exportFolder, entry.name, expected);
        } else if (entry.name == "audio.wav") {
            hasWav = true;
        } else {
            fuzz::check(entry.name == "frames.txt",
                        "the export leaves its pictures, its list and its sound: no temporary file");
        }
    }
    fuzz::check(pictures <= expected.chunkCount, "no more pictures than the file has chunks");
    if (code == EXIT_CLI_OK) {
        fuzz::check(hasWav, "a finished export has its WAV");
        checkWav(place.exportFolder, "audio.wav");
    }
    if (code == EXIT_CLI_NO_FILE)
        fuzz::check(!errText.empty(), "a failed export says why");

    for (const fuzz::WrittenEntry& entry : written)
        place.exportFolder.remove(entry.name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::InputFile input;
    input.assign(data, size);

    Expected expected = expectedOf(input.path());
    const std::uint64_t pixels = std::uint64_t(expected.width) * std::uint64_t(expected.height);
    if (pixels * expected.chunkCount > PIXELS_ANY_INPUT + PIXELS_PER_INPUT_BYTE * size)
        return 0;
    std::size_t exported = size;
    if (const std::size_t files = FILES_ANY_INPUT + size / INPUT_BYTES_PER_FILE; expected.chunkCount > files) {
        exported = firstChunksBytes(input.path(), size, files);
        input.assign(data, exported);
        expected = expectedOf(input.path());
    }

    std::ostringstream err;
    const int code = runExport(exportPlace().dir.string(), input.path(), {}, EXPORT_THREADS, err);
    // The export takes SIGINT and SIGTERM while it runs; one that came was
    // meant for libFuzzer (a run stopped by hand), which takes it now that
    // the export has put its handlers back, rather than the fuzzing going on
    // or saving the input as a crash.
    if (const int signal = StopSignals::caught()) {
        std::raise(signal);
        return 0;
    }
    fuzz::check(code == EXIT_CLI_OK || code == EXIT_CLI_NO_FILE || code == EXIT_CLI_DAMAGED,
                "the export ends with a code the command line defines");
    fuzz::check(input.holds(data, exported), "the exported file itself is left alone");
    checkExport(code, err.str(), expected);

    if (exported < size)
        input.assign(data, size);

    std::ostringstream oneOut, oneErr;
    const int one = runCheck(input.path(), {}, 1, oneOut, oneErr);
    if (size < CHECK_RUN_BYTES)
        return 0;
    std::ostringstream manyOut, manyErr;
    const int many = runCheck(input.path(), {}, CHECK_THREADS, manyOut, manyErr, CLI_PIXELS_PER_BYTE, CHECK_RUN_BYTES);
    fuzz::check(one == many && oneOut.str() == manyOut.str() && oneErr.str() == manyErr.str(),
                "--check reports the same on one thread and on more");
    return 0;
}
