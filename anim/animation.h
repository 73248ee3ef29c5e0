// The index of one CDXL file and the frame buffers that its chunks are decoded
// into. An Animation is opened, given its frame buffers and closed on the GUI
// thread while no player runs; while a player runs, only the frame reader (on
// the player thread) touches its reader. The summary fields and the index
// never change after opening and may be read from any thread, so that further
// readers (makeChunkReader) can read chunks on threads of their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "anim/chunk.h"
#include "platform/file.h"
#include "platform/memory.h"

namespace zoetra {

// Animation flags.
constexpr std::uint32_t ANIMF_NONPALETTE = 1u << 31; // some chunk is not a palette picture
constexpr std::uint32_t ANIMF_AUDIO = 1u << 30;      // some chunk has audio
// Some chunk has 6 planes, and every such chunk is extra-half-brite.
constexpr std::uint32_t ANIMF_HALFBRITE = 1u << 29;

// Audio samples per second and channel when the file gives no rate.
constexpr std::uint32_t SAMPLE_RATE = 11025;
// How long a chunk without audio is shown when the file gives no frame rate.
constexpr std::uint32_t SILENT_CHUNK_MS = 20;

// Largest frame buffer (pixels plus audio area) a file may need; larger
// pictures are refused at opening rather than allocated.
constexpr std::uint64_t ANIM_MAX_FRAME_BUFFER_BYTES = 256u << 20;

// One indexed chunk, in file order.
struct FrameIndexNode {
    std::uint64_t fileOffset;
    std::uint32_t chunkSize;
    std::uint16_t samplesPerChannel;
    std::uint8_t info;
};
// A file of a million chunks indexes in 16 MB.
static_assert(sizeof(FrameIndexNode) == 16);

// Where and why the index scan ended. Anything but END_OF_FILE and
// CHUNK_LIMIT means that bytes after the last indexed chunk make no complete
// chunk.
struct ScanEnd {
    enum Reason {
        END_OF_FILE,         // the file ends right after a chunk
        SHORT_HEADER,        // fewer than a header's bytes follow
        PAST_END,            // the chunk runs past the end of the file
        SMALLER_THAN_HEADER, // the chunk claims fewer bytes than its header has
        NO_MEMORY,           // the index could not grow
        CHUNK_LIMIT,         // as many chunks as asked for are indexed; the file goes on
    };
    Reason reason = END_OF_FILE;
    std::uint64_t offset = 0;    // where the first chunk not indexed starts
    std::uint64_t bytesLeft = 0; // bytes of the file from offset on
    std::uint32_t chunkSize = 0; // what that chunk's header claims, when it has one
};

// One decoded picture and its audio slice, in one zero-filled allocation. The
// Animation that made it owns it; the pointer stays valid until that
// Animation is closed.
struct FrameBuffer {
    std::int8_t* audioData = nullptr; // maxSoundSize bytes after the pixels
    std::int32_t audioLength = 0;     // sample frames; meaningful while audioChannels != 0
    std::int32_t audioChannels = 0;   // 0 none, 1 mono, 2 stereo (interleaved left, right)
    std::int32_t width = 0;           // size of the picture now in the buffer
    std::int32_t height = 0;
    std::int32_t bytesPerRow = 0;     // the Animation's width * 4
    std::uint32_t* pixels = nullptr;  // 0x00RRGGBB; a smaller picture sits top left

    Block<std::byte> storage;
};

// What one reader of an Animation's chunks keeps between reads: its own
// File on the animation's file, the chunk it read last and its decoding
// scratch, sized for the Animation's largest chunk. One thread at a time.
struct ChunkReader {
    std::unique_ptr<File> file;
    // The chunk read last; none means the next read starts over.
    std::optional<std::size_t> currentChunk;
    // One pen byte per pixel, rows chunkyStrideFor(width) apart.
    Block<std::uint8_t> chunkyBuffer;
    std::size_t chunkyBufferSize = 0;
    // The colours of the chunk being decoded and, for HAM, every pen's rule;
    // made anew for each chunk.
    ColourTable colourTable {};
    HamTable hamTable {};
    // Where a stereo slice lands before it is interleaved; maxSoundSize bytes.
    Block<std::int8_t> audioScratch;
    // The palette and planes of the chunk being read; maxDecodedBytes bytes,
    // so that reading a chunk allocates nothing.
    Block<std::uint8_t> pictureBlock;
    // The buffer this reader last left a picture in: a chunk without a
    // decoder shows that picture, whichever of the caller's buffers it goes to.
    const FrameBuffer* lastPicture = nullptr;
};

struct Animation {
    // Maxima over the indexed chunks that can be read (chunkFitsItself);
    // maxChunkSize is over all of them.
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t planeCount = 0;
    std::uint32_t flags = 0;
    std::int32_t maxSoundSize = 0;    // bytes as stored, both channels of a stereo slice
    std::uint32_t maxChunkSize = 0;   // a chunk read later may be no larger
    std::uint32_t maxDecodedBytes = 0; // of a picture block that is decoded: palette and planes
    ScanEnd scanEnd;

    // How fast it plays: from the first chunk at opening, changed only by
    // applyRateOverride before a player starts.
    std::uint32_t sampleRate = SAMPLE_RATE;                   // Hz of every audio slice
    std::uint32_t silentChunkMicros = SILENT_CHUNK_MS * 1000; // a chunk without audio on screen
    // From the first chunk at opening: the picture's pixels as its screen showed them.
    PixelShape pixelShape = PixelShape::SQUARE;

