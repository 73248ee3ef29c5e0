// The ways decodeHam can run: rule by rule, or whole vectors of pixels at a
// time with the instructions of a CPU generation. All give the same pixels;
// decodeHam takes the fastest one this CPU has, chosen once. Any thread may
// call these functions; they allocate nothing.
#pragma once

#include "decode/colour.h"
#include "decode/path_name.h"

namespace zoetra {

enum class HamPath {
    Portable, // one pixel after another, any CPU
    Sse2,     // the same, stored four pixels at a time past the caches
    Avx2,     // eight pixels at once: the rules of a block composed in a prefix scan
    Avx512,   // 64 pixels at once, each colour component carried forward on its own
};

using HamPathName = PathName<HamPath>;

// Every path, slowest first, as the tests and the benchmark name them.
inline constexpr HamPathName HAM_PATHS[] = {
    { HamPath::Portable, "portable" },
    { HamPath::Sse2, "sse2" },
    { HamPath::Avx2, "avx2" },
    { HamPath::Avx512, "avx512" },
};

constexpr const char* hamPathName(HamPath path)
{
    for (const HamPathName& entry : HAM_PATHS) {
        if (entry.path == path)
            return entry.name;
    }
    return "unknown";
}

// Whether this program was built with the path and this CPU can run it.
[[nodiscard]] bool hamPathAvailable(HamPath path);

// The path that decodeHam takes: the last available one of HAM_PATHS.
[[nodiscard]] HamPath chosenHamPath();

// decodeHam by the given path; the portable path when that one is not
// available. Tables that loadHamTable did not make are always decoded rule
// by rule.
void decodeHamBy(HamPath path, const HamTable& ham, const PenImage& image);

} // namespace zoetra
