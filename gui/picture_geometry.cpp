/*
 * Computes where a picture goes and how large it is shown, always starting from its displayed size
 * at a whole scale. pictureRect places it in a given area, while openingPictureSize turns the
 * screen's space into a room and lets pictureSizeWithin choose the size. plain and toQt convert at
 * the border to the shared scaling functions, which know no Qt types.
 */
#include "gui/picture_geometry.h"

#include <algorithm>
#include <cstdint>

#include "cli/picture_scale.h"

namespace zoetra {

namespace {

constexpr int DEFAULT_OPENING_SCALE = 2;
constexpr int LARGEST_OPENING_SCALE = 3;

PictureSize plain(QSize size)
{
    return { size.width(), size.height() };
}

QSize toQt(PictureSize size)
{
    return { size.width, size.height };
}

QSize fitted(QSize displayed, QSize bounds)
{
    return toQt(fitKeepingShape(plain(displayed), plain(bounds)));
}

QRect centred(QSize size, QRect area)
{
    // The halves round down: 640 in a width of 801 starts 80 pixels in and leaves 81 on the right.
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
    const std::string_view key = ASPECT_MODES[aspectModeNumber(mode)].key;
    return QLatin1StringView(key.data(), static_cast<qsizetype>(key.size()));
}

AspectMode aspectModeFromKey(QStringView key)
{
    for (const AspectModeName& entry : ASPECT_MODES) {
        if (key == QLatin1StringView(entry.key.data(), static_cast<qsizetype>(entry.key.size())))
            return entry.mode;
    }
    return AspectMode::KEEP;
}

QSize pictureSizeAt(int scale, QSize picture, PixelShape shape)
{
    const PictureSize size = displayedSize(scale, plain(picture), shape);
    // A default QSize is -1 x -1, so an empty result is also an invalid size, not 0 x 0.
    return size.isEmpty() ? QSize() : toQt(size);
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
        // The tighter direction decides: 640 x 512 in 1920 x 1080 gives 3 across and 2 down, so
        // scale 2, 1280 x 1024 placed at 320, 28. A result of 0 means that even scale 1 is too
        // large, and the picture is fitted as in KEEP.
        const int scale = std::min(area.width() / displayed.width(), area.height() / displayed.height());
        if (scale >= 1)
            return centred(pictureSizeAt(scale, picture, shape), area);
        break;
    }
    case AspectMode::KEEP:
        break;
    }
    return centred(fitted(displayed, area.size()), area);
}

QSize pictureSizeWithin(int scale, QSize picture, PixelShape shape, QSize room)
{
    if (scale < 1 || picture.isEmpty() || room.isEmpty())
        return {};
    // With scale 3, a displayed 640 x 512 and a room of 1536 x 864, 1920 x 1536 and 1280 x 1024
    // are both too large, so scale 1 is returned.
    for (int whole = scale; whole >= 1; --whole) {
        const QSize size = pictureSizeAt(whole, picture, shape);
        if (fits(size, room))
            return size;
    }
    return fitted(pictureSizeAt(1, picture, shape), room);
}

QSize openingPictureSize(int chosenScale, QSize picture, PixelShape shape, QSize available, QSize around)
{
    if (available.isEmpty())
        return {};
    // Widened to 64 bits so that the product with 4 cannot overflow. A side of 1 would give 0 and
    // is kept at 1.
    const QSize share(std::max(1, static_cast<int>(std::int64_t { available.width() } * 4 / 5)),
                      std::max(1, static_cast<int>(std::int64_t { available.height() } * 4 / 5)));
    const int scale = chosenScale >= 1 && chosenScale <= LARGEST_OPENING_SCALE ? chosenScale : DEFAULT_OPENING_SCALE;
    // Each side takes the smaller limit: on 1920 x 1080 with 20 x 300 around, the room is 1536 x
    // 780. If around takes a whole side, the room is empty and so is the result.
    return pictureSizeWithin(scale, picture, shape, share.boundedTo(available - around));
}

} // namespace zoetra
