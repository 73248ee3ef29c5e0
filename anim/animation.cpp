#include "anim/animation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "decode/planar.h"
#include "platform/cores.h"
#include "platform/read_ahead.h"

namespace zoetra {

namespace {

bool allocScratch(ChunkReader& reader, const Animation& animation)
{
    reader.chunkyBufferSize = std::size_t { chunkyStrideFor(static_cast<std::uint32_t>(animation.width)) }
        * static_cast<std::size_t>(animation.height);
    reader.chunkyBuffer = allocUninitialised<std::uint8_t>(reader.chunkyBufferSize);
    reader.audioScratch = allocUninitialised<std::int8_t>(static_cast<std::size_t>(animation.maxSoundSize));
    reader.pictureBlock = allocUninitialised<std::uint8_t>(animation.maxDecodedBytes);
    return reader.chunkyBuffer && reader.audioScratch && reader.pictureBlock;
}

std::uint64_t frameBufferBytes(const Animation& animation)
{
    return std::uint64_t(animation.width) * std::uint64_t(animation.height) * 4
        + std::uint64_t(animation.maxSoundSize);
}

// Bytes of the file from offset on, by the size it last had (reaches() asks
// again past it); at least known, what a read there delivered.
std::uint64_t bytesFrom(const File& file, std::uint64_t offset, std::uint64_t known)
{
    const std::uint64_t size = file.sizeSeen();
    return size > offset ? std::max<std::uint64_t>(size - offset, known) : known;
}

// Once this many chunks are indexed, the index makes room for as many more
// as the rest of the file would hold if its chunks were like those, and an
// eighth over: a file of a million small chunks then does not grow its index
// twenty times over, copying it each time. Never for more than
// SCAN_RESERVE_MAX entries; a longer index grows as it goes.
constexpr std::size_t SCAN_ESTIMATE_AFTER = 64;
constexpr std::uint64_t SCAN_RESERVE_MAX = std::uint64_t { 1 } << 22;

void reserveLikelyChunks(std::vector<FrameIndexNode>& chunks, std::uint64_t fileSize, std::uint64_t indexedBytes,
                         std::size_t chunkLimit)
{
    const std::uint64_t averageSize = indexedBytes / chunks.size();
    const std::uint64_t likely = fileSize / averageSize;
    try {
        chunks.reserve(static_cast<std::size_t>(
            std::min({ likely + likely / 8, SCAN_RESERVE_MAX, std::uint64_t { chunkLimit } })));
    } catch (const std::bad_alloc&) {
        // Only slower: the index grows as it goes.
    }
}

// The chunk headers, as the index is made. A run of small chunks comes from
// a window of the file read in one call; the header after a chunk of a
// quarter window or more is read on its own, so that the bodies of large
// chunks are not copied only to be skipped. A long run of small chunks means
// copying nearly all of the file, which is one thread's bound: from its
// seventeenth window on, with 8 MiB or more of the file left, the run is
// read ahead on other cores.
class HeaderReader {
public:
    explicit HeaderReader(File& file) : file_(file) {}

    [[nodiscard]] bool allocate()
    {
        window_.reset(new (std::nothrow) std::uint8_t[SCAN_WINDOW_SIZE]);
        return window_ != nullptr;
    }

    // Up to a header's bytes at offset, after a chunk of previousSize bytes
    // (0 for the first); returns how many arrived.
    std::size_t read(std::uint64_t offset, std::uint8_t* header, std::uint32_t previousSize)
    {
        if (offset < windowOffset_ || offset - windowOffset_ + CHUNK_HEADER_SIZE > windowLength_) {
            if (previousSize >= SCAN_WINDOW_SIZE / 4) {
                windowsInARow_ = 0;
                return file_.readAt(offset, header, CHUNK_HEADER_SIZE);
            }
            if (windowsInARow_ == SCAN_WINDOWS_BEFORE_READ_AHEAD && startReadAhead(offset))
                return readAhead_->read(offset, header, CHUNK_HEADER_SIZE);
            windowsInARow_ = std::min(windowsInARow_ + 1, SCAN_WINDOWS_BEFORE_READ_AHEAD);
            windowOffset_ = offset;
            windowLength_ = file_.readAt(offset, window_.get(), SCAN_WINDOW_SIZE);
        }
        const std::size_t got = static_cast<std::size_t>(
            std::min<std::uint64_t>(CHUNK_HEADER_SIZE, windowLength_ - (offset - windowOffset_)));
        std::memcpy(header, window_.get() + (offset - windowOffset_), got);
        return got;
    }

private:
    static constexpr std::size_t SCAN_WINDOW_SIZE = 64 * 1024;
    static constexpr unsigned SCAN_WINDOWS_BEFORE_READ_AHEAD = 16;
    // A few threads with large pieces keep ahead of the scan; more threads,
    // or smaller pieces, add handing over more than they add copying.
    static constexpr unsigned SCAN_READ_AHEAD_THREADS = 4;
    static constexpr std::size_t SCAN_READ_AHEAD_PIECE = 1024 * 1024;
    // Below this, one thread copies the rest in about the time that starting
    // the helpers takes.
    static constexpr std::uint64_t SCAN_READ_AHEAD_LEAST = 8 * 1024 * 1024;

