// The yardstick of every speed figure: one in-place pass that inverts every
// byte of a buffer with the widest vectors the CPU has, so each byte is read
// and written once, as fast as this CPU moves memory through its vector unit.
// Portable (no Windows headers): the host's bench and check commands and the
// benchmark programs all measure against this one pass.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvf::harness {

struct MemoryPass {
  void (*run)(uint8_t* bytes, size_t size);  // null: this CPU cannot run it
  const char* name;  // "AVX-512", "AVX2", "SSE2" or "plain"
  size_t vectorBytes;  // 64, 32, 16, or 1 for the plain pass
};

// The widest pass this CPU (and its operating system) can run.
MemoryPass widestMemoryPass();

// The pass with vectors of `vectorBytes` (64 AVX-512, 32 AVX2, 16 SSE2, 1
// plain), the yardstick of code limited to that width; `run` is null when
// this CPU cannot run it or there is no such width.
MemoryPass memoryPassOfWidth(size_t vectorBytes);

}  // namespace qvf::harness
