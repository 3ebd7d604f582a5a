// TLS indexes in use, counted in a way that also works under wine. Kernel
// handles, committed memory and GDI/USER objects are counted by the host's
// own code (harness/process_resources.h), which the checker shares.
#pragma once

#include <windows.h>

#include <cstdint>

namespace qvf::test {

// TLS indexes in use: every index TlsAlloc still hands out is taken and given
// back again.
inline uint32_t tlsSlotsInUse() {
  DWORD taken[2048];
  uint32_t free = 0;
  while (free < 2048) {
    const DWORD index = TlsAlloc();
    if (index == TLS_OUT_OF_INDEXES) break;
    taken[free++] = index;
  }
  for (uint32_t k = 0; k < free; ++k) TlsFree(taken[k]);
  return 2048 - free;
}

}  // namespace qvf::test
