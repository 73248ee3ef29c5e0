// Damaged files through every headless command: each must end with a defined
// exit code and a message, never a crash or a sanitizer report.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "cli/command_line.h"
#include "tests/support/cdxl_writer.h"
#include "tests/support/temp_dir.h"

namespace zoetra {
namespace {

using testing::ChunkPlan;

ChunkPlan goodChunk(std::uint8_t info = 0)
{
    std::vector<std::uint8_t> pens(20 * 6);
    for (std::size_t i = 0; i < pens.size(); ++i)
        pens[i] = static_cast<std::uint8_t>(i * 7);
    ChunkPlan chunk = testing::paletteChunk(20, 6, 8, std::vector<std::uint16_t>(256, 0x0ABC), pens);
    chunk.audio.assign(64, 3);
    chunk.info = info;
    return chunk;
}

std::vector<std::uint8_t> fileWith(const std::function<void(ChunkPlan&)>& damage)
{
    ChunkPlan bad = goodChunk();
    damage(bad);
    return testing::serializeFile({ goodChunk(), bad, goodChunk(1) });
}

TEST(DamagedFiles, EveryCommandEndsCleanly)
{
    const std::vector<std::uint8_t> good = testing::serializeFile({ goodChunk(), goodChunk(1), goodChunk(0x11) });
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        { "truncated in a header", std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 3 + 10) },
        { "truncated in a picture", std::vector<std::uint8_t>(good.begin(), good.end() - 100) },
        { "chunk size 0", fileWith([](ChunkPlan& c) { c.chunkSize = 0; }) },
        { "chunk size 16", fileWith([](ChunkPlan& c) { c.chunkSize = 16; }) },
        { "chunk size 32", fileWith([](ChunkPlan& c) { c.chunkSize = 32; }) },
        { "huge chunk size", fileWith([](ChunkPlan& c) { c.chunkSize = 0xFFFFFFF0; }) },
        { "nine planes", fileWith([](ChunkPlan& c) { c.headerPlaneCount = 9; }) },
        { "31 planes", fileWith([](ChunkPlan& c) { c.headerPlaneCount = 31; }) },
        { "255 planes", fileWith([](ChunkPlan& c) { c.headerPlaneCount = 255; }) },
        { "palette too short", fileWith([](ChunkPlan& c) { c.paletteSize = 3; }) },
        { "palette past the block", fileWith([](ChunkPlan& c) { c.paletteSize = 0xFFFF; }) },
        { "planes past the block", fileWith([](ChunkPlan& c) { c.planes.resize(c.planes.size() / 2); }) },
        { "sound larger than the chunk", fileWith([](ChunkPlan& c) { c.soundSize = 0xFFFF; }) },
        { "odd stereo sound", fileWith([](ChunkPlan& c) { c.info = 0x10; c.audio.resize(63); }) },
        { "width 0", fileWith([](ChunkPlan& c) { c.width = 0; }) },
        { "height 0", fileWith([](ChunkPlan& c) { c.height = 0; }) },
        { "HAM with one plane", fileWith([](ChunkPlan& c) { c.info = 1; c.headerPlaneCount = 1; }) },
        { "wide but empty", fileWith([](ChunkPlan& c) { c.width = 0xFFFF; c.height = 1; }) },
        { "only headers", std::vector<std::uint8_t>(good.begin(), good.begin() + 32) },
        { "all bytes 0xFF", std::vector<std::uint8_t>(4096, 0xFF) },
        { "many header-only chunks claiming a picture", [] {
              ChunkPlan chunk;
              chunk.width = 320;
              chunk.height = 256;
              chunk.planeCount = 8;
              return testing::serializeFile(std::vector<ChunkPlan>(2000, chunk));
          }() },
    };
    testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("damaged.cdxl");
        ASSERT_TRUE(testing::writeBytes(path, c.bytes));
        const std::vector<std::vector<std::string>> commands
            = { { "--info", path }, { "--check", path }, { "--export", dir.file("out"), path } };
        std::vector<int> codes;
        for (const auto& arguments : commands) {
            SCOPED_TRACE(arguments[0]);
            std::vector<std::string_view> views(arguments.begin(), arguments.end());
            std::ostringstream out, err;
            const int code = runCommandLine(views, nullptr, out, err);
            codes.push_back(code);
            EXPECT_TRUE(code == EXIT_CLI_OK || code == EXIT_CLI_NO_FILE || code == EXIT_CLI_DAMAGED) << code;
            if (code == EXIT_CLI_NO_FILE) {
                EXPECT_EQ(err.str().rfind("zoetra: ", 0), 0u);
            } else if (arguments[0] != "--export") {
                EXPECT_FALSE(out.str().empty());
            }
        }
        // No chunk here lacks a decoder: what --check finds, --export finds too.
        EXPECT_EQ(codes[2], codes[1]) << "--export and --check";
    }
}

} // namespace
} // namespace zoetra
