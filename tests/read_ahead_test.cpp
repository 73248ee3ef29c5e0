/*
 * Holds ReadAhead to what plain File::readAt delivers from the same open file, so the plain read
 * supplies the expected bytes and counts. A case writes a patterned file, starts a new reader on
 * it and replays its reads in order; the order matters, because the jump from one read to the next
 * is what a case tries out. A second test covers the settings with which start gives no reader.
 */
#include "platform/read_ahead.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/cdxl_writer.h"
#include "tests/support/temp_dir.h"

namespace zoetra {
namespace {

// Bytes that differ from their neighbours and from those a piece away, so
// that a byte taken from the wrong place shows.
std::vector<std::uint8_t> patternBytes(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    // Neighbours differ by 131 or 132 modulo 256, and bytes 100 apart by 44 or 45. The i / 251
    // term keeps the pattern from repeating after 256 bytes.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 131 + i / 251) & 0xFF);
    return bytes;
}

struct Read {
    std::uint64_t offset;
    std::size_t count;
};

TEST(ReadAhead, DeliversWhatAReadAtTheOffsetWould)
{
    // Pieces of 100 bytes on 3 threads: 6 pieces read ahead at most.
    constexpr std::size_t PIECE = 100;
    // The end is exclusive. With a step of 37 the last two offsets below 10040 are 9990, whose 32
    // bytes run over the end of a 10007-byte file, and 10027, which lies past it.
    auto stepping = [](std::uint64_t from, std::uint64_t to, std::uint64_t step, std::size_t count) {
        std::vector<Read> reads;
        for (std::uint64_t offset = from; offset < to; offset += step)
            reads.push_back({ offset, count });
        return reads;
    };
    const struct {
        const char* what;
        std::size_t fileSize;
        std::vector<Read> reads;
    } cases[] = {
        { "headers one after another, across pieces and the end", 10007, stepping(0, 10040, 37, 32) },
        { "reads longer than a piece, and than all pieces ahead", 10007, { { 0, 250 }, { 250, 900 }, { 1150, 8857 } } },
        { "on to the next piece but one, and on past what is read ahead", 10007,
          { { 0, 32 }, { 210, 32 }, { 5000, 32 }, { 5040, 32 }, { 9000, 32 } } },
        { "backwards, to the start and into the piece before", 10007,
          { { 5000, 32 }, { 10, 32 }, { 4990, 20 }, { 4950, 32 } } },
        { "the same bytes again", 10007, { { 300, 32 }, { 300, 32 }, { 310, 5 } } },
        { "at the end, past it and far past it", 10007,
          { { 9990, 32 }, { 10007, 32 }, { 10008, 1 }, { 1 << 30, 32 }, { 9999, 8 } } },
        { "a file of whole pieces, as many as are read ahead", 600, stepping(0, 640, 48, 32) },
        { "an empty file", 0, { { 0, 32 }, { 100, 32 } } },
    };
    testing::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("bytes");
        ASSERT_TRUE(testing::writeBytes(path, patternBytes(c.fileSize)));
        std::unique_ptr<File> file = File::open(path);
        ASSERT_TRUE(file);
        // Declared after file and so destroyed before it, which keeps the file open for as long as
        // the reader exists. Both are gone before the next case writes the same path again.
        std::unique_ptr<ReadAhead> readAhead = ReadAhead::start(*file, 3, PIECE);
        ASSERT_TRUE(readAhead);
        for (const Read& read : c.reads) {
            std::vector<std::uint8_t> expected(read.count), got(read.count);
            const std::size_t expectedCount = file->readAt(read.offset, expected.data(), read.count);
            ASSERT_EQ(readAhead->read(read.offset, got.data(), read.count), expectedCount) << read.offset;
            // Near the end fewer bytes arrive than were asked for: at 9990 of 10007 it is 17 of
            // 32. The rest of both buffers is cut off, so only delivered bytes are compared.
            expected.resize(expectedCount);
            got.resize(expectedCount);
            ASSERT_EQ(got, expected) << read.offset;
        }
    }
}

TEST(ReadAhead, NeedsAThreadBesidesTheReaderAndAPieceSize)
{
    testing::TempDir dir;
    const std::string path = dir.file("bytes");
    ASSERT_TRUE(testing::writeBytes(path, patternBytes(10)));
    std::unique_ptr<File> file = File::open(path);
    ASSERT_TRUE(file);
    EXPECT_FALSE(ReadAhead::start(*file, 1, 100));
    EXPECT_FALSE(ReadAhead::start(*file, 0, 100));
    // More threads than in the refused calls above, so that this one turns on the piece size.
    EXPECT_FALSE(ReadAhead::start(*file, 2, 0));
}

} // namespace
} // namespace zoetra
