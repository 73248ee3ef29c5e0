// The one-line description of an open animation shown above the picture:
// size, colour mode, audio and running time, in the catalogue's language.
// Call it wherever the Animation may be read; the caller owns the result.
#pragma once

#include <string>

#include "anim/animation.h"
#include "texts/catalog.h"

namespace zoetra {

// The longest description, in bytes; a longer one is cut at the start of the
// UTF-8 character that does not fit.
constexpr std::size_t DESCRIPTION_MAX_BYTES = 79;

// For example "320 x 200 (32 colors) with audio (length 1:05)". catalog may
// be null for the built-in texts.
[[nodiscard]] std::string describeAnimation(const Animation& animation, const Catalog* catalog);

} // namespace zoetra
