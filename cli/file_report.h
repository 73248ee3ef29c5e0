// What the commands that look into a file share: the start of their
// messages, opening the file with two frame buffers, the limit on the pixels
// they decode, the chunks that failed and where the scan ended. The command's thread calls these; a FailedReads
// belongs to the thread that notes into it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "anim/animation.h"
#include "anim/frame_reader.h"
#include "platform/output_file.h"

namespace zoetra {

// "zoetra: PATH: ", the start of a message about a file.
[[nodiscard]] std::string about(std::string_view path);

// "zoetra: PATH: why", for a file that could not be written.
[[nodiscard]] std::string describeForTerminal(const OutputError& error);

// The animation owns both buffers.
struct OpenedFile {
    std::unique_ptr<Animation> animation;
    std::array<FrameBuffer*, 2> buffers {};
};

// Opens the file with its two frame buffers at the rates asked for, or says
// why not on err.
[[nodiscard]] bool openWithBuffers(std::string_view path, const RateOverride& rateOverride, std::ostream& err,
                                   OpenedFile& opened);

// How many pixels --check and --export decode at most for each byte of the
// file's chunks (unless --pixels-per-byte says otherwise), and how many they
// decode whatever the file's size. A real file holds a few pixels a byte
// (one plane: eight, a plain colour over its sound a few hundred); a header
// that claims a large picture over a few bytes claims millions. Above
// CLI_PIXELS_PER_BYTE_SAID and CLI_PIXELS_SAID the amount is said before it
// is decoded.
constexpr std::uint32_t CLI_PIXELS_PER_BYTE = 1024;
constexpr std::uint64_t CLI_PIXELS_ALWAYS = std::uint64_t { 1 } << 30;
constexpr std::uint64_t CLI_PIXELS_PER_BYTE_SAID = 64;
constexpr std::uint64_t CLI_PIXELS_SAID = std::uint64_t { 16 } << 20;

// Whether decoding every indexed chunk stays within pixelsPerByte: the
// pixels its chunks' headers claim, each row counted rowRepeats times (as
// often as it is written), against the bytes of its chunks. Says on err how
// many megapixels will be decoded (doing says what to them: "decoded",
// "written as PNG") when that is far more than the file holds, and why it
// refuses when false.
[[nodiscard]] bool withinPixelLimit(std::string_view path, const Animation& animation, std::uint32_t pixelsPerByte,
                                    std::string_view doing, std::ostream& err, std::uint32_t rowRepeats = 1);

// Chunks that failed, the first few of them by number, for the report.
constexpr std::size_t CLI_FAILURES_NAMED = 10;

struct FailedReads {
    std::size_t count = 0;
    std::vector<std::pair<std::size_t, ReadFailure>> first;

    void note(std::size_t chunk, ReadFailure failure)
    {
        ++count;
        if (first.size() < CLI_FAILURES_NAMED)
            first.emplace_back(chunk, failure);
    }

    // Takes in the failures of other chunks, noted in chunk order as these
    // were: the first named of both are among the first named of each.
    void add(const FailedReads& other)
    {
        count += other.count;
        first.insert(first.end(), other.first.begin(), other.first.end());
        std::sort(first.begin(), first.end());
        first.resize(std::min(first.size(), CLI_FAILURES_NAMED));
    }
};

// Names the first failed chunks (counted from 1, as people count) and why,
// one a line ("chunk 21: cannot be read: the file ends inside the chunk"),
// and how many more there were.
void reportFailures(std::string_view path, const FailedReads& failed, std::ostream& err);

// Says where the scan ended when that was not the end of the file; true
// then. The second form is for a scan that kept no index: chunksBefore is
// how many complete chunks it found.
bool reportScanEnd(std::string_view path, const Animation& animation, std::ostream& err);
bool reportScanEnd(std::string_view path, const ScanEnd& end, std::size_t chunksBefore, std::ostream& err);

// Says how many chunks cannot be read and are left out of the picture's
// size, for example "zoetra: PATH: 1 chunk cannot be read and is left out of
// the picture's size"; nothing when there are none.
void reportUnreadableChunks(std::string_view path, const Animation& animation, std::ostream& err);

} // namespace zoetra
