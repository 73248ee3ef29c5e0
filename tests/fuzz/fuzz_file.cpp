// libFuzzer target: the whole path of a file, from its bytes (a file in $TMPDIR,
// opened by path) through the index, every chunk read into two frame buffers
// in turn (and on past the last, so that reading starts over) to the
// description line; then every chunk read by its index, backwards by a
// second reader and forwards by the Animation's own, which must agree.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "anim/animation.h"
#include "anim/frame_reader.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/input_file.h"
#include "texts/description.h"
#include "texts/text_format.h"

namespace {

using namespace zoetra;

// Reads past the last chunk, so that the reader starts over at least once.
constexpr std::size_t EXTRA_READS = 3;

// Pixels decoded or filled for one input at most: what the passes below
// take for a file of two one-plane pictures (eight pixels a byte), or of a
// few small pictures. A short input can claim thousands of empty pictures of
// the largest size, which would only measure how fast pixels are filled;
// such a file is opened and described but not read (fuzz_thumbnail reads
// those).
constexpr std::uint64_t PIXELS_PER_INPUT_BYTE = 64;
constexpr std::uint64_t PIXELS_ANY_INPUT = 4096;

// Reads the first and the last pixel of the picture and sample of the audio
// that the buffer says it holds: each lies in one block, so the sanitizer sees
// whether they fit it.
void touchFrame(const Animation& animation, const FrameBuffer& buffer)
{
    fuzz::check(buffer.width <= animation.width && buffer.height <= animation.height,
                "the picture fits the Animation's frame");
    fuzz::check(buffer.audioChannels >= 0 && buffer.audioChannels <= 2 && buffer.audioLength >= 0
                    && std::int64_t { buffer.audioLength } * buffer.audioChannels <= animation.maxSoundSize,
                "the audio slice fits the audio area");
    volatile std::uint32_t sink = 0;
    if (buffer.width > 0 && buffer.height > 0) {
        const std::size_t pixelsPerRow = static_cast<std::size_t>(buffer.bytesPerRow / 4);
        sink = sink + buffer.pixels[0];
        sink = sink + buffer.pixels[static_cast<std::size_t>(buffer.height - 1) * pixelsPerRow + buffer.width - 1];
    }
    const std::int32_t samples = buffer.audioLength * buffer.audioChannels;
    if (samples > 0) {
        sink = sink + static_cast<std::uint8_t>(buffer.audioData[0]);
        sink = sink + static_cast<std::uint8_t>(buffer.audioData[samples - 1]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::InputFile input;
    input.assign(data, size);
    std::unique_ptr<Animation> animation = openAnimation(input.path());
    if (!animation)
        return 0;

    const std::string description = describeAnimation(*animation, nullptr);
    fuzz::check(description.size() <= DESCRIPTION_MAX_BYTES && isValidUtf8(description),
                "the description is short UTF-8");

    const std::size_t chunks = animation->chunks.size();
    const std::size_t reads = chunks + EXTRA_READS;
    const std::uint64_t pixels = std::uint64_t(animation->width) * std::uint64_t(animation->height);
    if (pixels * (reads + 2 * chunks + 3) > PIXELS_ANY_INPUT + PIXELS_PER_INPUT_BYTE * size)
        return 0;
    FrameBuffer* buffers[2] = { allocFrameBuffer(*animation), allocFrameBuffer(*animation) };
    if (!buffers[0] || !buffers[1])
        return 0;
    for (std::size_t i = 0; i < reads; ++i) {
        FrameBuffer& buffer = *buffers[i % 2];
        readNextChunk(*animation, buffer);
        touchFrame(*animation, buffer);
    }

    std::vector<ReadResult> forwards(chunks);
    for (std::size_t i = 0; i < chunks; ++i) {
        forwards[i] = readChunkAt(*animation, i, *buffers[0]);
        touchFrame(*animation, *buffers[0]);
    }
    std::unique_ptr<ChunkReader> other = makeChunkReader(*animation);
    FrameBuffer* otherBuffer = other ? allocFrameBuffer(*animation) : nullptr;
    fuzz::check(otherBuffer != nullptr, "a second reader and its buffer can be had");
    for (std::size_t i = chunks; i-- > 0;) {
        fuzz::check(readChunkAt(*animation, *other, i, *otherBuffer) == forwards[i],
                    "a second reader reads each chunk as the Animation's own does");
        touchFrame(*animation, *otherBuffer);
    }
    closeAnimation(std::move(animation));
    return 0;
}
