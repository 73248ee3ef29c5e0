// Writes the files that the benchmark scripts read: by default the 2000-chunk
// 320 x 256 8-plane palette file for whole-file decoding, with --ham6 or
// --ham8 the HAM files of the same length (--palette8-640 a palette one of
// the HAM8 file's size), with --open the 1,000,000-chunk file for timing
// the opening.

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/bench_files.h"

namespace {

using namespace zoetra::bench;

// The decoding kind that an option names ("--ham8"), or null.
const DecodeBenchKind* kindNamed(const char* option)
{
    for (const DecodeBenchKind& kind : DECODE_BENCH_KINDS) {
        if (std::strncmp(option, "--", 2) == 0 && std::strcmp(option + 2, kind.name) == 0)
            return &kind;
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    const bool open = argc == 3 && std::strcmp(argv[1], "--open") == 0;
    const DecodeBenchKind* kind = argc == 2 ? &DECODE_BENCH_KINDS[0] : argc == 3 ? kindNamed(argv[1]) : nullptr;
    if (!open && !kind) {
        std::fprintf(stderr, "usage: %s [--palette8 | --ham6 | --ham8 | --palette8-640 | --open] FILE\n", argv[0]);
        return 2;
    }
    const std::string path = argv[argc - 1];
    const bool written = open ? writeOpenBenchFile(path) : writeDecodeBenchFile(path, *kind);
    if (!written) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
        return 1;
    }
    return 0;
}
