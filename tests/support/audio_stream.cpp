/*
 * Makes test audio, predicts what a player should output for it, and compares a capture with the
 * prediction. audioFixtureChunks stores fixtureSample values one channel after the other;
 * playedStream reorders the same bytes into left and right pairs; scanCapture walks a capture
 * against those pairs, and describeScan puts the result in words. The scan tells silence from
 * sound by the value 0 alone, so it depends on samples that avoid 0.
 */
#include "tests/support/audio_stream.h"

#include <sstream>

#include "anim/animation.h"

namespace zoetra::testing {

// Arguments must not be negative: a remainder of -1 would give the value 0, which stands for
// silence.
std::int8_t fixtureSample(int chunk, int frame, int channel)
{
    // A step of 7 through the 255 values from 1 to 255 reaches all of them.
    const int value = 1 + (chunk * 29 + frame * 7 + channel * 50) % 255;
    // Maps 128 to 255 onto -128 to -1, so 0 stays unused: in chunk 0, channel 0, frame 18 gives
    // 127, and frame 19 gives 134 and so -122.
    return static_cast<std::int8_t>(value <= 127 ? value : value - 256);
}

std::vector<ChunkPlan> audioFixtureChunks(int count, int frames, bool stereo)
{
    std::vector<ChunkPlan> chunks;
    for (int c = 0; c < count; ++c) {
        ChunkPlan chunk = paletteChunk(4, 2, 1, { 0, 0x0FFF });
        chunk.frameNumber = static_cast<std::uint32_t>(c + 1);
        if (stereo)
            chunk.info = INFOF_STEREO;
        for (int channel = 0; channel < (stereo ? 2 : 1); ++channel)
            for (int k = 0; k < frames; ++k)
                chunk.audio.push_back(fixtureSample(c, k, channel));
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

std::vector<std::int8_t> playedStream(const std::vector<ChunkPlan>& chunks)
{
    std::vector<std::int8_t> stream;
    for (const ChunkPlan& chunk : chunks) {
        const bool stereo = (chunk.info & INFOF_STEREO) != 0;
        const std::size_t frames = stereo ? chunk.audio.size() / 2 : chunk.audio.size();
        for (std::size_t k = 0; k < frames; ++k) {
            stream.push_back(chunk.audio[k]);
            // The right half starts at index frames: of 6 stereo bytes, frame 1 pairs bytes 1 and
            // 4.
            stream.push_back(chunk.audio[stereo ? frames + k : k]);
        }
    }
    return stream;
}

CaptureScan scanCapture(const std::vector<std::int8_t>& captured, const std::vector<std::int8_t>& stream,
                        std::size_t frames)
{
    CaptureScan scan;
    scan.frames = captured.size() / 2;
    scan.asked = frames;
    const std::size_t streamFrames = stream.size() / 2;
    const auto silent = [&](std::size_t f) { return captured[2 * f] == 0 && captured[2 * f + 1] == 0; };
    std::size_t f = 0;
    while (f < scan.frames && silent(f))
        ++f;
    scan.leadingSilence = f;
    while (f < scan.frames && scan.matched < frames) {
        if (silent(f)) {
            const std::size_t start = f;
            while (f < scan.frames && silent(f))
                ++f;
            // Silence that lasts to the end is not between two sounds.
            if (f < scan.frames)
                scan.gaps.push_back(CaptureGap { scan.matched, f - start });
            // f may now be at the end, so the loop condition must be tested before captured is
            // read again.
            continue;
        }
        // Wraps where the stream repeats: with 3 stream frames, matched 4 compares with frame 1,
        // at byte 2.
        const std::size_t at = 2 * (scan.matched % streamFrames);
        if (captured[2 * f] != stream[at] || captured[2 * f + 1] != stream[at + 1]) {
            scan.wrong = true;
            scan.wrongAt = f;
            scan.got[0] = captured[2 * f];
            scan.got[1] = captured[2 * f + 1];
            scan.wanted[0] = stream[at];
            scan.wanted[1] = stream[at + 1];
            return scan;
        }
        ++scan.matched;
        ++f;
    }
    return scan;
}

std::string describeScan(const CaptureScan& scan)
{
    std::ostringstream line;
    line << scan.frames << " frames captured: " << scan.leadingSilence << " silent, then " << scan.matched << " of "
         << scan.asked << " frames of the stream in order, " << scan.gaps.size() << " gaps";
    if (scan.wrong)
        line << "; frame " << scan.wrongAt << " is (" << int { scan.got[0] } << ", " << int { scan.got[1] }
             << "), wanted (" << int { scan.wanted[0] } << ", " << int { scan.wanted[1] } << ")";
    return line.str();
}

} // namespace zoetra::testing
