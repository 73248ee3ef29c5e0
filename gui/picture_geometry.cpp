#include "gui/picture_geometry.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace zoetra {

namespace {

constexpr int DEFAULT_OPENING_SCALE = 2;
constexpr int LARGEST_OPENING_SCALE = 3;

struct AspectModeKey {
    AspectMode mode;
    const char* key;
};

constexpr AspectModeKey ASPECT_MODE_KEYS[] = {
    { AspectMode::KEEP, "keep" },
    { AspectMode::WHOLE_MULTIPLES, "whole" },
    { AspectMode::STRETCH, "stretch" },
};

int saturated(std::int64_t value)
{
    return static_cast<int>(std::min<std::int64_t>(value, std::numeric_limits<int>::max()));
}

// a / b to the nearest whole number, halves up; a >= 0, b > 0.
std::int64_t roundedQuotient(std::int64_t a, std::int64_t b)
{
    return a / b + (a % b * 2 >= b ? 1 : 0);
}

// The largest size of the displayed shape within bounds; both non-empty.
// Their sides are ints, so every product stays below 2^62.
QSize fitKeepingShape(QSize displayed, QSize bounds)
{
    const std::int64_t width = displayed.width(), height = displayed.height();
    const std::int64_t boundWidth = bounds.width(), boundHeight = bounds.height();
    if (width * boundHeight <= height * boundWidth) {
        const std::int64_t fitted = roundedQuotient(width * boundHeight, height);
        return { static_cast<int>(std::clamp<std::int64_t>(fitted, 1, boundWidth)), bounds.height() };
    }
    const std::int64_t fitted = roundedQuotient(height * boundWidth, width);
    return { bounds.width(), static_cast<int>(std::clamp<std::int64_t>(fitted, 1, boundHeight)) };
}

QRect centred(QSize size, QRect area)
{
    return { area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
             size.width(), size.height() };
}

bool fits(QSize size, QSize bounds)
{
    return size.width() <= bounds.width() && size.height() <= bounds.height();
}

} // namespace

QString aspectModeKey(AspectMode mode)
{
    for (const AspectModeKey& entry : ASPECT_MODE_KEYS) {
        if (entry.mode == mode)
            return QLatin1StringView(entry.key);
    }
    return QLatin1StringView(ASPECT_MODE_KEYS[0].key);
}

AspectMode aspectModeFromKey(QStringView key)
{
    for (const AspectModeKey& entry : ASPECT_MODE_KEYS) {
        if (key == QLatin1StringView(entry.key))
            return entry.mode;
    }
    return AspectMode::KEEP;
}

QSize pictureSizeAt(int scale, QSize picture, PixelShape shape)
{
    if (scale < 1 || picture.isEmpty())
        return {};
    return { saturated(std::int64_t { picture.width() } * scale),
             saturated(std::int64_t { picture.height() } * rowsPerPixel(shape) * scale) };
}

QRect pictureRect(AspectMode mode, QSize picture, PixelShape shape, QRect area)
{
    if (picture.isEmpty() || area.isEmpty())
        return {};
    const QSize displayed = pictureSizeAt(1, picture, shape);
    switch (mode) {
    case AspectMode::STRETCH:
        return area;
    case AspectMode::WHOLE_MULTIPLES: {
        const int scale = std::min(area.width() / displayed.width(), area.height() / displayed.height());
        if (scale >= 1)
            return centred(pictureSizeAt(scale, picture, shape), area);
        break;
    }
    case AspectMode::KEEP:
        break;
    }
    return centred(fitKeepingShape(displayed, area.size()), area);
}

QSize openingPictureSize(int chosenScale, QSize picture, PixelShape shape, QSize available)
{
    if (picture.isEmpty() || available.isEmpty())
        return {};
    const QSize bounds(std::max(1, static_cast<int>(std::int64_t { available.width() } * 4 / 5)),
                       std::max(1, static_cast<int>(std::int64_t { available.height() } * 4 / 5)));
    const int first = chosenScale >= 1 && chosenScale <= LARGEST_OPENING_SCALE ? chosenScale : DEFAULT_OPENING_SCALE;
    for (int scale = first; scale >= 1; --scale) {
        const QSize size = pictureSizeAt(scale, picture, shape);
        if (fits(size, bounds))
            return size;
    }
    return fitKeepingShape(pictureSizeAt(1, picture, shape), bounds);
}

} // namespace zoetra
