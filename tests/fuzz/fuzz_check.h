// A failed property in a fuzz target: says which and stops the process, so
// that libFuzzer saves the input as a crash. Any thread may call it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace zoetra::fuzz {

inline void check(bool holds, const char* property)
{
    if (holds)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", property);
    std::abort();
}

} // namespace zoetra::fuzz
