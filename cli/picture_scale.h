// Picture sizes and scaling in plain numbers, for the window's geometry and
// the command line's thumbnails alike: pure functions, callable from any
// thread, using no toolkit (the command line starts without one).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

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

// scalePicture for a source that comes a row at a time: the from.height rows
// are given in order from the top, and each target row is written as soon as
// the rows it covers are in, so that the source need never be held whole.
// The pixels are those of scalePicture. One thread at a time.
class PictureScaler {
public:
    // The sizes as for scalePicture; target holds to.width x to.height
    // pixels. Throws std::bad_alloc without to.width * 48 bytes.
    PictureScaler(PictureSize from, PictureSize to, std::uint32_t* target);

    // Takes the next of the from.height rows, from.width pixels.
    void addRow(const std::uint32_t* row);

private:
    PictureSize from_;
    PictureSize to_;
    std::uint32_t* target_;
    std::vector<std::array<std::uint64_t, 3>> across_; // the row being added, scaled across
    std::vector<std::array<std::uint64_t, 3>> down_;   // the target row being made, its weights so far
    std::int64_t sourceRow_ = 0;
    std::size_t targetRow_ = 0;
};

} // namespace zoetra
