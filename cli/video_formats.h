// The video formats --convert writes: one row each, which --format, the
// output's extension, --help, the man page and the window's save dialog all
// read. Plain constant data; any thread may read it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace zoetra {

enum class VideoFormat : std::uint8_t { MKV, MP4, WEBM, GIF };

struct VideoFormatRow {
    VideoFormat format;
    std::string_view name;        // "mkv", as --format takes it
    std::string_view extension;   // ".mkv"
    std::string_view description; // "FFV1 and FLAC, lossless"
    bool hasSound;
};

// Every format, the default (MKV) first.
extern const std::span<const VideoFormatRow> VIDEO_FORMATS;

// The row whose extension path ends with (in any case), or whose name is
// name; null for none.
[[nodiscard]] const VideoFormatRow* formatForPath(std::string_view path);
[[nodiscard]] const VideoFormatRow* formatNamed(std::string_view name);
[[nodiscard]] const VideoFormatRow& formatRow(VideoFormat format);

} // namespace zoetra
