// Decoding one chunk's picture (bitplanes to pen numbers, then colours), by
// the program's decoders and by the plain per-pixel baseline, in pixels per
// second. Before timing, both must agree on every pixel of every input.
// Afterwards each HAM kind's median rate is set against the palette kind of
// its size: the goal is at least HAM_GOAL_PERCENT of it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/baseline_decode.h"
#include "bench/bench_files.h"
#include "decode/colour.h"
#include "decode/ham_paths.h"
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

    void decodeFast()
    {
        planarToChunky(chunky.data(), planes(), PlaneGeometry { planeSize, rowBytesFor(shape.width) }, shape.width,
                       shape.height, shape.planeCount);
        loadPalette(table, block.data(), paletteSize(), PaletteFormat::Rgb12);
        decodeColours(chooseColourDecoder(shape.encoding, shape.planeCount), table, penImage(), ham);
    }

    [[nodiscard]] PenImage penImage()
    {
        return { chunky.data(), chunkyStrideFor(static_cast<std::uint32_t>(shape.width)), pixels.data(),
                 static_cast<std::size_t>(shape.width), shape.width, shape.height };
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

// The HAM colour step alone, pens to pixels, by one path: how the paths
// compare on this CPU.
void runHamPath(benchmark::State& state, Picture* picture, HamPath path)
{
    picture->decodeFast();
    const PenImage image = picture->penImage();
    for (auto _ : state) {
        decodeHamBy(path, picture->ham, image);
        benchmark::DoNotOptimize(picture->pixels.data());
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] = benchmark::Counter(static_cast<double>(picture->pixels.size()),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

constexpr int REPETITIONS = 5;
constexpr double HAM_GOAL_PERCENT = 80;

std::string benchmarkName(const char* decoder, const DecodeBenchKind& kind)
{
    return std::string(decoder) + "/" + kind.name + "_" + std::to_string(kind.width) + "x"
        + std::to_string(kind.height);
}

// The console's report, and each benchmark's median pixels a second kept.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    MedianReporter()
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto pixels = run.counters.find("pixels");
            if (run.aggregate_name == "median" && pixels != run.counters.end())
                medians[run.run_name.function_name] = pixels->second.value;
        }
    }

    std::map<std::string, double> medians;
};

// Each HAM kind's decoding rate as a share of the palette kind of its size,
// for the kinds that ran; false when one misses the goal.
bool printHamGoals(const std::map<std::string, double>& medians)
{
    bool met = true;
    for (const DecodeBenchKind& ham : DECODE_BENCH_KINDS) {
        for (const DecodeBenchKind& palette : DECODE_BENCH_KINDS) {
            if (ham.encoding != ENC_HAM || palette.encoding != ENC_PALETTE || ham.width != palette.width
                || ham.height != palette.height)
                continue;
            const auto hamRate = medians.find(benchmarkName("decode", ham));
            const auto paletteRate = medians.find(benchmarkName("decode", palette));
            if (hamRate == medians.end() || paletteRate == medians.end())
                continue;
            const double percent = 100 * hamRate->second / paletteRate->second;
            std::printf("%s %.2f G/s: %.0f %% of %s %.2f G/s (goal %.0f %%, %s path): %s\n", ham.name,
                        hamRate->second / 1e9, percent, palette.name, paletteRate->second / 1e9, HAM_GOAL_PERCENT,
                        hamPathName(chosenHamPath()), percent >= HAM_GOAL_PERCENT ? "met" : "MISSED");
            met = met && percent >= HAM_GOAL_PERCENT;
        }
    }
    return met;
}

} // namespace

} // namespace zoetra::bench

int main(int argc, char** argv)
{
    using namespace zoetra::bench;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    std::vector<Picture> pictures;
    unsigned seed = 1;
    for (const DecodeBenchKind& kind : DECODE_BENCH_KINDS)
        pictures.emplace_back(kind, seed++);
    for (Picture& picture : pictures) {
        if (!fastMatchesBaseline(picture))
            return 1;
    }

    for (Picture& picture : pictures) {
        benchmark::RegisterBenchmark(benchmarkName("decode", picture.shape).c_str(), runDecode<&Picture::decodeFast>,
                                     &picture)
            ->Repetitions(REPETITIONS)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(benchmarkName("baseline", picture.shape).c_str(),
                                     runDecode<&Picture::decodeBaseline>, &picture)
            ->Repetitions(REPETITIONS)
            ->ReportAggregatesOnly(true);
    }
    for (Picture& picture : pictures) {
        for (const zoetra::HamPathName& path : zoetra::HAM_PATHS) {
            if (picture.shape.encoding != zoetra::ENC_HAM || !zoetra::hamPathAvailable(path.path))
                continue;
            const std::string decoder = std::string("ham-") + path.name;
            benchmark::RegisterBenchmark(benchmarkName(decoder.c_str(), picture.shape).c_str(), runHamPath, &picture,
                                         path.path)
                ->Repetitions(REPETITIONS)
                ->ReportAggregatesOnly(true);
        }
    }
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (!printHamGoals(reporter.medians))
        return 1;
    return 0;
}
