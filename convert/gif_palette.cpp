/*
 * Gives a picture at most 256 colours in one of two independent ways. The exact way numbers
 * colours in the order they are met, through a small hash set, writing pens as it goes and giving
 * up at the 257th colour. The other builds a libavfilter graph for the one picture, pushes the
 * picture in, ends the input and takes the paletted result out.
 */
#include "convert/gif_palette.h"

#include <cstdio>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

namespace zoetra {

namespace {

// Colours seen so far, by open addressing in twice the room they may take.
class ColourSet {
public:
    // The colour's pen, a new one when it is new; -1 past 256 colours.
    int penOf(std::uint32_t colour)
    {
        // The product wraps at 32 bits and its top 9 bits pick the slot, 0 to 511: colour 1 gives
        // 316.
        std::size_t slot = (colour * 2654435761u) >> (32 - CONVERT_SLOT_BITS);
        for (;;) {
            // At most 256 of the 512 slots are ever filled, so the probing always reaches the
            // colour or a free slot and the loop ends.
            if (pens_[slot] == 0) {
                if (count_ == 256)
                    return -1;
                colours_[slot] = colour;
                pens_[slot] = static_cast<std::uint16_t>(++count_);
                return count_ - 1;
            }
            if (colours_[slot] == colour)
                return pens_[slot] - 1;
            slot = (slot + 1) & (CONVERT_SLOTS - 1);
        }
    }

    // Each colour at its pen, the rest black.
    void fill(std::array<std::uint32_t, 256>& palette) const
    {
        palette.fill(0xFF000000u);
        for (std::size_t slot = 0; slot < CONVERT_SLOTS; ++slot)
            if (pens_[slot] != 0)
                palette[pens_[slot] - 1u] = 0xFF000000u | colours_[slot];
    }

private:
    static constexpr unsigned CONVERT_SLOT_BITS = 9;
    static constexpr std::size_t CONVERT_SLOTS = std::size_t { 1 } << CONVERT_SLOT_BITS;
    std::array<std::uint32_t, CONVERT_SLOTS> colours_ {};
    std::array<std::uint16_t, CONVERT_SLOTS> pens_ {}; // pen + 1; 0 is a free slot
    int count_ = 0;
};

// Owns the graph together with the filters created in it, so the contexts are not freed on their
// own and no return path leaks them.
struct FilterGraph {
    AVFilterGraph* graph = avfilter_graph_alloc();
    ~FilterGraph() { avfilter_graph_free(&graph); }
};

} // namespace

bool exactPalette(const std::uint32_t* pixels, std::size_t stride, int width, int height, std::uint8_t* pens,
                  std::size_t penStride, std::array<std::uint32_t, 256>& palette)
{
    ColourSet colours;
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* row = pixels + stride * std::size_t(y);
        std::uint8_t* penRow = pens + penStride * std::size_t(y);
        // Runs of one colour are common: the pen before is tried first.
        std::uint32_t last = row[0] & 0xFFFFFFu;
        // The row's first pixel is read before width is looked at, so each row needs at least one
        // pixel.
        int lastPen = colours.penOf(last);
        for (int x = 0; x < width; ++x) {
            // The top byte is dropped: pixels that differ only there share a pen.
            const std::uint32_t colour = row[x] & 0xFFFFFFu;
            if (colour != last) {
                last = colour;
                lastPen = colours.penOf(colour);
            }
            // Tested before the narrowing below, which would turn -1 into pen 255.
            if (lastPen < 0)
                return false;
            penRow[x] = static_cast<std::uint8_t>(lastPen);
        }
    }
    colours.fill(palette);
    return true;
}

int ditherToPalette(const AVFrame& bgr0, AVFrame& pal8)
{
    av_frame_unref(&pal8);
    FilterGraph filters;
    if (!filters.graph)
        return AVERROR(ENOMEM);
    // A GIF's pictures are small: the graph runs on the converting thread.
    filters.graph->nb_threads = 1;
    char source[128];
    // The source filter must be told the size and pixel format of the frame it will be given.
    std::snprintf(source, sizeof source, "video_size=%dx%d:pix_fmt=%d:time_base=1/100:pixel_aspect=1/1", bgr0.width,
                  bgr0.height, bgr0.format);
    AVFilterContext* in = nullptr;
    AVFilterContext* out = nullptr;
    int result = avfilter_graph_create_filter(&in, avfilter_get_by_name("buffer"), "in", source, nullptr,
                                              filters.graph);
    if (result >= 0)
        result = avfilter_graph_create_filter(&out, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                              filters.graph);
    AVFilterInOut* inputs = avfilter_inout_alloc();
    AVFilterInOut* outputs = avfilter_inout_alloc();
    if (result >= 0 && (!inputs || !outputs))
        result = AVERROR(ENOMEM);
    if (result >= 0) {
        // The names are seen from outside the parsed graph: the source's output feeds the
        // description's open input, "in", and the sink takes its open output, "out".
        outputs->name = av_strdup("in");
        outputs->filter_ctx = in;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = out;
        // One palette for the one picture, no colour kept for transparency.
        result = avfilter_graph_parse_ptr(filters.graph,
                                          "split[a][b];[b]palettegen=stats_mode=single:reserve_transparent=0[p];"
                                          "[a][p]paletteuse=dither=sierra2_4a:new=1",
                                          &inputs, &outputs, nullptr);
    }
    // Parsing may have replaced both lists with what is left unlinked; they are freed here whether
    // or not it succeeded.
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (result >= 0)
        result = avfilter_graph_config(filters.graph, nullptr);
    // This call takes a new reference, so bgr0 stays the caller's.
    if (result >= 0)
        result = av_buffersrc_write_frame(in, &bgr0);
    // A null frame marks the end of the input, so that no filter waits for another picture before
    // giving out this one.
    if (result >= 0)
        result = av_buffersrc_add_frame(in, nullptr);
    if (result >= 0)
        result = av_buffersink_get_frame(out, &pal8);
    return result < 0 ? result : 0;
}

} // namespace zoetra
