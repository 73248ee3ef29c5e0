// --export: every chunk of a file decoded once into a folder, as
// frameNNNNN.png pictures, the list frames.txt and the sound audio.wav.
// Called on one thread, which reads the chunks and writes the list and the
// sound; the pictures are encoded and written on threads of its own, all
// joined when it returns. No file is written through a symbolic link.
#pragma once

#include <iosfwd>
#include <string_view>

#include "anim/animation.h"

namespace zoetra {

// --export DIRECTORY PATH with up to threads (at least 1) threads encoding
// the pictures; runCommandLine gives one for each core it may use. Returns the exit
// code. The files are the same whatever the number of threads.
int runExport(std::string_view directory, std::string_view path, const RateOverride& rateOverride, unsigned threads,
              std::ostream& err);

} // namespace zoetra
