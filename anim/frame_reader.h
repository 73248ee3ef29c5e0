// Reads an Animation's chunks into frame buffers: one after another, starting
// over after the last, or one chosen by its index entry; or one chunk's
// picture a band of rows at a time into a small buffer of the reader's. Each
// ChunkReader reads on one thread at a time: the Animation's own on the
// player thread (or the one thread of a command-line pass), those of
// makeChunkReader on threads of their own; a PictureBandReader on the thread
// that made it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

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

// A result's name ("READ_ERROR"), as frames.txt lists it.
[[nodiscard]] const char* readResultName(ReadResult result);

// Why a read failed. The "changed" ones are chunks that no longer agree with
// what opening found in the file, which the file must have been changed since.
enum class ReadFailure : std::uint8_t {
    NONE,
    NOT_INDEXED,      // no chunk of that number in the index
    NO_REWIND,        // the file cannot be read from its start again
    FILE_ENDS,        // the file ends inside the chunk
    DISK_ERROR,       // the system could not read bytes that the file holds
    SIZE_CHANGED,     // another size than the index holds for it
    LARGER,           // larger than any chunk opening found
    WIDER,            // its picture wider than any opening found
    TALLER,           // its picture taller than any opening found
    MORE_SOUND,       // more sound than any chunk opening found
    MORE_PICTURE,     // more palette and planes to decode than any chunk opening found
    NO_PICTURE_ROOM,  // its sound leaves no room for the picture in its size
    PICTURE_TOO_LARGE // its palette and planes do not fit in the chunk's picture
};

// What a failure means, for example "its picture does not fit in the chunk";
// "read" for NONE.
[[nodiscard]] const char* describeReadFailure(ReadFailure failure);

// What a read delivered beyond its result, for callers that report on it.
struct ReadDetails {
    std::size_t chunk = 0;       // index of the chunk the read was for
    bool pictureDecoded = false; // a colour decoder ran (false for layouts and encodings without one)
    std::uint8_t info = 0;       // the chunk's info byte, once its header was read
    ReadFailure failure = ReadFailure::NONE; // why the result is not READ_OK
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

// Rows firstRow to firstRow + rows - 1 of a decoded picture width pixels
// wide, 0x00RRGGBB, rows width pixels apart. The reader that made it owns the
// pixels; they stay until its next band.
struct PictureBand {
    const std::uint32_t* pixels = nullptr;
    int width = 0;
    int firstRow = 0;
    int rows = 0;
};

// Reads the pictures of an Animation's indexed chunks a band of rows at a
// time, for a look at a picture without a frame buffer of its size: its
// blocks hold a band of the Animation's widest picture, so that a picture of
// any height costs a few rows of memory. A chunk is checked as readChunkAt
// checks it (its header against the index and the Animation's maxima, every
// byte up to its end there), and one that would fail there fails here. Reads
// through readAt of the Animation's file, on one from openAnimation or
// openFirstChunks alike, which must outlive the reader. One thread at a time.
class PictureBandReader {
public:
    // A band holds this many pixels at most, or one row when a row holds more.
    static constexpr std::size_t BAND_PIXELS = std::size_t { 1 } << 16;

    // Gets the blocks for the Animation's pictures; false without memory.
    [[nodiscard]] bool allocate(const Animation& animation);

    // Starts on the indexed chunk number index (from 0): reads its header and
    // palette and checks the chunk, without reading its planes. READ_OK when
    // it would read, with details->pictureDecoded saying whether its picture
    // has a decoder (one without has no bands); READ_ERROR when readChunkAt
    // would fail on it, with details->failure saying why as readChunkAt would
    // (but that a read coming short is taken for the file's end).
    [[nodiscard]] ReadResult start(const Animation& animation, std::size_t index, ReadDetails* details = nullptr);

    // The size of the picture started.
    [[nodiscard]] int width() const { return header_.width; }
    [[nodiscard]] int height() const { return header_.height; }

    // The colour of every pixel when the picture started has no planes, so
    // that every pen is 0 and nothing needs decoding; none when it has planes.
    [[nodiscard]] std::optional<std::uint32_t> singleColour() const;

    // Decodes the next band of the picture started, from the top, into band;
    // READ_OK with no rows at the end. READ_ERROR when the planes arrive
    // short; the picture has no more bands then.
    [[nodiscard]] ReadResult nextBand(PictureBand& band);

private:
    [[nodiscard]] ReadFailure startChunk(const Animation& animation, std::size_t index, ReadDetails* details);
    void decodeRows(const std::uint8_t* pens, std::size_t penStride, std::uint32_t* pixels, int width,
                    int rows) const;

    const File* file_ = nullptr;
    ChunkHeader header_ {};
    std::optional<PlaneArrangement> arrangement_;
    ColourDecoder decoder_ = ColourDecoder::None; // None: no bands to come
    std::uint64_t planesOffset_ = 0;              // of the first plane byte in the file
    int nextRow_ = 0;
    ColourTable colours_ {};
    HamTable ham_ {};
    // Each holds capacity_ elements: enough for a band of any picture of the
    // Animation they were allocated for, pixels, pens and plane bytes alike.
    std::size_t capacity_ = 0;
    Block<std::uint32_t> pixels_;
    Block<std::uint8_t> pens_;
    Block<std::uint8_t> planes_;
};

} // namespace zoetra
