// Reads an Animation's chunks into frame buffers: one after another, starting
// over after the last, or one chosen by its index entry. Each ChunkReader
// reads on one thread at a time: the Animation's own on the player thread
// (or the one thread of a command-line pass), those of makeChunkReader on
// threads of their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "anim/animation.h"

namespace zoetra {

enum ReadResult : std::int32_t {
    READ_OK = 0,       // chunk read, picture decoded, audio fields set
    READ_NOMEM = 1,    // no memory to read into; never returned, since a reader is given every block it
                       // decodes into when it is made (openAnimation, makeChunkReader), sized for the
                       // largest chunk of the index, and a read allocates nothing
    READ_NOREWIND = 2, // had to start over and could not
    READ_ERROR = 3,    // the chunk arrived short or does not fit the Animation
};

// A result's name ("READ_ERROR"), and what it means for a chunk in words
// ("damaged, cut short or changed since it was opened"); both from one table.
[[nodiscard]] const char* readResultName(ReadResult result);
[[nodiscard]] const char* describeReadResult(ReadResult result);

// What a read delivered beyond its result, for callers that report on it.
struct ReadDetails {
    std::size_t chunk = 0;       // index of the chunk the read was for
    bool pictureDecoded = false; // a colour decoder ran (false for layouts and encodings without one)
    std::uint8_t info = 0;       // the chunk's info byte, once its header was read
};

// Reads and decodes the chunk after the one read last into buffer, which must
// belong to animation and must not be on screen meanwhile. Whatever the
// result, buffer stays a valid frame: a failure leaves its old picture (a
// short audio slice leaves the new picture and no audio), and makes the next
// read start over at the first chunk. A chunk without a colour decoder shows
// the picture this reader decoded last, copied from whichever of the
// Animation's buffers holds it (that one may be on screen: it is only read).
ReadResult readNextChunk(Animation& animation, FrameBuffer& buffer, ReadDetails* details = nullptr);

// Reads and decodes the indexed chunk number index (from 0) into buffer, on
// the same terms as readNextChunk; a chunk whose header no longer gives the
// size the index holds fails. Success makes the next readNextChunk go on
// with the chunk after it, failure makes it start over.
[[nodiscard]] ReadResult readChunkAt(Animation& animation, std::size_t index, FrameBuffer& buffer,
                                     ReadDetails* details = nullptr);

// readChunkAt with a reader of the Animation's from makeChunkReader; the
// reader's next read follows from this one as the Animation's own does.
[[nodiscard]] ReadResult readChunkAt(const Animation& animation, ChunkReader& reader, std::size_t index,
                                     FrameBuffer& buffer, ReadDetails* details = nullptr);

} // namespace zoetra
