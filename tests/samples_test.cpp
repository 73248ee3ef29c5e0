// Real CDXL files found in the wild and written by a converter, read when
// this machine has them.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "anim/animation.h"
#include "anim/frame_reader.h"
#include "cli/command_line.h"
#include "gui/picture_geometry.h"
#include "tests/support/temp_dir.h"
#include "texts/description.h"

namespace zoetra {
namespace {

// Goes through each file twice, so that the step from the last chunk back to the first is tested
// as well as the decoding.
TEST(RealFiles, IndexDecodeAndDescribe)
{
    const std::filesystem::path dir = testing::samplesDir();
    // Without the folder the test is skipped, but a folder that lacks one of the files is a
    // failure further down.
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
            // Goes on to the next sample, so one missing file does not hide the results of the
            // others.
            continue;
        }
        auto animation = openAnimation(path.string());
        ASSERT_TRUE(animation);
        EXPECT_EQ(animation->chunks.size(), c.chunks);
        EXPECT_EQ(describeAnimation(*animation, nullptr), c.description);

        FrameBuffer* buffers[2] = { allocFrameBuffer(*animation), allocFrameBuffer(*animation) };
        ASSERT_TRUE(buffers[0] && buffers[1]);
        // Reads alternate between the two buffers. The read after the last chunk has to deliver
        // chunk 0 again: with 150 chunks, read 150 must report chunk 0 and read 299 chunk 149.
        for (std::size_t i = 0; i < 2 * c.chunks; ++i) {
            // New for each read, so that values left by the read before cannot satisfy the checks.
            ReadDetails details;
            ASSERT_EQ(readNextChunk(*animation, *buffers[i % 2], &details), READ_OK) << "read " << i;
            ASSERT_TRUE(details.pictureDecoded);
            ASSERT_EQ(details.chunk, i % c.chunks);
        }
        // A decoded picture is not one flat colour.
        const FrameBuffer& frame = *buffers[1];
        // The number of reads is even, so the last one, with an odd index, went into buffers[1],
        // which therefore holds the final picture. The search ends at the first pixel that differs
        // from the top left one.
        bool varied = false;
        for (int i = 1; i < frame.width * frame.height && !varied; ++i)
            varied = frame.pixels[i] != frame.pixels[0];
        EXPECT_TRUE(varied);
    }
}

// Files written by today's converter: rates in the header, 24-bit palettes,
// one channel's size in a stereo soundSize, padding and a changing plane
// count. Each holds four seconds of the same test video.
struct ConverterFile {
    const char* file;
    std::size_t chunks;
    const char* description;
    // Rows that leave this out mean square pixels; the hires file is the one that sets it.
    PixelShape shape = PixelShape::SQUARE;
};

constexpr ConverterFile CONVERTER_FILES[] = {
    { "a_aga8_stereo_stdopt_w160.cdxl", 96, "160 x 128 (256 colors) with audio (length 0:04)" },
    { "b_ocs5_mono_11025_w160_fps25.cdxl", 100, "160 x 128 (32 colors) with audio (length 0:04)" },
    { "c_ocs5_stereo_11025_w160_fps25.cdxl", 100, "160 x 128 (32 colors) with audio (length 0:04)" },
    { "d_aga8_stereo_stdfixed_w160_fps25.cdxl", 100, "160 x 128 (256 colors) with audio (length 0:04)" },
    { "e1_aga6_mono_11025_ctmopt_w160_fps25.cdxl", 100, "160 x 128 (64 colors) with audio (length 0:04)" },
    { "e2_aga8_12bit_stereo_stdopt_w160_fps12.cdxl", 48, "160 x 128 (256 colors) with audio (length 0:04)" },
    { "e3_aga3_hires_w640_mono_8000_fps8.cdxl", 32, "640 x 256 (8 colors) with audio (length 0:04)",
      PixelShape::HIRES },
    { "f_aga8_stereo_stdopt_varplanes_w160_fps25.cdxl", 100, "160 x 128 (256 colors) with audio (length 0:04)" },
};

