// A way that a step of the decoding can run, with the name that the tests
// and the benchmarks give it. Plain data; any thread.
#pragma once

namespace zoetra {

template <typename Path>
struct PathName {
    Path path;
    const char* name;
};

} // namespace zoetra
