// CPUID and XGETBV: which vector sets the CPU has and the OS saves.
#include "transforms/kernel_tables.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace qvf::transforms::detail {

#if defined(__i386__) || defined(__x86_64__)

namespace {

// XCR0 through XGETBV; only valid when CPUID reports OSXSAVE.
uint64_t readXcr0() {
  uint32_t low, high;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<uint64_t>(high) << 32) | low;
}

}  // namespace

CpuFeatures detectCpuFeatures() {
  CpuFeatures f;
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return f;
  f.sse2 = (edx >> 26) & 1;
  f.ssse3 = f.sse2 && ((ecx >> 9) & 1);
  const bool osxsave = (ecx >> 27) & 1;
  const bool avx = (ecx >> 28) & 1;
  if (!osxsave || !avx) return f;
  const uint64_t xcr0 = readXcr0();
  // The OS saves XMM and YMM state (bits 1, 2), and for AVX-512 also the
  // mask registers and both halves of the ZMM state (bits 5, 6, 7).
  const bool ymmSaved = (xcr0 & 0x6) == 0x6;
  const bool zmmSaved = (xcr0 & 0xE6) == 0xE6;
  if (!ymmSaved || __get_cpuid_max(0, nullptr) < 7) return f;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  f.avx2 = f.ssse3 && ((ebx >> 5) & 1);
  const bool avx512f = (ebx >> 16) & 1, avx512bw = (ebx >> 30) & 1, avx512vbmi = (ecx >> 1) & 1;
  f.avx512 = f.avx2 && zmmSaved && avx512f && avx512bw && avx512vbmi;
  return f;
}

#else

CpuFeatures detectCpuFeatures() { return CpuFeatures{}; }

#endif

}  // namespace qvf::transforms::detail
