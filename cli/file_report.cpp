/*
 * Turns the results of opening, scanning and reading an animation file into lines on the caller's
 * stream, each begun by about(). It also weighs the pixels a file claims against the bytes of its
 * chunks, from the index and the chunk headers alone, without decoding a picture. Nothing is kept
 * between calls: what is reported comes from the Animation that openWithBuffers fills in, or from
 * the FailedReads a caller has gathered.
 */
#include "cli/file_report.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>

#include "anim/chunk.h"
#include "platform/file.h"
#include "texts/open_failure.h"
#include "texts/terminal.h"

namespace zoetra {

std::string about(std::string_view path)
{
    return "zoetra: " + escapeForTerminal(path) + ": ";
}

std::string describeForTerminal(const OutputError& error)
{
    return about(error.path) + describeOutputError(error);
}

bool openWithBuffers(std::string_view path, const RateOverride& rateOverride, std::ostream& err, OpenedFile& opened)
{
    OpenFailure failure;
    opened.animation = openForReading(std::string(path), opened.buffers, &failure);
    if (!opened.animation) {
        err << about(path) << describeOpenFailure(failure) << '\n';
        return false;
    }
    // Must follow the null check, as it dereferences the animation.
    applyRateOverride(*opened.animation, rateOverride);
    return true;
}

namespace {

std::uint64_t saturatingProduct(std::uint64_t a, std::uint64_t b)
{
    // b exceeds the rounded-down quotient exactly when a * b would not fit; the test for zero
    // keeps the division defined.
    return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b;
}

// The pixels that the chunks' headers claim, each row rowRepeats times, as
// far as more than limit; a header that cannot be read counts at the index's
// largest picture.
std::uint64_t claimedPixels(const Animation& animation, std::uint64_t limit, std::uint64_t rowRepeats)
{
    // A negative side counts as 0; converted straight to unsigned it would become an enormous one.
    const std::uint64_t largest = std::uint64_t(std::max(animation.width, 0))
        * std::uint64_t(std::max(animation.height, 0)) * rowRepeats;
    std::uint64_t pixels = 0;
    for (const FrameIndexNode& chunk : animation.chunks) {
        std::array<std::uint8_t, CHUNK_HEADER_SIZE> bytes {};
        // A short read counts as a failure too. The header is then parsed from partly or wholly
        // zero bytes, but its sizes go unused.
        const bool read = animation.reader.file
            && animation.reader.file->readAt(chunk.fileOffset, bytes.data(), bytes.size()) == bytes.size();
        const ChunkHeader header = parseChunkHeader(bytes.data());
        pixels += read ? std::uint64_t(header.width) * header.height * rowRepeats : largest;
        // Stopping here spares reading the remaining headers once the answer is known, so a result
        // above limit is only a lower bound.
        if (pixels > limit)
            break;
    }
    return pixels;
}

} // namespace

bool withinPixelLimit(std::string_view path, const Animation& animation, std::uint32_t pixelsPerByte,
                      std::string_view doing, std::ostream& err, std::uint32_t rowRepeats)
{
    std::uint64_t bytes = 0;
    for (const FrameIndexNode& chunk : animation.chunks)
        bytes += chunk.chunkSize;
    // At 1024 pixels a byte the fixed allowance of 2^30 decides until the chunks hold 1 MiB;
    // beyond that the product does.
    const std::uint64_t limit = std::max(CLI_PIXELS_ALWAYS, saturatingProduct(bytes, pixelsPerByte));
    const std::uint64_t said = std::max(CLI_PIXELS_SAID, saturatingProduct(bytes, CLI_PIXELS_PER_BYTE_SAID));
    // Every chunk at the largest picture bounds it; only a file above that
    // bound has its headers read.
    std::uint64_t pixels = saturatingProduct(
        std::uint64_t(std::max(animation.width, 0)) * std::uint64_t(std::max(animation.height, 0)) * rowRepeats,
        animation.chunks.size());
    // A low pixelsPerByte can put limit below said, so the smaller of the two decides whether the
    // estimate suffices. The count itself runs up to limit, which leaves the total complete for
    // the notice below.
    if (pixels > std::min(limit, said))
        pixels = claimedPixels(animation, limit, rowRepeats);
    // Rounds up: 16,800,000 pixels are reported as 17 megapixels.
    const std::uint64_t megapixels = pixels / 1000000 + (pixels % 1000000 != 0);
    if (pixels > limit) {
        err << about(path) << "more than " << megapixels << " megapixels from " << bytes << " bytes of chunks, over "
            << pixelsPerByte << " pixels a byte; --pixels-per-byte raises the limit\n";
        return false;
    }
    if (pixels > said)
        err << about(path) << megapixels << " megapixels " << doing << " from " << bytes << " bytes of chunks\n";
    return true;
}

void reportFailures(std::string_view path, const FailedReads& failed, std::ostream& err)
{
    for (const auto& [chunk, failure] : failed.first)
        err << about(path) << "chunk " << chunk + 1 << ": cannot be read: " << describeReadFailure(failure) << '\n';
    // count includes the named failures: 25 failures with 10 named give "and 15 more".
    if (failed.count > failed.first.size())
        err << about(path) << "and " << failed.count - failed.first.size() << " more failed chunks\n";
}

bool reportScanEnd(std::string_view path, const Animation& animation, std::ostream& err)
{
    return reportScanEnd(path, animation.scanEnd, animation.chunks.size(), err);
}

bool reportScanEnd(std::string_view path, const ScanEnd& end, std::size_t chunksBefore, std::ostream& err)
{
    // An empty description means there is nothing to report, and it decides the return value as
    // well.
    const std::string scanEnd = describeScanEnd(end, chunksBefore);
    if (!scanEnd.empty())
        err << about(path) << scanEnd << '\n';
    return !scanEnd.empty();
}

void reportUnreadableChunks(std::string_view path, const Animation& animation, std::ostream& err)
{
    const std::size_t count = animation.unreadableChunks;
    if (count == 1)
        err << about(path) << "1 chunk cannot be read and is left out of the picture's size\n";
    else if (count > 1)
        err << about(path) << count << " chunks cannot be read and are left out of the picture's size\n";
}

} // namespace zoetra
