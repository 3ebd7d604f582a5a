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
  void (*run)(uint8_t* bytes, size_t size);
  const char* name;  // "AVX-512", "AVX2", "SSE2" or "plain"
};

// The widest pass this CPU (and its operating system) can run.
MemoryPass widestMemoryPass();

}  // namespace qvf::harness
