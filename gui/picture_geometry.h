// Where the picture goes in the video area and how large the area is when a
// file opens: pure functions over sizes, callable from any thread. A
// picture's displayed size is its stored width by its stored height times
// the rows its pixel shape takes, so a 640 x 256 hires picture shows as
// 640 x 512.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringView>

#include <iterator>
#include <string_view>

#include "anim/chunk.h"

namespace zoetra {

enum class AspectMode {
    KEEP,            // as large as fits, at the displayed shape
    WHOLE_MULTIPLES, // the largest whole scale that fits, else as KEEP
    STRETCH,         // the whole area
};

// Every mode, in the order that the next aspect mode goes through them, with
// the word that stands for it in the settings. A mode's number is its place
// here: the action table's ASPECT rows name their mode by it.
struct AspectModeName {
    AspectMode mode;
    std::string_view key;
};

inline constexpr AspectModeName ASPECT_MODES[] = {
    { AspectMode::KEEP, "keep" },
    { AspectMode::WHOLE_MULTIPLES, "whole" },
    { AspectMode::STRETCH, "stretch" },
};

constexpr int ASPECT_MODE_COUNT = static_cast<int>(std::size(ASPECT_MODES));
static_assert(ASPECT_MODES[0].mode == AspectMode::KEEP, "what names no mode reads as the first, KEEP");

// The mode of a number, and the number of a mode; what names none gives
// KEEP and its number.
[[nodiscard]] constexpr AspectMode aspectModeAt(int number)
{
    return number >= 0 && number < ASPECT_MODE_COUNT ? ASPECT_MODES[number].mode : AspectMode::KEEP;
}

[[nodiscard]] constexpr int aspectModeNumber(AspectMode mode)
{
    for (int number = 0; number < ASPECT_MODE_COUNT; ++number) {
        if (ASPECT_MODES[number].mode == mode)
            return number;
    }
    return 0;
}

// The mode after mode; the first after the last.
[[nodiscard]] constexpr AspectMode nextAspectMode(AspectMode mode)
{
    return aspectModeAt((aspectModeNumber(mode) + 1) % ASPECT_MODE_COUNT);
}

// The word of a mode, and the mode of a word; a word that names none reads
// as KEEP.
[[nodiscard]] QString aspectModeKey(AspectMode mode);
[[nodiscard]] AspectMode aspectModeFromKey(QStringView key);

// The picture's displayed size at a whole scale: each stored pixel scale
// screen pixels wide and scale times its rows tall. Empty below scale 1;
// a side beyond what an int holds is cut to the largest int.
[[nodiscard]] QSize pictureSizeAt(int scale, QSize picture, PixelShape shape);

// The rectangle of area that the picture fills in a mode, centred; an odd
// pixel left over goes right of or below the picture. KEEP rounds the side
// that follows from the other to the nearest pixel, at least 1, never past
// the area. An empty picture or area gives an empty rectangle.
[[nodiscard]] QRect pictureRect(AspectMode mode, QSize picture, PixelShape shape, QRect area);

// The picture area's size for a whole scale, within room (what the screen
// leaves the area): the picture at scale, or else at the largest whole scale
// below it that fits, or else fitted at its displayed shape (at least 1 x 1).
// Empty when the picture or room is, or below scale 1.
[[nodiscard]] QSize pictureSizeWithin(int scale, QSize picture, PixelShape shape, QSize room);

// The picture area's size when a file opens: as pictureSizeWithin at
// chosenScale (1 to 3; any other value counts as 2, the scale when the user
// never chose), within 80 % of the available screen area and within what
// it leaves beside around, the window's frame and controls around the
// picture. Empty when the picture is, or when nothing is left.
[[nodiscard]] QSize openingPictureSize(int chosenScale, QSize picture, PixelShape shape, QSize available,
                                       QSize around);

} // namespace zoetra
