#include "decode/screen_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "decode/ham_x86.h"

#if defined(ZOETRA_HAM_X86)
#include <immintrin.h>
#endif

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

namespace {

// Scales one row of width screen pixels; a column below readable may be
// loaded with the seven stored pixels after it.
using RowScaler = void (*)(const std::uint32_t* from, const std::int32_t* columns, std::size_t width,
                           std::int32_t readable, std::uint32_t* out);

void scaleRowPortable(const std::uint32_t* from, const std::int32_t* columns, std::size_t width, std::int32_t,
                      std::uint32_t* out)
{
    for (std::size_t x = 0; x < width; ++x)
        out[x] = from[columns[x]] | OPAQUE;
}

#if defined(ZOETRA_HAM_X86)
// Enlarged, eight screen pixels show at most eight neighbouring stored ones:
// one load of those and a permutation make all eight (a gather of each was
// slower than the plain loop). Where they are farther apart, as when the
// picture is made smaller, pixel by pixel.
__attribute__((target("avx2"))) void scaleRowAvx2(const std::uint32_t* from, const std::int32_t* columns,
                                                  std::size_t width, std::int32_t readable, std::uint32_t* out)
{
    const __m256i lastLane = _mm256_set1_epi32(7);
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(OPAQUE));
    std::size_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const std::int32_t first = columns[x];
        const __m256i lanes = _mm256_sub_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + x)), _mm256_set1_epi32(first));
        const bool close = _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_max_epu32(lanes, lastLane), lastLane)) == -1;
        if (close && first + 8 <= readable) {
            const __m256i stored = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + first));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                                _mm256_or_si256(_mm256_permutevar8x32_epi32(stored, lanes), opaque));
        } else {
            scaleRowPortable(from, columns + x, 8, readable, out + x);
        }
    }
    scaleRowPortable(from, columns + x, width - x, readable, out + x);
}
#endif

RowScaler rowScalerOf(ScalePath path)
{
#if defined(ZOETRA_HAM_X86)
    if (path == ScalePath::Avx2 && cpuRunsAvx2())
        return scaleRowAvx2;
#endif
    return path == ScalePath::Portable ? scaleRowPortable : nullptr;
}

RowScaler chosenRowScaler()
{
    static const RowScaler chosen = [] {
        RowScaler best = scaleRowPortable;
        for (const ScalePathName& entry : SCALE_PATHS) {
            if (const RowScaler scaler = rowScalerOf(entry.path))
                best = scaler;
        }
        return best;
    }();
    return chosen;
}

void scaleWith(RowScaler scaleRow, const std::uint32_t* source, std::ptrdiff_t sourceRowPixels,
               std::span<const std::int32_t> columns, std::span<const std::int32_t> rows, std::uint32_t* target,
               std::ptrdiff_t targetRowPixels)
{
    if (columns.empty())
        return;
    const std::size_t rowBytes = columns.size() * sizeof(std::uint32_t);
    // Every column names a pixel of each row, so a load from one column may
    // reach as far as the rightmost.
    const std::int32_t readable = *std::max_element(columns.begin(), columns.end()) + 1;
    const std::uint32_t* scaledRow = nullptr;
    std::int32_t scaledFrom = -1;
    for (const std::int32_t sourceRow : rows) {
        if (sourceRow == scaledFrom) {
            std::memcpy(target, scaledRow, rowBytes);
        } else {
            scaleRow(source + sourceRow * sourceRowPixels, columns.data(), columns.size(), readable, target);
            scaledRow = target;
            scaledFrom = sourceRow;
        }
        target += targetRowPixels;
    }
}

} // namespace

bool scalePathAvailable(ScalePath path)
{
    return rowScalerOf(path) != nullptr;
}

void scaleNearest(const std::uint32_t* source, std::ptrdiff_t sourceRowPixels, std::span<const std::int32_t> columns,
                  std::span<const std::int32_t> rows, std::uint32_t* target, std::ptrdiff_t targetRowPixels)
{
    scaleWith(chosenRowScaler(), source, sourceRowPixels, columns, rows, target, targetRowPixels);
}

void scaleNearestBy(ScalePath path, const std::uint32_t* source, std::ptrdiff_t sourceRowPixels,
                    std::span<const std::int32_t> columns, std::span<const std::int32_t> rows, std::uint32_t* target,
                    std::ptrdiff_t targetRowPixels)
{
    const RowScaler scaler = rowScalerOf(path);
    scaleWith(scaler ? scaler : scaleRowPortable, source, sourceRowPixels, columns, rows, target, targetRowPixels);
}

} // namespace zoetra
