// The converter module that the window loads when it first converts (see
// converter.h): convertFile and all it needs, FFmpeg's libraries
// among them, behind one entry. Called on the window's converting thread.
#include <type_traits>

#include "convert/convert.h"
#include "gui/converter.h"

extern "C" __attribute__((visibility("default"))) zoetra::ConvertEnd
zoetraConvertFile(const std::string& inputPath, const std::string& outputPath, const zoetra::ConvertOptions& options,
                  const std::atomic<bool>* cancel, const zoetra::ConvertProgressFn& progress, std::ostream& err)
{
    return zoetra::convertFile(inputPath, outputPath, options, cancel, progress, err);
}

static_assert(std::is_same_v<decltype(&zoetraConvertFile), zoetra::ConvertFileFn>,
              "the entry is what the window calls it as");
