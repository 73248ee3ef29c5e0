// Listing a folder of 10,000 CDXL files, as the window does before it plays
// the first of them: the names are read once and sorted, and no file is
// opened, so the list stands in milliseconds, whatever the files hold.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <optional>
#include <string>

#include "platform/folder_listing.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int BENCH_FOLDER_FILES = 10000;

void listFolder(benchmark::State& state, const std::string& folder)
{
    for (auto _ : state) {
        const zoetra::FolderListing listing = zoetra::listCdxlFiles(folder);
        if (listing.files.size() != BENCH_FOLDER_FILES) {
            state.SkipWithError("the folder no longer lists every file");
            break;
        }
        benchmark::DoNotOptimize(listing.files.data());
    }
    state.counters["files"]
        = benchmark::Counter(BENCH_FOLDER_FILES, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::optional<zoetra::testing::TempDir> dir;
    try {
        dir.emplace();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "folder_bench: %s\n", error.what());
        return 1;
    }
    // Names in an order of their own, each with a number, as disc folders have them.
    for (int i = 0; i < BENCH_FOLDER_FILES; ++i) {
        std::ofstream file(dir->file("Part " + std::to_string((i * 7919) % BENCH_FOLDER_FILES) + ".XL"));
        if (!(file << 'x')) {
            std::fprintf(stderr, "folder_bench: cannot write in %s\n", dir->path().c_str());
            return 1;
        }
    }
    benchmark::RegisterBenchmark("listCdxlFiles/10000_files", listFolder, dir->path().string())
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
