// Decoding one chunk's picture (bitplanes to pen numbers, then colours), by
// the program's decoders and by the plain per-pixel baseline, in pixels per
// second. Before timing, both must agree on every pixel of every input.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/baseline_decode.h"
#include "bench/bench_files.h"
#include "decode/colour.h"
#include "decode/planar.h"

namespace zoetra::bench {

namespace {

// One chunk's picture block, palette then planes, filled with pseudo-random
// bytes, and the buffers that decoding it writes.
struct Picture {
    DecodeBenchKind shape;
    // Bytes in one plane, not in all of them; it is also the distance from one plane to the next.
    std::size_t planeSize;
    std::vector<std::uint8_t> block;
    std::vector<std::uint8_t> chunky;
    std::vector<std::uint32_t> pixels;

    // The decoders' tables, made anew for each decode as the frame reader does.
    ColourTable table;
    // Kept as a member, so its storage is reused from one decode to the next.
    HamTable ham;

    Picture(const DecodeBenchKind& kind, unsigned seed)
        : shape(kind),
          planeSize(std::size_t { rowBytesFor(static_cast<std::uint32_t>(kind.width)) }
                    * static_cast<std::size_t>(kind.height)),
          chunky(std::size_t { chunkyStrideFor(static_cast<std::uint32_t>(kind.width)) }
                 * static_cast<std::size_t>(kind.height)),
          pixels(static_cast<std::size_t>(kind.width) * static_cast<std::size_t>(kind.height))
    {
        std::mt19937 generator(seed);
        // Filled in the body because paletteSize() reads shape, which has to be initialised first.
        // Equal seeds give equal blocks.
        block = randomBytes(generator, paletteSize() + planeSize * static_cast<std::size_t>(shape.planeCount));
    }

    // Each entry is a 16-bit word, so 256 entries take 512 bytes and the planes begin at byte 512.
    [[nodiscard]] std::size_t paletteSize() const { return shape.paletteEntries * 2; }
    [[nodiscard]] const std::uint8_t* planes() const { return block.data() + paletteSize(); }

    // Runs in two passes: the planes become pen numbers in chunky, then the palette and the
    // encoding turn those into pixels. Loading the palette is part of every call, so its cost is
    // timed too.
    void decodeFast()
    {
        planarToChunky(chunky.data(), planes(), PlaneGeometry { planeSize, rowBytesFor(shape.width) }, shape.width,
                       shape.height, shape.planeCount);
        loadPalette(table, block.data(), paletteSize(), PaletteFormat::Rgb12);
        const PenImage image { chunky.data(), chunkyStrideFor(static_cast<std::uint32_t>(shape.width)), pixels.data(),
                               static_cast<std::size_t>(shape.width), shape.width, shape.height };
        decodeColours(chooseColourDecoder(shape.encoding, shape.planeCount), table, image, ham);
    }

    // Reads the same block and writes the same pixels buffer as decodeFast(), with rows exactly
    // width apart, so the two results can be compared index by index.
    void decodeBaseline()
    {
        const BaselinePicture picture { block.data(), paletteSize(), planes(), planeSize,
                                        shape.width, shape.height, shape.planeCount, shape.encoding };
        baselineDecode(picture, pixels.data(), static_cast<std::size_t>(shape.width));
    }
};

// Decodes the picture both ways and reports the first pixel that differs.
bool fastMatchesBaseline(Picture& picture)
{
    picture.decodeBaseline();
    // A copy is needed because the second decode overwrites the same buffer.
    const std::vector<std::uint32_t> expected = picture.pixels;
    // Clearing removes the baseline's result; otherwise a pixel that decodeFast() left unwritten
    // would still hold the expected value and pass.
    std::fill(picture.pixels.begin(), picture.pixels.end(), 0);
    picture.decodeFast();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (picture.pixels[i] != expected[i]) {
            const std::size_t width = static_cast<std::size_t>(picture.shape.width);
            std::fprintf(stderr,
                         "decode_bench: %s: the decoders and the baseline differ at pixel (%zu, %zu): "
                         "0x%08X, baseline 0x%08X; not timing wrong results\n",
                         picture.shape.name, i % width, i / width, picture.pixels[i], expected[i]);
            return false;
        }
    }
    return true;
}

// The decoder is a template argument, so both benchmarks share one loop and each instantiation has
// its call target fixed at compile time.
template <void (Picture::*DECODE)()>
void runDecode(benchmark::State& state, Picture* picture)
{
    for (auto _ : state) {
        (picture->*DECODE)();
        // Together with the memory clobber this makes the compiler treat the pixels as used, so it
        // cannot drop the decoding as dead work.
        benchmark::DoNotOptimize(picture->pixels.data());
        benchmark::ClobberMemory();
    }
    // The library multiplies this per-iteration count by the iterations and divides by the time.
    // For 320 x 256 that is 81920 pixels, so 1000 iterations in half a second report 163.84
    // million a second.
    state.counters["pixels"] = benchmark::Counter(static_cast<double>(picture->pixels.size()),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

} // namespace zoetra::bench

int main(int argc, char** argv)
{
    using namespace zoetra::bench;
    // Takes the library's own flags out of argv, so whatever remains afterwards is unknown and
    // ends the program.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    std::vector<Picture> pictures;
    unsigned seed = 1;
    for (const DecodeBenchKind& kind : DECODE_BENCH_KINDS)
        pictures.emplace_back(kind, seed++);
    // All pictures are checked before the first benchmark is registered, so a single mismatch
    // means that nothing is timed.
    for (Picture& picture : pictures) {
        if (!fastMatchesBaseline(picture))
            return 1;
    }

    // Registration stores pointers to the vector's elements. The vector must therefore not grow
    // from here on, and must outlive the run below.
    for (Picture& picture : pictures) {
        const std::string name = std::string(picture.shape.name) + "_" + std::to_string(picture.shape.width) + "x"
            + std::to_string(picture.shape.height);
        // The names come out as decode/palette8_320x256 and baseline/palette8_320x256, which lets
        // a command-line filter select one side or one picture.
        benchmark::RegisterBenchmark(("decode/" + name).c_str(), runDecode<&Picture::decodeFast>, &picture);
        benchmark::RegisterBenchmark(("baseline/" + name).c_str(), runDecode<&Picture::decodeBaseline>, &picture);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
