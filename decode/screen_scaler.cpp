#include "decode/screen_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zoetra {

namespace {

// Qt's RGB32 has the top byte 0xFF; the decoders leave it 0.
constexpr std::uint32_t OPAQUE = 0xFF000000;

} // namespace

std::vector<std::int32_t> nearestIndices(int sourceLength, int targetLength)
{
    if (sourceLength < 1 || targetLength < 1)
        return {};
    const double ratio = static_cast<double>(sourceLength) / targetLength;
    // 16.16 fixed point, the step truncated and the start rounded up from
    // half a step less one, as the raster painter has them.
    const auto step = static_cast<std::int64_t>(65536.0 * ratio);
    const auto start = static_cast<std::int64_t>(std::ceil(0.5 * ratio * 65536.0)) - 1;
    std::vector<std::int32_t> indices(static_cast<std::size_t>(targetLength));
    std::int64_t position = start;
    for (std::int32_t& index : indices) {
        index = static_cast<std::int32_t>(std::clamp<std::int64_t>(position >> 16, 0, sourceLength - 1));
        position += step;
    }
    return indices;
}

void scaleNearest(const std::uint32_t* source, std::ptrdiff_t sourceRowPixels, std::span<const std::int32_t> columns,
                  std::span<const std::int32_t> rows, std::uint32_t* target, std::ptrdiff_t targetRowPixels)
{
    const std::size_t rowBytes = columns.size() * sizeof(std::uint32_t);
    const std::uint32_t* scaledRow = nullptr;
    std::int32_t scaledFrom = -1;
    for (const std::int32_t sourceRow : rows) {
        if (sourceRow == scaledFrom) {
            std::memcpy(target, scaledRow, rowBytes);
        } else {
            // One load and one store a pixel: an AVX2 gather of eight was
            // slower than this on the development machine.
            const std::uint32_t* from = source + sourceRow * sourceRowPixels;
            const std::size_t width = columns.size();
            const std::int32_t* column = columns.data();
            for (std::size_t x = 0; x < width; ++x)
                target[x] = from[column[x]] | OPAQUE;
            scaledRow = target;
            scaledFrom = sourceRow;
        }
        target += targetRowPixels;
    }
}

} // namespace zoetra
