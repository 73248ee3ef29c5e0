// A GIF's colours: a picture of at most 256 colours keeps them exactly, one
// of more (HAM) is reduced to 256 with dithering through libavfilter's
// palettegen and paletteuse. Any thread may call these on pictures of its
// own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct AVFrame;

namespace zoetra {

// Each pixel's pen in the colours of the picture (0x00RRGGBB, rows stride
// pixels apart) into pens (rows penStride apart), and those colours as
// 0xFFRRGGBB into palette, the rest black. False, with pens and palette
// unfinished, when the picture has more than 256 colours.
[[nodiscard]] bool exactPalette(const std::uint32_t* pixels, std::size_t stride, int width, int height,
                                std::uint8_t* pens, std::size_t penStride, std::array<std::uint32_t, 256>& palette);

// The picture, a bgr0 frame of FFmpeg's, reduced to 256 colours of its own
// with dithering, as a PAL8 frame into pal8 (unreferenced first). 0 or a
// negative AVERROR code.
[[nodiscard]] int ditherToPalette(const AVFrame& bgr0, AVFrame& pal8);

} // namespace zoetra
