/*
 * Holds the format table and searches it in order by path ending, exact name or enum value; the
 * rows handed out are static, so pointers to them stay valid.
 */
#include "cli/video_formats.h"

#include <algorithm>
#include <cctype>

namespace zoetra {

namespace {

constexpr VideoFormatRow FORMATS[] = {
    { VideoFormat::MKV, "mkv", ".mkv", "Matroska: FFV1 and FLAC, lossless", true },
    { VideoFormat::MP4, "mp4", ".mp4", "MPEG-4: H.264 and AAC", true },
    { VideoFormat::WEBM, "webm", ".webm", "WebM: VP9 and Opus", true },
    { VideoFormat::GIF, "gif", ".gif", "animated GIF, looping, without sound", false },
};

// The size test comes first, as the subtraction would otherwise step before text's start: for
// "a.MKV" and ".mkv" the last four characters are compared.
bool endsWithNoCase(std::string_view text, std::string_view end)
{
    return text.size() >= end.size()
        && std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                      [](char a, char b) {
                          // tolower is undefined for negative values other than EOF, which a plain
                          // char may hold.
                          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                      });
}

} // namespace

const std::span<const VideoFormatRow> VIDEO_FORMATS { FORMATS };

const VideoFormatRow* formatForPath(std::string_view path)
{
    for (const VideoFormatRow& row : FORMATS)
        if (endsWithNoCase(path, row.extension))
            return &row;
    return nullptr;
}

// Case counts here, unlike in formatForPath: "MKV" gives null.
const VideoFormatRow* formatNamed(std::string_view name)
{
    for (const VideoFormatRow& row : FORMATS)
        if (name == row.name)
            return &row;
    return nullptr;
}

const VideoFormatRow& formatRow(VideoFormat format)
{
    for (const VideoFormatRow& row : FORMATS)
        if (row.format == format)
            return row;
    // Reached only by a value without a row, which gets the MKV one.
    return FORMATS[0];
}

} // namespace zoetra
