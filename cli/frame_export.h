// Writing decoded frames and their sound to ordinary files: 8-bit RGB PNG
// pictures and an unsigned 8-bit PCM WAV, each through an OutputFile. Any
// thread may encode or write a picture of its own; a WavWriter belongs to
// the thread that opened it and owns the file it has open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "anim/chunk.h"
#include "platform/output_file.h"

namespace zoetra {

// How a picture's pixels go into its PNG. Kept as they are stored, a pixel
// of another shape than square is said in the pHYs chunk as an aspect ratio
// (unit unknown): rowsPerPixel(pixelShape) pixels a unit across, 1 down, so
// that a hires pixel is half as wide as tall. With squareRows each row is
// written rowsPerPixel times instead, and the pixels are square. A square
// pixel gets no pHYs: a PNG without one is read as square, and says no
// density that a program could take for a resolution.
struct PngShape {
    PixelShape pixelShape = PixelShape::SQUARE;
    bool squareRows = false;
};

// How many times each stored row of a picture is written.
[[nodiscard]] constexpr int rowRepeats(PngShape shape)
{
    return shape.squareRows ? rowsPerPixel(shape.pixelShape) : 1;
}

// Encodes the top-left width x height pixels (0x00RRGGBB, rows pixelsPerRow
// apart; 0 repeats the first row) at shape as an 8-bit RGB PNG of width x
// height * rowRepeats(shape) pixels into png, replacing what it held (its
// capacity is kept for the next picture). 0 on success, else an errno
// value: EINVAL for an empty picture or one taller than a PNG can be,
// ENOMEM when memory ran out.
[[nodiscard]] int encodePng(std::vector<std::uint8_t>& png, const std::uint32_t* pixels, std::size_t pixelsPerRow,
                            int width, int height, PngShape shape = {});

// Encodes the picture as encodePng does and writes it as name in folder.
// The error's reason is NONE on success.
[[nodiscard]] OutputError writePng(const OutputFolder& folder, const std::string& name, const std::uint32_t* pixels,
                                   std::size_t pixelsPerRow, int width, int height, PngShape shape = {});

// Writes the picture as the file at path, through the folder that holds
// it, never over the file at inputPath (through any path). The error's
// reason is NONE on success.
[[nodiscard]] OutputError writePngFile(const std::string& path, const std::string& inputPath,
                                       const std::uint32_t* pixels, std::size_t pixelsPerRow, int width, int height,
                                       PngShape shape = {});

// A WAV file of unsigned 8-bit samples, written as slices arrive; the header
// gets its sizes when the file is finished.
class WavWriter {
public:
    // Starts a WAV of channels (1 or 2) at sampleRate as name in folder;
    // finish puts it there whole. False on failure; error() says why.
    [[nodiscard]] bool open(const OutputFolder& folder, const std::string& name, int channels,
                            std::uint32_t sampleRate);

    // Appends frames sample frames of signed 8-bit audio with sliceChannels
    // channels (interleaved). A mono slice goes to both channels of a stereo
    // file; a stereo slice is mixed down for a mono one. False when the
    // write failed; nothing more should be appended then.
    [[nodiscard]] bool append(const std::int8_t* samples, std::size_t frames, int sliceChannels);

    // Writes the sizes into the header, closes the file and puts it in
    // place. False, with nothing put in place, when any write failed.
    [[nodiscard]] bool finish();

    [[nodiscard]] const OutputError& error() const { return file_ ? file_->error() : error_; }

private:
    std::unique_ptr<OutputFile> file_;
    OutputError error_; // why open failed
    int channels_ = 1;
    std::uint64_t dataBytes_ = 0;
};

} // namespace zoetra
