// --convert on the command line: its words checked (the form, the format,
// the operands) into a ConvertRequest for the command line's converter.
// zoetra checks them itself, so that a wrong one is said before it starts
// zoetra-convert, which checks them again and converts. Runs on the
// command's thread; a request refers to the command line's words and lives
// as long as the call.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "anim/animation.h"
#include "cli/command_line.h"
#include "cli/video_formats.h"

namespace zoetra {

// The highest --quality: the constant rate factor of VP9 (H.264's ends at 51,
// and a higher one is taken as 51).
constexpr std::uint32_t CLI_QUALITY_MAX = 63;

struct ConvertRequest {
    VideoFormat format = VideoFormat::MKV;
    bool force = false;
    bool square = false;
    PixelShapeChoice pixelShape = PixelShapeChoice::FROM_FILE;
    std::optional<std::uint32_t> quality;
    RateOverride rateOverride;
    std::string_view out;                    // the video, or the folder that takes one for each file
    bool intoFolder = false;                 // out is a folder
    std::span<const std::string_view> files; // at least one; more only into a folder
};

// --convert [--format F] [--force] [--square] [--quality N] [--pixel-shape S] OUT FILE...:
// into a folder when OUT names one that exists (a name ending in '/' that
// is none is refused with EXIT_CLI_NO_FILE); otherwise one FILE into OUT,
// in the format its name ends in, which --format must agree with (a usage
// error else, as several files or a name that ends in no format's extension
// are). Runs the call's converter on the request, or without one replaces
// the process with zoetra-convert on the same command line.
int runConvertCommand(const CliCommandCall& call);

} // namespace zoetra
