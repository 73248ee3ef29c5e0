// Writes the files that the benchmark scripts read: by default the 2000-chunk
// 320 x 256 file for whole-file decoding, with --open the 100,000-chunk file
// for timing the opening.

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/bench_files.h"

int main(int argc, char** argv)
{
    const bool open = argc == 3 && std::strcmp(argv[1], "--open") == 0;
    if (argc != 2 && !open) {
        std::fprintf(stderr, "usage: %s [--open] FILE\n", argv[0]);
        return 2;
    }
    const std::string path = argv[argc - 1];
    const bool written = open ? zoetra::bench::writeOpenBenchFile(path) : zoetra::bench::writeDecodeBenchFile(path);
    if (!written) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
        return 1;
    }
    return 0;
}
