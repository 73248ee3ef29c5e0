// How many cores this process may run on, for sizing pools of worker
// threads. Any thread.
#pragma once

namespace zoetra {

// The cores of the process's affinity mask (so a run pinned with taskset
// counts only its own), else the machine's; at least 1.
[[nodiscard]] unsigned usableCores();

} // namespace zoetra
