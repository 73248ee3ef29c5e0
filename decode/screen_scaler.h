// Scaling a decoded picture to its rectangle on the screen with sharp pixels
// (each screen pixel shows the one stored pixel its centre falls in), the way
// the window draws it. Pure functions over plain memory; any thread may call
// them. The caller owns both buffers and guarantees their sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "decode/path_name.h"

namespace zoetra {

// For each of targetLength screen pixels in a line, the stored pixel
// (0 to sourceLength - 1) it shows. The step is sourceLength / targetLength
// in 16.16 fixed point, started half a step in, as Qt's raster painter
// scales a picture without smoothing, so that the result is the same pixel
// for pixel. Empty when either length is below 1.
[[nodiscard]] std::vector<std::int32_t> nearestIndices(int sourceLength, int targetLength);

// The ways a row can be scaled; all give the same pixels.
enum class ScalePath {
    Portable, // a load and a store a pixel
    Avx2,     // eight screen pixels from one load of the stored ones they show, where they are that close
};

using ScalePathName = PathName<ScalePath>;

// Every path, slowest first, as the tests name them.
inline constexpr ScalePathName SCALE_PATHS[] = {
    { ScalePath::Portable, "portable" },
    { ScalePath::Avx2, "avx2" },
};

// Whether this program was built with the path and this CPU can run it.
[[nodiscard]] bool scalePathAvailable(ScalePath path);

// Scales source (0x00RRGGBB, the top byte ignored, rows sourceRowPixels
// apart) into target (0xFFRRGGBB, opaque, rows targetRowPixels apart),
// column x of target row y showing source pixel columns[x] of source row
// rows[y]. Each run of target rows that repeat a
// source row is scaled once and copied. Every entry of columns and rows must
// name a pixel of source. By the last available path of SCALE_PATHS.
void scaleNearest(const std::uint32_t* source, std::ptrdiff_t sourceRowPixels, std::span<const std::int32_t> columns,
                  std::span<const std::int32_t> rows, std::uint32_t* target, std::ptrdiff_t targetRowPixels);

// The same by the given path; the portable one when that is not available.
void scaleNearestBy(ScalePath path, const std::uint32_t* source, std::ptrdiff_t sourceRowPixels,
                    std::span<const std::int32_t> columns, std::span<const std::int32_t> rows, std::uint32_t* target,
                    std::ptrdiff_t targetRowPixels);

} // namespace zoetra
