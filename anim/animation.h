// The index of one CDXL file and the frame buffers that its chunks are decoded
// into. An Animation is opened, given its frame buffers and closed on the GUI
// thread while no player runs; while a player runs, only the frame reader (on
// the player thread) touches file, currentChunk and the scratch buffers. The
// summary fields never change after opening and may be read from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/memory.h"

namespace zoetra {

constexpr std::size_t CHUNK_HEADER_SIZE = 32;

// Bit 4 of a chunk's info byte: the audio slice is stereo.
constexpr unsigned INFOF_STEREO = 0x10;

// Animation flags.
constexpr std::uint32_t ANIMF_NONPALETTE = 1u << 31; // some chunk is not a palette picture
constexpr std::uint32_t ANIMF_AUDIO = 1u << 30;      // some chunk has audio

// Audio samples per second and channel.
constexpr std::uint32_t SAMPLE_RATE = 11025;
// How long a chunk without audio is shown.
constexpr std::uint32_t SILENT_CHUNK_MS = 20;

// Largest frame buffer (pixels plus audio area) a file may need; larger
// pictures are refused at opening rather than allocated.
constexpr std::uint64_t ANIM_MAX_FRAME_BUFFER_BYTES = 256u << 20;

// The big-endian header that opens every chunk.
struct ChunkHeader {
    std::uint8_t type;
    std::uint8_t info;
    std::uint32_t chunkSize;
    std::uint32_t previousChunkSize;
    std::uint32_t frameNumber;
    std::uint16_t width;
    std::uint16_t height;
    std::uint8_t reserved;
    std::uint8_t planeCount;
    std::uint16_t paletteSize;
    std::uint16_t soundSize;
    std::array<std::uint8_t, 8> spare;

    [[nodiscard]] unsigned encoding() const { return info & 0x0F; }
    [[nodiscard]] bool stereo() const { return (info & INFOF_STEREO) != 0; }
    // Sample frames of the audio slice: an odd last stereo byte is not played.
    [[nodiscard]] std::uint32_t samplesPerChannel() const { return stereo() ? soundSize / 2u : soundSize; }
};

[[nodiscard]] ChunkHeader parseChunkHeader(const std::uint8_t* bytes);

// One indexed chunk, in file order.
struct FrameIndexNode {
    std::uint64_t fileOffset;
    std::uint32_t chunkSize;
    std::uint16_t soundSize;
    std::uint8_t info;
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

struct Animation {
    // Maxima over all indexed chunks.
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t planeCount = 0;
    std::uint32_t flags = 0;
    std::int32_t maxSoundSize = 0;    // bytes as stored (a stereo slice is not halved)
    std::uint32_t maxChunkSize = 0;   // a chunk read later may be no larger

    std::unique_ptr<File> file;
    // The chunk read last; none means the next read starts over.
    std::optional<std::size_t> currentChunk;
    std::vector<FrameIndexNode> chunks; // never empty in an open Animation
    std::vector<std::unique_ptr<FrameBuffer>> frameBuffers;

    // Decoding scratch: one pen byte per pixel, rows chunkyStrideFor(width) apart.
    Block<std::uint8_t> chunkyBuffer;
    std::size_t chunkyBufferSize = 0;
    // Where a stereo slice lands before it is interleaved; maxSoundSize bytes.
    Block<std::int8_t> audioScratch;

    // Running-time totals: samples per channel, and chunks that have none.
    std::uint64_t totalSamples = 0;
    std::uint32_t silentChunks = 0;
};

// Why openAnimation failed, in a form that can be shown to the user.
struct OpenFailure {
    enum Reason { NONE, CANNOT_OPEN, NO_CHUNKS, TOO_LARGE, NO_MEMORY };
    Reason reason = NONE;
    int systemError = 0; // errno, for CANNOT_OPEN
};

[[nodiscard]] std::string describeOpenFailure(const OpenFailure& failure);

// Opens and indexes the file: reads every chunk header and seeks over the
// rest. Returns null on failure, with nothing left open, and says why in
// *failure when given. The caller owns the Animation.
[[nodiscard]] std::unique_ptr<Animation> openAnimation(const std::string& path, OpenFailure* failure = nullptr);

// Opens the file and allocates the two frame buffers that playing it takes.
// On failure nothing stays open, buffers are null and *failure says why
// (NO_MEMORY when a buffer could not be had).
[[nodiscard]] std::unique_ptr<Animation> openForPlayback(const std::string& path, std::array<FrameBuffer*, 2>& buffers,
                                                         OpenFailure* failure = nullptr);

// Frees the Animation with its file and frame buffers; null does nothing.
void closeAnimation(std::unique_ptr<Animation> animation);

// A new frame buffer of the Animation's largest size, owned by it, or null
// when there is no memory (the Animation stays as it was).
[[nodiscard]] FrameBuffer* allocFrameBuffer(Animation& animation);

// Milliseconds that one pass lasts: each silent chunk msPerSilentChunk, each
// other chunk its samples at sampleRate (the quotient rounded down).
[[nodiscard]] std::uint64_t getRunningTime(const Animation& animation, std::uint32_t msPerSilentChunk,
                                           std::uint32_t sampleRate);

// Whether any indexed chunk has stereo samples to play.
[[nodiscard]] bool hasStereoAudio(const Animation& animation);

} // namespace zoetra
