#include "platform/read_ahead.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

namespace zoetra {

namespace {

// Pieces ahead of the reader for each thread: one being read, one waiting.
constexpr std::size_t READ_AHEAD_SLOTS_PER_THREAD = 2;

// A piece was copied on another core, so the reader's every first touch of
// a cache line of it is a miss; a reader whose next offset depends on what
// it reads (a chain of chunk headers) would wait out each one in turn.
// Asking for the lines this far ahead overlaps the misses.
constexpr std::size_t READ_AHEAD_PREFETCH_BYTES = 4096;
constexpr std::size_t READ_AHEAD_CACHE_LINE = 64;

} // namespace

std::unique_ptr<ReadAhead> ReadAhead::start(const File& file, unsigned threads, std::size_t pieceBytes)
{
    if (threads < 2 || pieceBytes == 0)
        return nullptr;
    std::unique_ptr<ReadAhead> readAhead;
    try {
        readAhead.reset(new ReadAhead(file, threads, pieceBytes));
        for (Slot& slot : readAhead->slots_)
            slot.bytes.reset(new std::uint8_t[pieceBytes]);
        for (unsigned helper = 1; helper < threads; ++helper)
            readAhead->helpers_.emplace_back(&ReadAhead::helperLoop, readAhead.get());
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::system_error&) {
        // Fewer helpers than asked still read ahead; none is no help.
        if (readAhead->helpers_.empty())
            return nullptr;
    }
    return readAhead;
}

ReadAhead::ReadAhead(const File& file, unsigned threads, std::size_t pieceBytes)
    : file_(file)
    , pieceBytes_(pieceBytes)
    , slots_(std::size_t { threads } * READ_AHEAD_SLOTS_PER_THREAD)
{
}

ReadAhead::~ReadAhead()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& helper : helpers_)
        helper.join();
}

std::size_t ReadAhead::read(std::uint64_t offset, void* buffer, std::size_t count)
{
    auto* target = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const std::uint64_t position = offset + done;
        const Slot* slot = slotAt(position);
        if (!slot)
            break;
        const auto at = static_cast<std::size_t>(position - currentOffset_);
        const std::size_t take = std::min(count - done, slot->got - at);
        const std::size_t ahead = std::min(slot->got, at + READ_AHEAD_PREFETCH_BYTES);
        for (prefetched_ = std::max(prefetched_, at); prefetched_ < ahead; prefetched_ += READ_AHEAD_CACHE_LINE)
            __builtin_prefetch(slot->bytes.get() + prefetched_);
        std::memcpy(target + done, slot->bytes.get() + at, take);
        done += take;
    }
    return done;
}

const ReadAhead::Slot* ReadAhead::slotAt(std::uint64_t position)
{
    // The reader's slot is not used again until the reader passes it.
    if (current_ && position >= currentOffset_ && position - currentOffset_ < current_->got)
        return current_;

    std::unique_lock<std::mutex> lock(lock_);
    std::uint64_t piece = position >= runStart_ ? (position - runStart_) / pieceBytes_ : 0;
    if (position < runStart_ || piece < first_ || piece >= issued_) {
        // Not where the run was heading: what it read ahead is of no use,
        // and what is in flight must land before its slot is used again.
        finished_.wait(lock, [this] { return inFlight_ == 0; });
        restart(position);
        piece = 0;
    }
    // Pieces passed over are done with; their slots take the next ones.
    for (; first_ < piece; ++first_) {
        Slot& passed = slots_[first_ % slots_.size()];
        finished_.wait(lock, [&passed] { return passed.done; });
        passed.done = false;
        ++issued_;
        work_.notify_one();
    }
    Slot& slot = slots_[piece % slots_.size()];
    while (!slot.done) {
        if (claimed_ == piece)
            readPiece(claimed_++, lock);
        else
            finished_.wait(lock);
    }
    current_ = &slot;
    currentOffset_ = runStart_ + piece * pieceBytes_;
    prefetched_ = 0;
    return position - currentOffset_ < slot.got ? &slot : nullptr;
}

void ReadAhead::restart(std::uint64_t offset)
{
    runStart_ = offset;
    first_ = 0;
    claimed_ = 0;
    issued_ = slots_.size();
    for (Slot& slot : slots_)
        slot.done = false;
    current_ = nullptr;
    work_.notify_all();
}

void ReadAhead::readPiece(std::uint64_t piece, std::unique_lock<std::mutex>& lock)
{
    Slot& slot = slots_[piece % slots_.size()];
    const std::uint64_t offset = runStart_ + piece * pieceBytes_;
    ++inFlight_;
    lock.unlock();
    const std::size_t got = file_.readAt(offset, slot.bytes.get(), pieceBytes_);
    lock.lock();
    slot.got = got;
    slot.done = true;
    --inFlight_;
}

void ReadAhead::helperLoop()
{
    std::unique_lock<std::mutex> lock(lock_);
    while (!stopping_) {
        if (claimed_ == issued_) {
            work_.wait(lock);
            continue;
        }
        readPiece(claimed_++, lock);
        finished_.notify_one();
    }
}

} // namespace zoetra
