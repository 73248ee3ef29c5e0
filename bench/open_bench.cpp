// Opening and closing a 1,000,000-chunk file of small chunks from the page
// cache: opening reads the chunk headers, and with chunks this small that
// means reading most of the file. Timed twice: as the file stands in the
// page cache just after it was written, in small writes, and as it stands
// after it was read in from the disk, the way a file that was not just
// written comes to be there.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "bench/bench_files.h"
#include "tests/support/temp_dir.h"
#include "texts/open_failure.h"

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

// Writes the file's pages to the disk, drops them from the page cache and
// reads the file in again, once. False when that cannot be done.
bool readInFromDisk(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    bool done = ::fsync(descriptor) == 0 && ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED) == 0;
    std::vector<char> block(1 << 20);
    for (ssize_t got = 1; done && got > 0;) {
        got = ::read(descriptor, block.data(), block.size());
        done = got >= 0;
    }
    ::close(descriptor);
    return done;
}

void openReadIn(benchmark::State& state, const std::string& path)
{
    static const bool readIn = readInFromDisk(path);
    if (!readIn) {
        state.SkipWithError("the file could not be read in from the disk");
        return;
    }
    openAndClose(state, path);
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

    // In this order: reading the file in changes how the page cache holds it.
    benchmark::RegisterBenchmark("openAnimation/1000000_chunks_64x32/just_written", openAndClose, path)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("openAnimation/1000000_chunks_64x32/read_in", openReadIn, path)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
