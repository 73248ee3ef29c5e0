// --info: the description line of a file. Runs on the calling thread;
// writes only to the streams it is given.
#pragma once

#include <iosfwd>
#include <string_view>

#include "anim/animation.h"

namespace zoetra {

class Catalog;

// Prints the description line of the file at path on out, localised by
// catalog (null for the built-in texts), and on err where its scan ended
// short of the end. Reads only the chunk headers and keeps no index, so that
// its memory depends neither on the number of chunks nor on the pictures.
// Returns the exit code.
int runInfo(std::string_view path, const RateOverride& rateOverride, const Catalog* catalog, std::ostream& out,
            std::ostream& err);

} // namespace zoetra
