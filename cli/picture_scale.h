// Picture sizes and scaling in plain numbers, for the window's geometry and
// the command line's thumbnails alike: pure functions, callable from any
// thread, using no toolkit (the command line starts without one).
#pragma once

#include <cstddef>
#include <cstdint>

#include "anim/chunk.h"

namespace zoetra {

struct PictureSize {
    int width = 0;
    int height = 0;

    [[nodiscard]] bool isEmpty() const { return width <= 0 || height <= 0; }
    bool operator==(const PictureSize&) const = default;
};

// The picture's displayed size at a whole scale: each stored pixel scale
// screen pixels wide and scale times its rows tall. Empty below scale 1 or
// for an empty picture; a side beyond what an int holds is cut to the
// largest int.
[[nodiscard]] PictureSize displayedSize(int scale, PictureSize picture, PixelShape shape);

// The largest size of the displayed shape within bounds, both non-empty:
// the side that follows from the other is rounded to the nearest pixel, at
// least 1, never past the bounds.
[[nodiscard]] PictureSize fitKeepingShape(PictureSize displayed, PictureSize bounds);

// Scales the top-left from.width x from.height pixels of source (0x00RRGGBB,
// rows sourceRowPixels apart) to to.width x to.height pixels in target (rows
// to.width apart), each target pixel the average of the source area it
// covers, weighted by how much of each source pixel lies in it and rounded
// to the nearest value. Shrinking and growing alike; both sizes non-empty,
// no side above 65535 (a chunk header's limit).
// Needs to.width * 48 bytes besides; throws std::bad_alloc without them.
void scalePicture(const std::uint32_t* source, std::size_t sourceRowPixels, PictureSize from,
                  std::uint32_t* target, PictureSize to);

} // namespace zoetra
