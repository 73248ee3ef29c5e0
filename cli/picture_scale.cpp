#include "cli/picture_scale.h"

#include <algorithm>
#include <limits>

namespace zoetra {

namespace {

int saturated(std::int64_t value)
{
    return static_cast<int>(std::min<std::int64_t>(value, std::numeric_limits<int>::max()));
}

// a / b to the nearest whole number, halves up; a >= 0, b > 0.
std::int64_t roundedQuotient(std::int64_t a, std::int64_t b)
{
    return a / b + (a % b * 2 >= b ? 1 : 0);
}

// Sums of red, green and blue.
using Sums = std::array<std::uint64_t, 3>;

void addWeighted(Sums& sums, const Sums& value, std::uint64_t weight)
{
    for (std::size_t i = 0; i < sums.size(); ++i)
        sums[i] += value[i] * weight;
}

// One axis of the scaling: source pixel i spans [i * to, (i + 1) * to) and
// target pixel o spans [o * from, (o + 1) * from), so the overlaps that one
// target pixel gets add up to from. Source pixels are spread in order:
// spread(i, ...) calls add(o, overlap) for each target pixel that source
// pixel i overlaps, and finished(o) once target pixel o has all of its.
struct Axis {
    std::int64_t from;
    std::int64_t to;
    std::size_t target = 0;

    template <typename Add, typename Finished>
    void spread(std::int64_t i, Add&& add, Finished&& finished)
    {
        std::int64_t start = i * to;
        const std::int64_t end = start + to;
        while (start < end) {
            const std::int64_t targetEnd = std::int64_t(target + 1) * from;
            const std::int64_t overlap = std::min(end, targetEnd) - start;
            add(target, static_cast<std::uint64_t>(overlap));
            start += overlap;
            if (start == targetEnd)
                finished(target++);
        }
    }
};

// One source row scaled across into out, each target pixel's weights
// adding up to from.
void scaleRow(const std::uint32_t* row, int from, int to, std::vector<Sums>& out)
{
    std::fill(out.begin(), out.end(), Sums {});
    Axis across { from, to };
    for (int i = 0; i < from; ++i) {
        const Sums colour { (row[i] >> 16) & 0xFFu, (row[i] >> 8) & 0xFFu, row[i] & 0xFFu };
        across.spread(
            i, [&](std::size_t o, std::uint64_t weight) { addWeighted(out[o], colour, weight); },
            [](std::size_t) {});
    }
}

} // namespace

PictureSize displayedSize(int scale, PictureSize picture, PixelShape shape)
{
    if (scale < 1 || picture.isEmpty())
        return {};
    return { saturated(std::int64_t { picture.width } * scale),
             saturated(std::int64_t { picture.height } * rowsPerPixel(shape) * scale) };
}

// The sides are ints, so every product stays below 2^62.
PictureSize fitKeepingShape(PictureSize displayed, PictureSize bounds)
{
    const std::int64_t width = displayed.width, height = displayed.height;
    const std::int64_t boundWidth = bounds.width, boundHeight = bounds.height;
    if (width * boundHeight <= height * boundWidth) {
        const std::int64_t fitted = roundedQuotient(width * boundHeight, height);
        return { static_cast<int>(std::clamp<std::int64_t>(fitted, 1, boundWidth)), bounds.height };
    }
    const std::int64_t fitted = roundedQuotient(height * boundWidth, width);
    return { bounds.width, static_cast<int>(std::clamp<std::int64_t>(fitted, 1, boundHeight)) };
}

// Rows go the way pixels go across: each source row, scaled across, adds to
// the target rows it overlaps, and a target row is written once it has all
// of its weights. A sum stays below 255 * from.width * from.height, about
// 2^40 at most.
PictureScaler::PictureScaler(PictureSize from, PictureSize to, std::uint32_t* target)
    : from_(from), to_(to), target_(target), across_(static_cast<std::size_t>(to.width)),
      down_(static_cast<std::size_t>(to.width))
{
}

void PictureScaler::addRow(const std::uint32_t* row)
{
    const std::size_t columns = across_.size();
    const std::uint64_t whole = std::uint64_t(from_.width) * std::uint64_t(from_.height);
    scaleRow(row, from_.width, to_.width, across_);
    Axis rows { from_.height, to_.height, targetRow_ };
    rows.spread(
        sourceRow_++,
        [&](std::size_t, std::uint64_t weight) {
            for (std::size_t x = 0; x < columns; ++x)
                addWeighted(down_[x], across_[x], weight);
        },
        [&](std::size_t targetRow) {
            std::uint32_t* out = target_ + targetRow * columns;
            for (std::size_t x = 0; x < columns; ++x) {
                std::uint32_t pixel = 0;
                for (const std::uint64_t sum : down_[x])
                    pixel = pixel << 8 | static_cast<std::uint32_t>((sum + whole / 2) / whole);
                out[x] = pixel;
            }
            std::fill(down_.begin(), down_.end(), Sums {});
        });
    targetRow_ = rows.target;
}

void scalePicture(const std::uint32_t* source, std::size_t sourceRowPixels, PictureSize from,
                  std::uint32_t* target, PictureSize to)
{
    PictureScaler scaler(from, to, target);
    for (int j = 0; j < from.height; ++j)
        scaler.addRow(source + std::size_t(j) * sourceRowPixels);
}

} // namespace zoetra