// Compares three views of each file: the index and description, the rectangle the picture gets in
// a window, and the text and exit code of the command line check.
TEST(ConverterFiles, OpenDescribeThemselvesAndCheckClean)
{
    const std::filesystem::path dir = testing::converterSamplesDir();
    if (dir.empty())
        GTEST_SKIP() << "no converter samples (../shared/samples/agaconv) on this machine";
    for (const ConverterFile& c : CONVERTER_FILES) {
        SCOPED_TRACE(c.file);
        const std::filesystem::path path = dir / c.file;
        auto animation = openAnimation(path.string());
        // A null animation ends the whole test here, since the lines below dereference it.
        ASSERT_TRUE(animation) << "sample missing or unreadable: " << path;
        EXPECT_EQ(animation->chunks.size(), c.chunks);
        EXPECT_EQ(describeAnimation(*animation, nullptr), c.description);
        // Each shows the test video's 5:4, the hires one as 640 x 512, not squashed.
        EXPECT_EQ(animation->pixelShape, c.shape);
        // At 5:4 the full width of 1000 gives a height of 800, and the remaining 200 are split
        // above and below, hence y = 100. The hires file gets the same rectangle only if its pixel
        // shape is taken into account: 640 x 256 taken as square pixels would be 1000 x 400.
        EXPECT_EQ(pictureRect(AspectMode::KEEP, QSize(animation->width, animation->height), animation->pixelShape,
                              QRect(0, 0, 1000, 1000)),
                  QRect(0, 100, 1000, 800));

        std::ostringstream out, err;
        EXPECT_EQ(runCommandLine({ "--check", path.native() }, nullptr, out, err), EXIT_CLI_OK) << out.str();
        // The whole output is compared, so a change to the wording or the line end of the summary
        // has to be made here too.
        EXPECT_EQ(out.str(), std::to_string(c.chunks) + " chunks, 0 failed, 0 not decoded\n");
        EXPECT_EQ(err.str(), "");
    }
}

struct FrameDigest {
    std::size_t frame;
    int width, height;
    // Compared as text with pictureMd5's result, so it has to be in lower-case hex.
    std::string md5;
};

// frames.md5: "file frame width height md5" a line, by file.
std::map<std::string, std::vector<FrameDigest>> readDigests(const std::filesystem::path& path)
{
    std::map<std::string, std::vector<FrameDigest>> digests;
    std::ifstream list(path);
    std::string line;
    while (std::getline(list, line)) {
        // Empty lines and lines that start with # are passed over.
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string file;
        FrameDigest digest {};
        // A line that lacks a field or has a malformed number is dropped without a message. The
        // loss shows later, when the number of digests is compared with the number of chunks.
        if (fields >> file >> digest.frame >> digest.width >> digest.height >> digest.md5)
            digests[file].push_back(digest);
    }
    return digests;
}

// The md5 of the buffer's picture as RGB bytes, row by row.
std::string pictureMd5(const Animation& animation, const FrameBuffer& buffer)
{
    QByteArray rgb;
    rgb.reserve(buffer.width * buffer.height * 3);
    for (int y = 0; y < buffer.height; ++y) {
        // Rows lie animation.width pixels apart, while the loops cover the buffer's own width, so
        // a narrower picture is hashed without the rest of each row. The cast makes the offset a
        // std::size_t before it is multiplied.
        const std::uint32_t* row = buffer.pixels + static_cast<std::size_t>(y) * animation.width;
        for (int x = 0; x < buffer.width; ++x) {
            // A pixel holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, and the
            // cast to char keeps the low eight bits: 0x2050A0 is appended as 20, 50, A0. The order
            // of the three appends is part of the digest.
            rgb.append(static_cast<char>(row[x] >> 16));
            rgb.append(static_cast<char>(row[x] >> 8));
            rgb.append(static_cast<char>(row[x]));
        }
    }
    return QCryptographicHash::hash(rgb, QCryptographicHash::Md5).toHex().toStdString();
}

