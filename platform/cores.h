// How much of the machine this process may use, for sizing pools of worker
// threads and for starting only what fits: its cores, and what a memory
// limit leaves of its address space. Any thread.
#pragma once

#include <cstdint>
#include <optional>

namespace zoetra {

// The cores of the process's affinity mask (so a run pinned with taskset
// counts only its own), else the machine's; at least 1.
[[nodiscard]] unsigned usableCores();

// What a memory limit (ulimit -v, RLIMIT_AS) leaves of the address space
// beyond what the process takes now; nothing when there is no limit or the
// process's size cannot be read.
[[nodiscard]] std::optional<std::uint64_t> addressSpaceLeft();

} // namespace zoetra