    bool startReadAhead(std::uint64_t offset)
    {
        if (!readAheadTried_ && file_.sizeSeen() > offset && file_.sizeSeen() - offset >= SCAN_READ_AHEAD_LEAST) {
            readAheadTried_ = true;
            readAhead_ = ReadAhead::start(file_, std::min(usableCores(), SCAN_READ_AHEAD_THREADS),
                                          SCAN_READ_AHEAD_PIECE);
        }
        return readAhead_ != nullptr;
    }

    File& file_;
    std::unique_ptr<std::uint8_t[]> window_;
    std::uint64_t windowOffset_ = 0;
    std::size_t windowLength_ = 0;
    unsigned windowsInARow_ = 0; // windows read since the last chunk of a quarter window or more
    bool readAheadTried_ = false;
    std::unique_ptr<ReadAhead> readAhead_;
};

} // namespace

std::string describeScanEnd(const ScanEnd& end, std::size_t chunksBefore)
{
    const std::size_t number = chunksBefore + 1;
    char text[200];
    switch (end.reason) {
    case ScanEnd::END_OF_FILE:
    case ScanEnd::CHUNK_LIMIT:
        return {};
    case ScanEnd::SHORT_HEADER:
        std::snprintf(text, sizeof text, "file ends inside the header of chunk %zu at byte %llu: %llu of its %u bytes",
                      number, static_cast<unsigned long long>(end.offset + end.bytesLeft),
                      static_cast<unsigned long long>(end.bytesLeft), unsigned { CHUNK_HEADER_SIZE });
        break;
    case ScanEnd::PAST_END:
        std::snprintf(text, sizeof text, "file ends inside chunk %zu at byte %llu: %llu bytes of a %lu-byte chunk",
                      number, static_cast<unsigned long long>(end.offset + end.bytesLeft),
                      static_cast<unsigned long long>(end.bytesLeft), static_cast<unsigned long>(end.chunkSize));
        break;
    case ScanEnd::SMALLER_THAN_HEADER:
        std::snprintf(text, sizeof text,
                      "chunk %zu at byte %llu claims %lu bytes, fewer than its header; the %llu bytes from there on "
                      "are not read",
                      number, static_cast<unsigned long long>(end.offset), static_cast<unsigned long>(end.chunkSize),
                      static_cast<unsigned long long>(end.bytesLeft));
        break;
    case ScanEnd::NO_MEMORY:
        std::snprintf(text, sizeof text, "out of memory for the index at chunk %zu at byte %llu; the %llu bytes "
                      "from there on are not read",
                      number, static_cast<unsigned long long>(end.offset),
                      static_cast<unsigned long long>(end.bytesLeft));
        break;
    }
    return text;
}

std::string describeScanEnd(const Animation& animation)
{
    return describeScanEnd(animation.scanEnd, animation.chunks.size());
}

namespace {

// How much of the file opening walks and what it keeps.
struct OpenScope {
    std::size_t chunkLimit = SIZE_MAX;
    bool keepIndex = true;    // else only the summary fields and the count
    bool readerBlocks = true; // the scratch that readNextChunk and readChunkAt decode in
};

std::unique_ptr<Animation> openScoped(const std::string& path, OpenFailure* failure, const OpenScope& scope,
                                      std::size_t& count)
{
    auto fail = [failure](OpenFailure::Reason reason, int systemError = 0) -> std::unique_ptr<Animation> {
        if (failure)
            *failure = OpenFailure { reason, systemError };
        return nullptr;
    };

    int systemError = 0;
    std::unique_ptr<File> file = File::open(path, &systemError);
    if (!file)
        return systemError == ENOMEM ? fail(OpenFailure::NO_MEMORY) : fail(OpenFailure::CANNOT_OPEN, systemError);
    std::unique_ptr<Animation> animation(new (std::nothrow) Animation);
    if (!animation)
        return fail(OpenFailure::NO_MEMORY);
    File& scan = *file;
    animation->reader.file = std::move(file);

    std::uint32_t largestWidth = 0, largestHeight = 0, largestPlanes = 0, largestSound = 0, largestChunk = 0,
                  largestDecoded = 0;
    bool nonPalette = false;
    bool sixPlanes = false;
    bool allSixPlanesHalfBrite = true;
    HeaderReader headers(scan);
    if (!headers.allocate())
        return fail(OpenFailure::NO_MEMORY);
    std::uint8_t bytes[CHUNK_HEADER_SIZE];
    ScanEnd& end = animation->scanEnd;
    std::uint64_t offset = 0;
    std::uint32_t previousSize = 0;
    count = 0;
    for (;; ++count) {
        const std::size_t got = headers.read(offset, bytes, previousSize);
        end = ScanEnd { got == 0 ? ScanEnd::END_OF_FILE : ScanEnd::SHORT_HEADER, offset, got, 0 };
        if (got != 0 && count == scope.chunkLimit) {
            end = ScanEnd { ScanEnd::CHUNK_LIMIT, offset, bytesFrom(scan, offset, got), 0 };
            break;
        }
        if (got != sizeof bytes)
            break;
        const ChunkHeader header = parseChunkHeader(bytes);
        end.chunkSize = header.chunkSize;
        // A chunk smaller than its own header would send the scan backwards.
        if (header.chunkSize < CHUNK_HEADER_SIZE) {
            end.reason = ScanEnd::SMALLER_THAN_HEADER;
            end.bytesLeft = bytesFrom(scan, offset, got);
            break;
        }
        if (!scan.reaches(offset + header.chunkSize)) {
            end.reason = ScanEnd::PAST_END;
            end.bytesLeft = bytesFrom(scan, offset, got);
            break;
        }
        const ChunkLayout layout = layoutChunk(header);
        const std::uint32_t samples = layout.samplesPerChannel;
        if (scope.keepIndex) {
            try {
                animation->chunks.push_back(
                    FrameIndexNode { offset, header.chunkSize, static_cast<std::uint16_t>(samples), header.info });
            } catch (const std::bad_alloc&) {
                end.reason = ScanEnd::NO_MEMORY;
                end.bytesLeft = bytesFrom(scan, offset, got);
                break;
            }
            if (count + 1 == SCAN_ESTIMATE_AFTER)
                reserveLikelyChunks(animation->chunks, scan.sizeSeen(), offset + header.chunkSize, scope.chunkLimit);
        }
        if (count == 0) {
            animation->sampleRate = header.sampleRate() ? header.sampleRate() : SAMPLE_RATE;
            animation->silentChunkMicros = silentChunkMicrosFor(header.framesPerSecond());
            animation->pixelShape = header.pixelShape();
        }
        // A read that fails a chunk still reads it, so its size counts even
        // when the chunk cannot be read.
        largestChunk = std::max(largestChunk, header.chunkSize);
        // A chunk that does not fit in its own size never reaches the
        // buffers, so it leaves their size and the picture's to the others.
        // Its time stays in the timeline, where it plays as a failed read,
        // and the rates still come from the first chunk, as they do when a
        // read of it fails.
        if (!chunkFitsItself(header, layout)) {
            ++animation->unreadableChunks;
        } else {
            largestWidth = std::max<std::uint32_t>(largestWidth, header.width);
            largestHeight = std::max<std::uint32_t>(largestHeight, header.height);
            largestPlanes = std::max<std::uint32_t>(largestPlanes, header.planeCount);
            largestSound = std::max(largestSound, layout.soundBytes);
            if (planeArrangement(header.layout()))
                largestDecoded = std::max(largestDecoded, static_cast<std::uint32_t>(layout.decodedBytes()));
            if (header.encoding() != 0)
                nonPalette = true;
            if (header.planeCount == 6) {
                sixPlanes = true;
                allSixPlanesHalfBrite = allSixPlanesHalfBrite && header.halfBrite();
            }
        }
        animation->totalSamples += samples;
        if (samples == 0)
            ++animation->silentChunks;
        offset += header.chunkSize;
        previousSize = header.chunkSize;
    }

    animation->width = static_cast<std::int32_t>(largestWidth);
    animation->height = static_cast<std::int32_t>(largestHeight);
    animation->planeCount = static_cast<std::int32_t>(largestPlanes);
    animation->maxSoundSize = static_cast<std::int32_t>(largestSound);
    animation->maxChunkSize = largestChunk;
    animation->maxDecodedBytes = largestDecoded;
    animation->flags = (nonPalette ? ANIMF_NONPALETTE : 0) | (largestSound > 0 ? ANIMF_AUDIO : 0)
        | (sixPlanes && allSixPlanesHalfBrite ? ANIMF_HALFBRITE : 0);

    if (count == 0)
        return fail(OpenFailure::NO_CHUNKS);
    if (animation->unreadableChunks == count)
        return fail(OpenFailure::NO_READABLE_CHUNKS);
    if (frameBufferBytes(*animation) > ANIM_MAX_FRAME_BUFFER_BYTES)
        return fail(OpenFailure::TOO_LARGE);
    if (scope.readerBlocks && !allocScratch(animation->reader, *animation))
        return fail(OpenFailure::NO_MEMORY);
    if (failure)
        *failure = OpenFailure {};
    return animation;
}

} // namespace

std::unique_ptr<Animation> openAnimation(const std::string& path, OpenFailure* failure)
{
    std::size_t count = 0;
    return openScoped(path, failure, OpenScope {}, count);
}

std::unique_ptr<Animation> openFirstChunks(const std::string& path, std::size_t chunkLimit, OpenFailure* failure)
{
    std::size_t count = 0;
    return openScoped(path, failure, OpenScope { chunkLimit, true, false }, count);
}

FileSummary summariseFile(const std::string& path, OpenFailure* failure)
{
    FileSummary summary;
    summary.animation = openScoped(path, failure, OpenScope { SIZE_MAX, false, false }, summary.chunkCount);
    if (summary.animation)
        summary.animation->reader.file.reset();
    return summary;
}

std::unique_ptr<Animation> openForReading(const std::string& path, std::array<FrameBuffer*, 2>& buffers,
                                           OpenFailure* failure)
{
    buffers = { nullptr, nullptr };
    std::unique_ptr<Animation> animation = openAnimation(path, failure);
    if (!animation)
        return nullptr;
    buffers[0] = allocFrameBuffer(*animation);
    buffers[1] = buffers[0] ? allocFrameBuffer(*animation) : nullptr;
    if (!buffers[1]) {
        buffers = { nullptr, nullptr };
        if (failure)
            *failure = OpenFailure { OpenFailure::NO_MEMORY, 0 };
        return nullptr;
    }
    return animation;
}

void closeAnimation(std::unique_ptr<Animation> animation)
{
    // Members free themselves: the file, the index, the frame buffers and
    // the scratch buffers all belong to the Animation.
    animation.reset();
}

FrameBuffer* allocFrameBuffer(Animation& animation)
{
    const std::size_t pixelCount = std::size_t(animation.width) * std::size_t(animation.height);
    std::unique_ptr<FrameBuffer> buffer(new (std::nothrow) FrameBuffer);
    if (!buffer)
        return nullptr;
    buffer->storage = allocZeroed<std::byte>(pixelCount * 4 + std::size_t(animation.maxSoundSize));
    if (!buffer->storage)
        return nullptr;
    buffer->pixels = reinterpret_cast<std::uint32_t*>(buffer->storage.get());
    buffer->audioData = reinterpret_cast<std::int8_t*>(buffer->storage.get() + pixelCount * 4);
    buffer->width = animation.width;
    buffer->height = animation.height;
    buffer->bytesPerRow = animation.width * 4;
    FrameBuffer* result = buffer.get();
    try {
        animation.frameBuffers.push_back(std::move(buffer));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return result;
}

std::unique_ptr<ChunkReader> makeChunkReader(const Animation& animation)
{
    std::unique_ptr<ChunkReader> reader(new (std::nothrow) ChunkReader);
    if (!reader)
        return nullptr;
    reader->file = animation.reader.file->duplicate();
    if (!reader->file || !allocScratch(*reader, animation))
        return nullptr;
    return reader;
}

void applyRateOverride(Animation& animation, const RateOverride& rateOverride)
{
    if (rateOverride.sampleRate)
        animation.sampleRate = rateOverride.sampleRate;
    if (rateOverride.framesPerSecond)
        animation.silentChunkMicros = silentChunkMicrosFor(rateOverride.framesPerSecond);
}

std::uint64_t getRunningTime(const Animation& animation)
{
    const std::uint64_t silentMs = std::uint64_t { animation.silentChunkMicros } * animation.silentChunks / 1000;
    if (animation.sampleRate == 0)
        return silentMs;
    return silentMs + animation.totalSamples * 1000 / animation.sampleRate;
}

bool hasStereoAudio(const Animation& animation)
{
    return std::any_of(animation.chunks.begin(), animation.chunks.end(), [](const FrameIndexNode& node) {
        return (node.info & INFOF_STEREO) != 0 && node.samplesPerChannel > 0;
    });
}

} // namespace zoetra
