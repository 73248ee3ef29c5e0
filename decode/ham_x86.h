// The vector HAM decoders of x86-64, each compiled for its own instruction
// set while the rest of the program stays plain x86-64. Only call one after
// its cpuRuns function said yes. The table must be a loaded Ham6 or Ham8
// one. Any thread may call these; they allocate nothing.
#pragma once

#include "decode/colour.h"

#if defined(__x86_64__)
#define ZOETRA_HAM_X86 1

namespace zoetra {

[[nodiscard]] bool cpuRunsAvx2();
[[nodiscard]] bool cpuRunsAvx512();

void decodeHamAvx2(const HamTable& ham, const PenImage& image);
void decodeHamAvx512(const HamTable& ham, const PenImage& image);

} // namespace zoetra

#endif
