// --export: every chunk of a file decoded once into a folder, as
// frameNNNNN.png pictures, the list frames.txt and the sound audio.wav.
// frames.txt has a line for each chunk: its picture's file (- for none),
// how its read ended, its width and height as the file stores them (with
// square rows too, whose PNG is taller), and its sound's samples and
// channels. A picture keeps its stored pixels, their shape in its pHYs
// chunk, or is written with square pixels (see PngShape).
// Called on one thread, which reads the chunks and writes the list and the
// sound; the pictures are encoded and written on threads of its own, all
// joined when it returns. Every file is written whole into the folder as it
// was when the export began, never through a symbolic link, never over the
// input. SIGINT and SIGTERM stop it cleanly while it runs.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string_view>

#include "anim/animation.h"
#include "cli/file_report.h"

namespace zoetra {

// --export DIRECTORY PATH with up to threads (at least 1) threads encoding
// the pictures; runCommandLine gives one for each core it may use. With
// square, each row of a picture whose pixels are not square is written as
// many times as its shape takes (--square); the shape is pixelShape's
// choice (--pixel-shape) over the file's. Refuses a file whose chunks
// claim more than pixelsPerByte pixels a byte, the repeated rows counted
// (see withinPixelLimit). Returns the exit code, 128 + the signal when one
// stopped it. The files are the same whatever the number of threads.
int runExport(std::string_view directory, std::string_view path, const RateOverride& rateOverride, unsigned threads,
              std::ostream& err, std::uint32_t pixelsPerByte = CLI_PIXELS_PER_BYTE, bool square = false,
              PixelShapeChoice pixelShape = PixelShapeChoice::FROM_FILE);

} // namespace zoetra