TEST(ConverterFiles, EveryFrameMatchesTheReferenceDecoding)
{
    const std::filesystem::path dir = testing::converterSamplesDir();
    if (dir.empty())
        GTEST_SKIP() << "no converter samples (../shared/samples/agaconv) on this machine";
    // A missing list reads as an empty map, which then fails at the lookup of the first file.
    const auto digests = readDigests(dir / "frames.md5");
    for (const ConverterFile& c : CONVERTER_FILES) {
        SCOPED_TRACE(c.file);
        const auto expected = digests.find(c.file);
        ASSERT_NE(expected, digests.end()) << "no digests in frames.md5";
        // Has to hold before the loop, which takes the digests by chunk number.
        ASSERT_EQ(expected->second.size(), c.chunks);
        auto animation = openAnimation((dir / c.file).string());
        ASSERT_TRUE(animation);
        FrameBuffer* buffers[2] = { allocFrameBuffer(*animation), allocFrameBuffer(*animation) };
        ASSERT_TRUE(buffers[0] && buffers[1]);
        for (std::size_t i = 0; i < c.chunks; ++i) {
            FrameBuffer& buffer = *buffers[i % 2];
            ReadDetails details;
            ASSERT_EQ(readNextChunk(*animation, buffer, &details), READ_OK) << "frame " << i;
            ASSERT_TRUE(details.pictureDecoded) << "frame " << i;
            const FrameDigest& digest = expected->second[i];
            // The digests have to stand in frame order, counted from 0, because they are matched
            // by position.
            ASSERT_EQ(digest.frame, i);
            const std::string md5 = pictureMd5(*animation, buffer);
            // The size is compared besides the digest, because the hash covers only the bytes: 160
            // x 128 and 128 x 160 pixels with the same bytes in a row would hash alike.
            if (buffer.width != digest.width || buffer.height != digest.height || md5 != digest.md5) {
                ADD_FAILURE() << "first mismatch at frame " << i << ": " << buffer.width << " x " << buffer.height
                              << " " << md5 << ", expected " << digest.width << " x " << digest.height << " "
                              << digest.md5;
                // Reports the first wrong frame of a file and goes on with the next file, instead
                // of repeating the message for the frames that follow.
                break;
            }
        }
    }
}

TEST(ConverterFiles, OnePlaneWith24BitPaletteShowsTheBlueOfTheSource)
{
    const std::filesystem::path dir = testing::converterSamplesDir();
    if (dir.empty())
        GTEST_SKIP() << "no converter samples (../shared/samples/agaconv) on this machine";
    // Frames 0-24 have one plane and four three-byte colours; the video
    // shows 0x2050A0 there, give or take the lossy source's rounding.
    auto animation = openAnimation((dir / "f_aga8_stereo_stdopt_varplanes_w160_fps25.cdxl").string());
    ASSERT_TRUE(animation);
    FrameBuffer* buffer = allocFrameBuffer(*animation);
    ASSERT_TRUE(buffer);
    ASSERT_EQ(readNextChunk(*animation, *buffer), READ_OK);
    // Makes sure that the loop below has pixels to look at, as it would pass on an empty picture.
    ASSERT_EQ(buffer->width * buffer->height, 160 * 128);
    // Shifts one channel down to the low byte and allows 3 either way, so green 0x50, which is 80,
    // passes from 77 to 83.
    auto near = [](std::uint32_t pixel, int shift, int value) {
        return std::abs(int(pixel >> shift & 0xFF) - value) <= 3;
    };
    for (int i = 0; i < buffer->width * buffer->height; ++i) {
        const std::uint32_t pixel = buffer->pixels[i];
        ASSERT_TRUE(near(pixel, 16, 0x20) && near(pixel, 8, 0x50) && near(pixel, 0, 0xA0))
            << "pixel " << i << " is " << std::hex << pixel;
    }
}

// An unsigned 8-bit PCM WAV as the export writes it.
struct Wav {
    // Zeros mean that no format chunk was read, so a failed read shows as wrong values in the
    // caller's checks.
    int channels = 0;
    std::uint32_t sampleRate = 0;
    int bits = 0;
    std::vector<std::uint8_t> data;
};

// Walks the chunks after the RIFF header and picks out the format and the samples, passing over
// chunks with other names. A file that is missing or is no WAV gives an empty result, not an
// error.
Wav readWav(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes { std::istreambuf_iterator<char>(file), {} };
    // Neither helper checks the range, so the caller has to make sure that the two or four bytes
    // are there.
    auto le16 = [&](std::size_t at) { return bytes[at] | bytes[at + 1] << 8; };
    auto le32 = [&](std::size_t at) { return std::uint32_t(le16(at)) | std::uint32_t(le16(at + 2)) << 16; };
    Wav wav;
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(&bytes[8], "WAVE", 4) != 0)
        return wav;
    // The condition guarantees a full chunk header of four name bytes and four size bytes, and so
    // also that the subtraction below does not go under zero.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint32_t size = le32(at + 4);
        // A chunk that claims more bytes than are left ends the walk, with what was read so far
        // kept.
        if (size > bytes.size() - at - 8)
            break;
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16) {
            // Offsets count from the chunk's start, so the 8 header bytes are included: channels
            // at 2 within the data are at 10, the rate at 12 and the bits at 22. The size of at
            // least 16 covers the last of them.
            wav.channels = le16(at + 10);
            wav.sampleRate = le32(at + 12);
            wav.bits = le16(at + 22);
        } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
            wav.data.assign(bytes.begin() + at + 8, bytes.begin() + at + 8 + size);
        }
        // Chunks start at even offsets, so an odd size is followed by a padding byte that the size
        // does not count: a chunk of 5 bytes takes 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return wav;
}

