// Opening and closing a 100,000-chunk file from the page cache: opening reads
// only the chunk headers, so it should take well under 0.1 s however much
// picture and audio data the chunks carry.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "anim/animation.h"
#include "bench/bench_files.h"
#include "tests/support/temp_dir.h"

namespace zoetra::bench {

namespace {

void openAndClose(benchmark::State& state, const std::string& path)
{
    for (auto _ : state) {
        std::unique_ptr<Animation> animation = openAnimation(path);
        if (!animation) {
            state.SkipWithError("the file no longer opens");
            break;
        }
        closeAnimation(std::move(animation));
    }
    state.counters["chunks"] = benchmark::Counter(static_cast<double>(BENCH_OPEN_CHUNKS),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

} // namespace zoetra::bench

int main(int argc, char** argv)
{
    using namespace zoetra;
    using namespace zoetra::bench;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    std::optional<testing::TempDir> dir;
    try {
        dir.emplace();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "open_bench: %s\n", error.what());
        return 1;
    }
    const std::string path = dir->file("open-bench.cdxl");
    if (!writeOpenBenchFile(path)) {
        std::fprintf(stderr, "open_bench: cannot write %s\n", path.c_str());
        return 1;
    }
    // A file that opens short would time less work than it claims.
    OpenFailure failure;
    std::unique_ptr<Animation> animation = openAnimation(path, &failure);
    if (!animation || animation->chunks.size() != BENCH_OPEN_CHUNKS) {
        std::fprintf(stderr, "open_bench: %s indexes %zu of %zu chunks (%s)\n", path.c_str(),
                     animation ? animation->chunks.size() : 0, BENCH_OPEN_CHUNKS,
                     describeOpenFailure(failure).c_str());
        return 1;
    }
    closeAnimation(std::move(animation));

    benchmark::RegisterBenchmark("openAnimation/100000_chunks_64x32", openAndClose, path)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
