// Real CDXL files found in the wild, read when this machine has them.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "anim/animation.h"
#include "anim/frame_reader.h"
#include "gui/cli.h"
#include "gui/description.h"
#include "tests/support/temp_dir.h"

namespace zoetra {
namespace {

TEST(RealFiles, IndexDecodeAndDescribe)
{
    const std::filesystem::path dir = testing::samplesDir();
    if (dir.empty())
        GTEST_SKIP() << "no sample folder (../shared/samples) on this machine";
    struct Case {
        const char* file;
        std::size_t chunks;
        const char* description;
    } cases[] = {
        { "Fruit.CDXL", 150, "128 x 80 (16 colors) with audio (length 0:05)" },
        { "callnow.xl", 47, "176 x 110 (HAM6) with audio (length 0:03)" },
        { "Maku.XL", 50, "176 x 128 (256 colors) without audio (length 0:01)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::filesystem::path path = dir / c.file;
        if (!std::filesystem::exists(path)) {
            ADD_FAILURE() << "sample missing: " << path;
            continue;
        }
        auto animation = openAnimation(path.string());
        ASSERT_TRUE(animation);
        EXPECT_EQ(animation->chunks.size(), c.chunks);
        EXPECT_EQ(describeAnimation(*animation, nullptr), c.description);

        FrameBuffer* buffers[2] = { allocFrameBuffer(*animation), allocFrameBuffer(*animation) };
        ASSERT_TRUE(buffers[0] && buffers[1]);
        for (std::size_t i = 0; i < 2 * c.chunks; ++i) {
            ReadDetails details;
            ASSERT_EQ(readNextChunk(*animation, *buffers[i % 2], &details), READ_OK) << "read " << i;
            ASSERT_TRUE(details.pictureDecoded);
            ASSERT_EQ(details.chunk, i % c.chunks);
        }
        // A decoded picture is not one flat colour.
        const FrameBuffer& frame = *buffers[1];
        bool varied = false;
        for (int i = 1; i < frame.width * frame.height && !varied; ++i)
            varied = frame.pixels[i] != frame.pixels[0];
        EXPECT_TRUE(varied);
    }
}

TEST(RealFiles, ConverterOutputOpensOrFailsCleanly)
{
    const std::filesystem::path dir = testing::samplesDir() / "agaconv";
    if (testing::samplesDir().empty() || !std::filesystem::is_directory(dir))
        GTEST_SKIP() << "no converter samples on this machine";
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".cdxl")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::ostringstream out, err;
        const int code = runCommandLine({ "--check", entry.path().native() }, nullptr, out, err);
        EXPECT_TRUE(code == EXIT_CLI_OK || code == EXIT_CLI_DAMAGED || code == EXIT_CLI_NO_FILE) << code;
        EXPECT_FALSE(out.str().empty() && err.str().empty());
    }
}

} // namespace
} // namespace zoetra
