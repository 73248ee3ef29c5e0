#include "cli/thumbnail.h"

#include <algorithm>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "anim/frame_reader.h"
#include "cli/command_line.h"
#include "cli/file_report.h"
#include "cli/frame_export.h"
#include "cli/picture_scale.h"

namespace zoetra {

namespace {

// A thumbnail is taken from one of the first chunks.
constexpr std::size_t CLI_THUMBNAIL_CHUNKS = 50;

// Whether the decoded picture is one colour all over, which says nothing of
// the file.
bool isSingleColour(const FrameBuffer& buffer)
{
    const std::size_t rowPixels = static_cast<std::size_t>(buffer.bytesPerRow) / 4;
    const std::uint32_t first = buffer.pixels[0] & 0xFFFFFF;
    for (int y = 0; y < buffer.height; ++y) {
        const std::uint32_t* row = buffer.pixels + static_cast<std::size_t>(y) * rowPixels;
        for (int x = 0; x < buffer.width; ++x) {
            if ((row[x] & 0xFFFFFF) != first)
                return false;
        }
    }
    return true;
}

} // namespace

int runThumbnail(std::string_view path, std::string_view output, int size, const RateOverride& rateOverride,
                 std::ostream& err)
{
    OpenedFile opened;
    if (!openWithBuffers(path, rateOverride, err, opened))
        return EXIT_CLI_NO_FILE;
    // The first picture that is not one colour, among the first chunks;
    // else the first one that reads.
    const std::size_t looked = std::min(opened.animation->chunks.size(), CLI_THUMBNAIL_CHUNKS);
    const FrameBuffer* chosen = nullptr;
    for (std::size_t i = 0; i < looked; ++i) {
        FrameBuffer& buffer = *opened.buffers[chosen == opened.buffers[0] ? 1 : 0];
        ReadDetails details;
        if (readChunkAt(*opened.animation, i, buffer, &details) != READ_OK || !details.pictureDecoded
            || buffer.width <= 0 || buffer.height <= 0)
            continue;
        const bool telling = !isSingleColour(buffer);
        if (!chosen || telling)
            chosen = &buffer;
        if (telling)
            break;
    }
    if (!chosen) {
        err << about(path) << "no picture in the first " << looked << " chunks could be decoded\n";
        return EXIT_CLI_NO_FILE;
    }

    const PictureSize picture { chosen->width, chosen->height };
    const PictureSize shown = displayedSize(1, picture, opened.animation->pixelShape);
    // Scaled down to fit, never up.
    const PictureSize fitted
        = shown.width <= size && shown.height <= size ? shown : fitKeepingShape(shown, { size, size });
    std::vector<std::uint32_t> thumbnail;
    try {
        thumbnail.resize(static_cast<std::size_t>(fitted.width) * static_cast<std::size_t>(fitted.height));
        scalePicture(chosen->pixels, static_cast<std::size_t>(chosen->bytesPerRow) / 4, picture, thumbnail.data(),
                     fitted);
    } catch (const std::bad_alloc&) {
        err << about(path) << "not enough memory for the thumbnail\n";
        return EXIT_CLI_NO_FILE;
    }
    const OutputError failure = writePngFile(std::string(output), std::string(path), thumbnail.data(),
                                             static_cast<std::size_t>(fitted.width), fitted.width, fitted.height);
    if (failure.reason != OutputError::NONE) {
        err << describeForTerminal(failure) << '\n';
        return EXIT_CLI_NO_FILE;
    }
    return EXIT_CLI_OK;
}

} // namespace zoetra