// Upward passes through zero a second, with a dead band that keeps noise
// near zero from counting twice.
double toneHz(const std::vector<int>& samples, std::uint32_t sampleRate)
{
    // A pass counts when a sample reaches 4 after one at -4 or below. The run -6, 5, 2, 6, -5, 4
    // counts two: the 6 adds nothing, because no low sample came since the 5.
    constexpr int BAND = 4;
    int upward = 0;
    bool low = false;
    for (int sample : samples) {
        if (sample <= -BAND) {
            low = true;
        } else if (sample >= BAND && low) {
            ++upward;
            low = false;
        }
    }
    // Passes divided by the length in seconds. 44000 samples at 11000 a second last 4 seconds, so
    // 1760 passes give 440 Hz. The samples must not be empty, which the caller ensures by checking
    // the size of the data first.
    return upward * double(sampleRate) / double(samples.size());
}

// Exports a file with a different tone on each side and checks the sound by pitch and by its
// smoothness, so swapped, doubled or dropped blocks show without a reference recording.
TEST(ConverterFiles, StereoExportKeepsBothChannelsWholeAndGapless)
{
    const std::filesystem::path dir = testing::converterSamplesDir();
    if (dir.empty())
        GTEST_SKIP() << "no converter samples (../shared/samples/agaconv) on this machine";
    testing::TempDir out;
    std::ostringstream text, err;
    ASSERT_EQ(runCommandLine({ "--export", out.path().native(),
                               (dir / "c_ocs5_stereo_11025_w160_fps25.cdxl").native() },
                             nullptr, text, err),
              EXIT_CLI_OK)
        << err.str();
    const Wav wav = readWav(out.file("audio.wav"));
    EXPECT_EQ(wav.channels, 2);
    // 440 frames a chunk at 25 chunks a second make 11000, not the 11025 in the file's name.
    EXPECT_EQ(wav.sampleRate, 11000u);
    EXPECT_EQ(wav.bits, 8);
    // soundSize 440 counts one channel: 440 frames a chunk.
    constexpr std::size_t CHUNK_FRAMES = 440;
    // 100 chunks of 440 frames with two one-byte samples each are 88000 bytes. Reading soundSize
    // as the size of both channels together would give half of that.
    ASSERT_EQ(wav.data.size(), 100 * CHUNK_FRAMES * 2);

    struct Channel {
        const char* name;
        // Where the channel's byte lies in a frame: the samples are interleaved, left first.
        std::size_t offset;
        double hz;
    } channels[] = { { "left", 0, 440 }, { "right", 1, 660 } };
    for (const Channel& channel : channels) {
        SCOPED_TRACE(channel.name);
        std::vector<int> samples;
        // Takes every second byte and moves unsigned 8-bit silence, 128, to 0, as toneHz and the
        // checks below expect values around zero.
        for (std::size_t i = channel.offset; i < wav.data.size(); i += 2)
            samples.push_back(int(wav.data[i]) - 128);
        // 3 percent is about 13 Hz at 440 and 20 Hz at 660, so the two ranges stay far apart and
        // swapped channels fail.
        EXPECT_NEAR(toneHz(samples, wav.sampleRate), channel.hz, channel.hz * 0.03);

        // A sine of either tone is near zero for two samples at a time; a
        // longer quiet run, or a step between chunks larger than any within
        // one, is a gap or a misplaced block.
        std::size_t quiet = 0, longestQuiet = 0;
        int stepInside = 0, stepBetween = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            quiet = std::abs(samples[i]) <= 2 ? quiet + 1 : 0;
            longestQuiet = std::max(longestQuiet, quiet);
            // The first sample has none before it to form a step with.
            if (i == 0)
                continue;
            // A step into the first sample of a chunk counts as between chunks: sample 440 against
            // 439 is the first such step. All others count as inside one.
            int& step = i % CHUNK_FRAMES == 0 ? stepBetween : stepInside;
            step = std::max(step, std::abs(samples[i] - samples[i - 1]));
        }
        EXPECT_LE(longestQuiet, 4u);
        // The largest step inside the chunks serves as the measure, so the limit follows the tone
        // and its loudness, with 2 levels to spare.
        EXPECT_LE(stepBetween, stepInside + 2);
    }
}

} // namespace
} // namespace zoetra
