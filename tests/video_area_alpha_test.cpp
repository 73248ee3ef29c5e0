// The picture painted onto a surface with an alpha channel, as a Wayland
// window's is: opaque in its own colours, whichever way it is scaled.
#include "gui/video_area.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>

#include <sstream>

#include "gui/picture_geometry.h"
#include "tests/gui_test_support.h"
#include "tests/support/cdxl_writer.h"
#include "tests/support/temp_dir.h"

namespace zoetra {
namespace {

// Writes a one-colour CDXL file, then loads it into a fresh VideoArea for each way of scaling and
// renders the area into a transparent ARGB image until the centre pixel matches in all 32 bits,
// alpha included.
constexpr QRgb OPAQUE_RED = 0xFFFF0000;

TEST(VideoAreaOnAlpha, ThePictureIsOpaqueInItsColours)
{
    struct Case {
        const char* scaling;
        QSize inner;
        bool smooth;
    };
    // The picture is 8 x 4, so the first case draws it 1:1; 100 x 60 enlarges it 12.5 times across
    // and 15 times down.
    const Case cases[] = {
        { "unscaled", { 8, 4 }, false },
        { "sharp", { 100, 60 }, false },
        { "smooth", { 100, 60 }, true },
    };
    testing::TempDir dir;
    const std::string path = dir.file("red.cdxl");
    std::vector<testing::ChunkPlan> chunks;
    // All 32 pixels use colour 0, 0xF00, which shows as 0xFFFF0000, and the chunks are alike, so
    // it doesn't matter which frame is on show.
    for (int chunk = 0; chunk < 4; ++chunk)
        chunks.push_back(testing::paletteChunk(8, 4, 1, { 0xF00, 0x0F0 }, std::vector<std::uint8_t>(32, 0)));
    ASSERT_TRUE(testing::writeBytes(path, testing::serializeFile(chunks)));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.scaling);
        // The label and the stream are declared before the area, so they outlive it.
        QLabel infoText;
        std::ostringstream errors;
        VideoArea area { nullptr, &infoText, nullptr, errors };
        const QMargins frame = area.contentsMargins();
        // The frame's margins are added so that the inner rectangle comes out as exactly c.inner.
        area.resize(c.inner + QSize(frame.left() + frame.right(), frame.top() + frame.bottom()));
        area.setAspectMode(AspectMode::STRETCH);
        area.setSmoothScaling(c.smooth);
        area.show();
        area.dispatch({ MM_VideoArea_Load, 0, path });
        const QPoint centre = area.contentsRect().center();
        QImage surface(area.size(), QImage::Format_ARGB32_Premultiplied);
        QRgb seen = 0;
        // Until the first frame is decoded the area is black.
        const bool red = testing::runEventsUntil([&] {
            // Cleared on each try, so that no pixel or alpha from an earlier render can pass for
            // this one's.
            surface.fill(Qt::transparent);
            area.render(&surface);
            seen = surface.pixel(centre);
            return seen == OPAQUE_RED;
        });
        EXPECT_TRUE(red) << std::hex << "the picture's centre is " << seen;
    }
}

} // namespace
} // namespace zoetra
