/*
 * Finds the conversion module on disk and forwards conversions to it. The candidates are tried in
 * order at each conversion, not when the converter is made. The first that has the entry takes the
 * call, and its result is final: a conversion that fails there is not tried again with the next
 * candidate.
 */
#include "gui/converter.h"

#include <dlfcn.h>

#include <ostream>
#include <utility>

namespace zoetra {

std::vector<std::filesystem::path> convertModuleCandidates(const std::filesystem::path& programDir)
{
    return { (programDir / ZOETRA_CONVERTER_FROM_PROGRAM / ZOETRA_CONVERTER_NAME).lexically_normal(),
             programDir / ZOETRA_CONVERTER_NAME };
}

Converter moduleConverter(std::vector<std::filesystem::path> candidates)
{
    return [candidates = std::move(candidates)](const std::string& inputPath, const std::string& outputPath,
                                                const ConvertOptions& options, const std::atomic<bool>* cancel,
                                                const ConvertProgressFn& progress, std::ostream& err) {
        std::string why = "no place to look in";
        for (const std::filesystem::path& candidate : candidates) {
            // Never closed: FFmpeg's libraries are not made to be unloaded.
            void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!module) {
                // Read once into a variable, because dlerror clears its message when it is called.
                const char* error = ::dlerror();
                why = error ? error : candidate.string();
                continue;
            }
            if (auto entry = reinterpret_cast<ConvertFileFn>(::dlsym(module, CONVERT_MODULE_ENTRY)))
                return entry(inputPath, outputPath, options, cancel, progress, err);
            // A module that loads without the entry counts as a miss too, and the search goes on.
            why = candidate.string() + " has no " + CONVERT_MODULE_ENTRY;
        }
        err << "zoetra: " << outputPath << ": the converter cannot be loaded: " << why << "\n";
        return ConvertEnd::CANNOT_WRITE;
    };
}

} // namespace zoetra
