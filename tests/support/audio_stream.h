// Audio fixtures for checking what reaches a sound output: chunks whose
// samples are never 0, so that the output's silence stands apart, and a scan
// of a captured output against the stream they should give. Plain functions
// over values; any thread may call them; results belong to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/cdxl_writer.h"

namespace zoetra::testing {

// Sample frame of one channel of a fixture chunk: differs from chunk to
// chunk, frame to frame and channel to channel, and takes every value but 0.
std::int8_t fixtureSample(int chunk, int frame, int channel);

// count chunks of a tiny palette picture, each with frames sample frames of
// fixtureSample audio, mono or stereo.
std::vector<ChunkPlan> audioFixtureChunks(int count, int frames, bool stereo);

// One pass over chunks as the output carries it: stereo frames, left byte
// then right, a mono sample on both sides.
std::vector<std::int8_t> playedStream(const std::vector<ChunkPlan>& chunks);

// What a capture of signed stereo frames holds against a played stream that
// repeats as the player loops: silence, then the stream in order. The scan
// ends once it has found the frames asked for; what follows is the output
// around the stop, which may cut a chunk short.
struct CaptureGap {
    std::size_t after = 0;  // frames of the stream found before it
    std::size_t frames = 0; // of silence
};

struct CaptureScan {
    std::size_t frames = 0;         // in the capture
    std::size_t asked = 0;          // frames of the stream looked for
    std::size_t leadingSilence = 0; // frames before the first sound
    std::size_t matched = 0;        // frames of the stream found in order, at most those asked for
    std::vector<CaptureGap> gaps;   // silent runs among them
    // A frame of sound that is not the next one of the stream ends the scan.
    bool wrong = false;
    std::size_t wrongAt = 0; // its frame index in the capture
    std::int8_t got[2] = {};
    std::int8_t wanted[2] = {};

    // All the frames asked for, bit for bit, in order and without a gap.
    [[nodiscard]] bool complete() const { return matched == asked && gaps.empty(); }
};

// Looks for the first frames of the stream, repeated as often as it takes.
// stream must not be empty and must hold no 0 byte.
[[nodiscard]] CaptureScan scanCapture(const std::vector<std::int8_t>& captured, const std::vector<std::int8_t>& stream,
                                      std::size_t frames);

// One line on a scan, for test output and reports.
[[nodiscard]] std::string describeScan(const CaptureScan& scan);

} // namespace zoetra::testing
