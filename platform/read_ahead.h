// A file read in order by one thread, with the bytes ahead of it copied out
// of the system's cache by helper threads meanwhile: for a pass that must see
// nearly every page of a large file, where one thread's copy is the bound.
// The ReadAhead and its read() belong to the thread that made it; the helpers
// are its own and only call File::readAt.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/file.h"

namespace zoetra {

class ReadAhead {
public:
    // Reads file in pieces of pieceBytes, up to two for each of threads
    // ahead of the caller, on threads - 1 helpers and on the caller while it
    // waits. Null when threads < 2, or when no helper or no memory can be
    // had: the caller then reads on its own. file must outlive the result.
    [[nodiscard]] static std::unique_ptr<ReadAhead> start(const File& file, unsigned threads, std::size_t pieceBytes);

    // Waits for the reads in flight and ends the helpers.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Up to count bytes at offset into buffer; returns how many arrived,
    // fewer only at the end of the file or at a read error, as
    // File::readAt. Fastest when each offset lies at or a little past the
    // one before; any offset is right.
    [[nodiscard]] std::size_t read(std::uint64_t offset, void* buffer, std::size_t count);

private:
    // Piece n of a run (counted from the run's start) lives in slot n % the
    // slot count.
    struct Slot {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t got = 0; // bytes its piece delivered, once done
        bool done = false;
    };

    ReadAhead(const File& file, unsigned threads, std::size_t pieceBytes);

    // The slot of the piece that holds position, read by then; null when the
    // file has no bytes there.
    const Slot* slotAt(std::uint64_t position);
    // Starts a new run of pieces at offset. Holding lock_, nothing in flight.
    void restart(std::uint64_t offset);
    // Reads piece with lock released; the caller has claimed it.
    void readPiece(std::uint64_t piece, std::unique_lock<std::mutex>& lock);
    void helperLoop();

    const File& file_;
    const std::size_t pieceBytes_;
    std::vector<Slot> slots_;
    const Slot* current_ = nullptr; // the reader's, at currentOffset_; the reader's own
    std::uint64_t currentOffset_ = 0;
    std::size_t prefetched_ = 0;    // bytes of it asked into the cache

    // The run: pieces from runStart_ on. The reader is at piece first_;
    // pieces up to issued_ may be read, those up to claimed_ are taken.
    std::mutex lock_;
    std::uint64_t runStart_ = 0;
    std::uint64_t first_ = 0;
    std::uint64_t claimed_ = 0;
    std::uint64_t issued_ = 0;
    unsigned inFlight_ = 0;
    std::condition_variable work_;     // helpers: a piece to claim, or stop
    std::condition_variable finished_; // reader: a piece is done
    bool stopping_ = false;
    std::vector<std::thread> helpers_;
};

} // namespace zoetra
