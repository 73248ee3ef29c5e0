#include "cli/thumbnail.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "anim/frame_reader.h"
#include "cli/command_line.h"
#include "cli/file_report.h"
#include "cli/frame_export.h"
#include "cli/picture_scale.h"
#include "texts/open_failure.h"

namespace zoetra {

namespace {

// A thumbnail is taken from one of the first chunks.
constexpr std::size_t CLI_THUMBNAIL_CHUNKS = 50;

// Pixels decoded in all while looking for a picture that is not one colour:
// those of the largest picture that opens, so that the first picture that
// reads is always looked at whole and fifty large ones cost no more.
constexpr std::uint64_t CLI_THUMBNAIL_PIXELS = ANIM_MAX_FRAME_BUFFER_BYTES / 4;

// What a look at one picture found.
struct Look {
    PictureSize size;                    // of its thumbnail
    std::optional<std::uint32_t> colour; // of every pixel, when it is one colour, which says nothing of the file
};

// The picture's shape fitted into a square of size pixels, never scaled up.
PictureSize thumbnailSize(PictureSize picture, PixelShape shape, int size)
{
    const PictureSize shown = displayedSize(1, picture, shape);
    return shown.width <= size && shown.height <= size ? shown : fitKeepingShape(shown, { size, size });
}

// Decodes the picture started band by band into its thumbnail, which pixels
// holds, and notes whether it is one colour; false when its planes arrive
// short.
bool scaleBands(PictureBandReader& bands, Look& look, std::vector<std::uint32_t>& pixels)
{
    PictureScaler scaler({ bands.width(), bands.height() }, look.size, pixels.data());
    bool oneColour = true;
    std::uint32_t first = 0;
    for (PictureBand band;;) {
        if (bands.nextBand(band) != READ_OK)
            return false;
        if (band.rows == 0)
            break;
        if (band.firstRow == 0)
            first = band.pixels[0] & 0xFFFFFF;
        for (int y = 0; y < band.rows; ++y) {
            const std::uint32_t* row = band.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(band.width);
            oneColour = oneColour && std::all_of(row, row + band.width, [first](std::uint32_t pixel) {
                            return (pixel & 0xFFFFFF) == first;
                        });
            scaler.addRow(row);
        }
    }
    if (oneColour)
        look.colour = first;
    return true;
}

// pixels holds its rows pixelsPerRow apart.
int writeThumbnail(std::string_view path, std::string_view output, const std::vector<std::uint32_t>& pixels,
                   std::size_t pixelsPerRow, PictureSize size, std::ostream& err)
{
    const OutputError failure
        = writePngFile(std::string(output), std::string(path), pixels.data(), pixelsPerRow, size.width, size.height);
    if (failure.reason != OutputError::NONE) {
        err << describeForTerminal(failure) << '\n';
        return EXIT_CLI_NO_FILE;
    }
    return EXIT_CLI_OK;
}

} // namespace

// The rates change nothing of a picture.
int runThumbnail(std::string_view path, std::string_view output, int size, std::ostream& err,
                 PixelShapeChoice pixelShape)
{
    OpenFailure failure;
    std::unique_ptr<Animation> animation = openFirstChunks(std::string(path), CLI_THUMBNAIL_CHUNKS, &failure);
    if (!animation) {
        err << about(path) << describeOpenFailure(failure) << '\n';
        return EXIT_CLI_NO_FILE;
    }
    // The first picture that is not one colour, among the first chunks;
    // else the first one that reads, whose thumbnail is its colour.
    const std::size_t looked = std::min(animation->chunks.size(), CLI_THUMBNAIL_CHUNKS);
    const PixelShape shape = chosenPixelShape(animation->pixelShape, pixelShape);
    std::optional<Look> first;
    std::vector<std::uint32_t> pixels;
    try {
        PictureBandReader bands;
        if (!bands.allocate(*animation))
            throw std::bad_alloc();
        std::uint64_t pixelsLeft = CLI_THUMBNAIL_PIXELS;
        for (std::size_t i = 0; i < looked; ++i) {
            ReadDetails details;
            if (bands.start(*animation, i, &details) != READ_OK || !details.pictureDecoded || bands.width() <= 0
                || bands.height() <= 0)
                continue;
            Look look { thumbnailSize({ bands.width(), bands.height() }, shape, size),
                        bands.singleColour() };
            if (!look.colour) {
                const std::uint64_t picturePixels = std::uint64_t(bands.width()) * std::uint64_t(bands.height());
                if (first && picturePixels > pixelsLeft)
                    break;
                pixelsLeft -= std::min(picturePixels, pixelsLeft);
                pixels.resize(static_cast<std::size_t>(look.size.width) * static_cast<std::size_t>(look.size.height));
                if (!scaleBands(bands, look, pixels))
                    continue;
                if (!look.colour)
                    return writeThumbnail(path, output, pixels, static_cast<std::size_t>(look.size.width),
                                          look.size, err);
            }
            if (!first)
                first = look;
        }
        if (first)
            pixels.assign(static_cast<std::size_t>(first->size.width), *first->colour);
    } catch (const std::bad_alloc&) {
        err << about(path) << "not enough memory for the thumbnail\n";
        return EXIT_CLI_NO_FILE;
    }
    if (!first) {
        err << about(path) << "no picture in the first " << looked << " chunks could be decoded\n";
        return EXIT_CLI_NO_FILE;
    }
    // A picture of one colour: its one row stands for every row.
    return writeThumbnail(path, output, pixels, 0, first->size, err);
}

} // namespace zoetra
