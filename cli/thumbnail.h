// --thumbnail: a small picture of a file for file managers, written as a
// PNG. Runs on the calling thread; writes only to err and to the file it
// names (never through a symbolic link).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string_view>

#include "anim/chunk.h"

namespace zoetra {

// The square the thumbnail fits, unless --size says otherwise, and the
// largest one --size takes (freedesktop's sizes go up to 1024).
constexpr std::uint32_t CLI_THUMBNAIL_SIZE = 256;
constexpr std::uint32_t CLI_THUMBNAIL_MAX = 4096;

// Writes output, a picture of the file at path that fits a square of size
// (1 to CLI_THUMBNAIL_MAX) pixels at its pixel shape, scaled down, never
// up: the first of the first chunks whose picture is not one colour, else
// the first that reads. Only those chunks are indexed, pictures are decoded a
// band of rows at a time straight into the thumbnail, and a bounded number
// of pixels is decoded in all, so that any file costs about as much as one
// large picture. Rates do not change a picture, so none are taken; the
// shape is pixelShape's choice (--pixel-shape) over the file's. Returns the
// exit code.
int runThumbnail(std::string_view path, std::string_view output, int size, std::ostream& err,
                 PixelShapeChoice pixelShape = PixelShapeChoice::FROM_FILE);

} // namespace zoetra
