#include "texts/description.h"

#include <algorithm>
#include <cstdint>

#include "texts/text_format.h"

namespace zoetra {

namespace {

// 2 to the planeCount: a 64-bit count cannot go wrong for any plane count a
// file may claim, and 63 planes and up keep the largest value, 2^63.
std::uint64_t colourCount(std::int32_t planeCount)
{
    if (planeCount <= 0)
        return 1;
    return std::uint64_t { 1 } << std::min(planeCount, 63);
}

} // namespace

std::string describeAnimation(const Animation& animation, const Catalog* catalog)
{
    char line[DESCRIPTION_MAX_BYTES + 1];
    char colourText[64];
    char lengthText[20];

    // A HAM or EHB name goes into the line as it is; only a colour count is
    // formatted.
    std::string_view colours;
    if (animation.flags & ANIMF_NONPALETTE) {
        colours = getString(catalog, animation.planeCount > 6 ? MSG_HAM8 : MSG_HAM6);
    } else if (animation.planeCount == 6 && (animation.flags & ANIMF_HALFBRITE)) {
        colours = getString(catalog, MSG_EHB);
    } else {
        colours = { colourText, formatText(colourText, sizeof colourText, getString(catalog, MSG_COLORS),
                                           { colourCount(animation.planeCount) }) };
    }

    const std::uint64_t seconds = getRunningTime(animation) / 1000;
    formatText(lengthText, sizeof lengthText, getString(catalog, MSG_LENGTH), { seconds / 60, seconds % 60 });

    std::string_view audioText = getString(catalog, animation.flags & ANIMF_AUDIO ? MSG_WITH_AUDIO : MSG_WITHOUT_AUDIO);

    std::size_t length = formatText(line, sizeof line, getString(catalog, MSG_INFO_LINE),
                                    { animation.width, animation.height, colours, audioText, lengthText });
    return std::string(line, length);
}

} // namespace zoetra
