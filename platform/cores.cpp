/*
 * Asks the kernel on each call what the process may use, keeping nothing between calls: cores from
 * its affinity mask, address space from RLIMIT_AS less its present size.
 */
#include "platform/cores.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace zoetra {

unsigned usableCores()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0)
        return static_cast<unsigned>(CPU_COUNT(&cores));
    // hardware_concurrency may return 0 when it cannot tell, hence the floor.
    return std::max(1u, std::thread::hardware_concurrency());
}

std::optional<std::uint64_t> addressSpaceLeft()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    std::FILE* statm = std::fopen("/proc/self/statm", "re");
    if (!statm)
        return std::nullopt;
    unsigned long long pages = 0;
    const bool read = std::fscanf(statm, "%llu", &pages) == 1;
    std::fclose(statm);
    if (!read)
        return std::nullopt;
    const std::uint64_t used = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    // A size already past the limit gives 0 instead of wrapping round.
    return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

} // namespace zoetra