    std::vector<FrameIndexNode> chunks; // never empty in an open Animation
    std::vector<std::unique_ptr<FrameBuffer>> frameBuffers;
    ChunkReader reader; // the player's, or the one thread's of a command-line pass

    // Running-time totals: samples per channel, and chunks that have none.
    std::uint64_t totalSamples = 0;
    std::uint32_t silentChunks = 0;
    // Indexed chunks that do not fit in their own size: they stay in the
    // index and the timeline, and every read of them fails.
    std::size_t unreadableChunks = 0;
};

// Why openAnimation failed, in a form that can be shown to the user.
struct OpenFailure {
    // NO_READABLE_CHUNKS: there are chunks, but none fits in its own size.
    enum Reason { NONE, CANNOT_OPEN, NO_CHUNKS, NO_READABLE_CHUNKS, TOO_LARGE, NO_MEMORY };
    Reason reason = NONE;
    int systemError = 0; // errno, for CANNOT_OPEN
};

// Says where the scan ended, after chunksBefore complete chunks, when that
// was not the end of the file, for example "file ends inside chunk 10 at
// byte 14000: 2384 bytes of a 2416-byte chunk" (chunks counted from 1);
// empty when it was, and when the scan stopped at its chunk limit.
[[nodiscard]] std::string describeScanEnd(const ScanEnd& end, std::size_t chunksBefore);
[[nodiscard]] std::string describeScanEnd(const Animation& animation);

// Opens and indexes the file: reads every chunk header and seeks over the
// rest. Returns null on failure, with nothing left open, and says why in
// *failure when given. The caller owns the Animation.
[[nodiscard]] std::unique_ptr<Animation> openAnimation(const std::string& path, OpenFailure* failure = nullptr);

// Opens the file for a look at its first chunks: indexes at most chunkLimit
// of them, so that the rest of the file is never read, and refuses what
// openAnimation refuses among those. The maxima are theirs. The reader gets
// no blocks: readNextChunk and readChunkAt must not be given this Animation;
// a PictureBandReader reads its pictures.
[[nodiscard]] std::unique_ptr<Animation> openFirstChunks(const std::string& path, std::size_t chunkLimit,
                                                         OpenFailure* failure = nullptr);

// What a description of the whole file needs and no more: the scan of every
// chunk header that openAnimation makes, with the summary fields it fills
// (maxima, flags, scan end, rates, pixel shape, running-time totals) and how
// many chunks it found. No index is kept and nothing is allocated for reading,
// so that its memory depends neither on the number of chunks nor on the
// pictures' size.
struct FileSummary {
    std::unique_ptr<Animation> animation; // summary fields only; null when the file did not open
    std::size_t chunkCount = 0;
};

// Scans the file at path for its summary; on failure the animation is null,
// the file is closed and *failure says why, as openAnimation would.
[[nodiscard]] FileSummary summariseFile(const std::string& path, OpenFailure* failure = nullptr);

// Opens the file and allocates two frame buffers, for a pass of reads that
// alternates between them (a player keeps a ring of its own). On failure nothing stays open, buffers are null and *failure says why
// (NO_MEMORY when a buffer could not be had).
[[nodiscard]] std::unique_ptr<Animation> openForReading(const std::string& path, std::array<FrameBuffer*, 2>& buffers,
                                                         OpenFailure* failure = nullptr);

// Frees the Animation with its file and frame buffers; null does nothing.
void closeAnimation(std::unique_ptr<Animation> animation);

// A new frame buffer of the Animation's largest size, owned by it, or null
// when there is no memory (the Animation stays as it was).
[[nodiscard]] FrameBuffer* allocFrameBuffer(Animation& animation);

// Another reader of the Animation's file, for reading chunks on another
// thread beside the Animation's own reader; null when the file cannot be
// duplicated or no memory is left. The caller owns it; it must not outlive
// the Animation, and the Animation must stay as it is while it is used.
[[nodiscard]] std::unique_ptr<ChunkReader> makeChunkReader(const Animation& animation);

// Rates that the user asked for in place of the file's; 0 keeps the file's.
struct RateOverride {
    std::uint32_t sampleRate = 0;      // RATE_MIN_HZ to RATE_MAX_HZ
    std::uint32_t framesPerSecond = 0; // 1 to RATE_MAX_FPS
};

// How long a chunk without audio is shown at a frame rate; 0 means none given.
[[nodiscard]] constexpr std::uint32_t silentChunkMicrosFor(std::uint32_t framesPerSecond)
{
    return framesPerSecond ? 1'000'000 / framesPerSecond : SILENT_CHUNK_MS * 1000;
}

// Puts the override's rates in place of the file's. GUI thread, while no
// player runs.
void applyRateOverride(Animation& animation, const RateOverride& rateOverride);

// Milliseconds that one pass lasts: each silent chunk silentChunkMicros, each
// other chunk its samples at sampleRate (each sum rounded down).
[[nodiscard]] std::uint64_t getRunningTime(const Animation& animation);

// Whether any indexed chunk has stereo samples to play.
[[nodiscard]] bool hasStereoAudio(const Animation& animation);

} // namespace zoetra
