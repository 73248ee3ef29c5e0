// The converter as the window loads it: convertFile lives in a module of
// its own, loaded the first time the window converts, so that starting the
// window maps none of FFmpeg's libraries (some two hundred, more address
// space than a memory limit may leave) and a window that cannot load them
// still says why a conversion failed. The module is found from the
// program's own folder, never from the environment or the arguments, and
// stays loaded once loaded. No Qt here: the module includes it too. Any
// thread; the converting thread loads the module.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "convert/convert.h"

namespace zoetra {

// What converts: convertFile's arguments and result; the window's comes
// from the module, a test may give another.
using Converter
    = std::function<ConvertEnd(const std::string& inputPath, const std::string& outputPath,
                               const ConvertOptions& options, const std::atomic<bool>* cancel,
                               const ConvertProgressFn& progress, std::ostream& err)>;

// The module's one entry: convertFile under a name that dlsym finds.
inline constexpr char CONVERT_MODULE_ENTRY[] = "zoetraConvertFile";
using ConvertFileFn = ConvertEnd (*)(const std::string& inputPath, const std::string& outputPath,
                                     const ConvertOptions& options, const std::atomic<bool>* cancel,
                                     const ConvertProgressFn& progress, std::ostream& err);

// Where the window looks for the module: the installation's folder for it,
// found from programDir, then programDir itself (the top of the build tree).
[[nodiscard]] std::vector<std::filesystem::path> convertModuleCandidates(const std::filesystem::path& programDir);

// A converter that runs the convertFile of the first of candidates that
// loads. When none does it writes nothing and ends with CANNOT_WRITE, saying
// on err why the last one did not load.
[[nodiscard]] Converter moduleConverter(std::vector<std::filesystem::path> candidates);

} // namespace zoetra
