/*
 * Provides in-place passes that invert every byte of a buffer by XOR with all ones. They come in
 * 64-, 32- and 16-byte vector widths, plus a plain byte loop. memoryPassOfWidth builds a
 * MemoryPass for one width, and its run pointer is null when the CPU lacks that width.
 * widestMemoryPass tries 64, 32 and 16 in turn and falls back to the byte loop. Each vector pass
 * handles whole 64-byte blocks first, then single vectors, and hands the remaining bytes to
 * plainPass.
 */
#include "harness/memory_pass.h"

#include <initializer_list>

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#define QVF_MEMORY_PASS_X86 1
#endif

namespace qvf::harness {
namespace {

void plainPass(uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
}

#ifdef QVF_MEMORY_PASS_X86
// Each pass moves 64 bytes per loop turn in vectors of its width, so that
// the loop's own instructions cost the narrower passes no more than the
// wider ones.
__attribute__((target("sse2"))) void sse2Pass(uint8_t* bytes, size_t size) {
  const __m128i ones = _mm_set1_epi32(-1);
  size_t i = 0;
  // All four vectors are loaded before any store.
  for (; i + 64 <= size; i += 64) {
    auto* p = reinterpret_cast<__m128i*>(bytes + i);
    const __m128i v0 = _mm_loadu_si128(p), v1 = _mm_loadu_si128(p + 1);
    const __m128i v2 = _mm_loadu_si128(p + 2), v3 = _mm_loadu_si128(p + 3);
    _mm_storeu_si128(p, _mm_xor_si128(v0, ones));
    _mm_storeu_si128(p + 1, _mm_xor_si128(v1, ones));
    _mm_storeu_si128(p + 2, _mm_xor_si128(v2, ones));
    _mm_storeu_si128(p + 3, _mm_xor_si128(v3, ones));
  }
  // Example: 100 bytes give one 64-byte block and two 16-byte vectors, which reach byte 96, and
  // plainPass handles the last 4.
  for (; i + 16 <= size; i += 16) {
    auto* p = reinterpret_cast<__m128i*>(bytes + i);
    _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), ones));
  }
  plainPass(bytes + i, size - i);
}

__attribute__((target("avx2"))) void avx2Pass(uint8_t* bytes, size_t size) {
  const __m256i ones = _mm256_set1_epi32(-1);
  size_t i = 0;
  for (; i + 64 <= size; i += 64) {
    auto* p = reinterpret_cast<__m256i*>(bytes + i);
    const __m256i v0 = _mm256_loadu_si256(p), v1 = _mm256_loadu_si256(p + 1);
    _mm256_storeu_si256(p, _mm256_xor_si256(v0, ones));
    _mm256_storeu_si256(p + 1, _mm256_xor_si256(v1, ones));
  }
  for (; i + 32 <= size; i += 32) {
    auto* p = reinterpret_cast<__m256i*>(bytes + i);
    _mm256_storeu_si256(p, _mm256_xor_si256(_mm256_loadu_si256(p), ones));
  }
  plainPass(bytes + i, size - i);
}

__attribute__((target("avx512f"))) void avx512Pass(uint8_t* bytes, size_t size) {
  const __m512i ones = _mm512_set1_epi32(-1);
  size_t i = 0;
  // One 64-byte vector is one block, so no middle loop is needed.
  for (; i + 64 <= size; i += 64) _mm512_storeu_si512(bytes + i, _mm512_xor_si512(_mm512_loadu_si512(bytes + i), ones));
  plainPass(bytes + i, size - i);
}
#endif

}  // namespace

MemoryPass memoryPassOfWidth(size_t vectorBytes) {
#ifdef QVF_MEMORY_PASS_X86
  // The compiler's CPU check also asks the operating system whether it saves
  // the wider registers.
  __builtin_cpu_init();
  switch (vectorBytes) {
    case 64: return {__builtin_cpu_supports("avx512f") ? avx512Pass : nullptr, "AVX-512", 64};
    case 32: return {__builtin_cpu_supports("avx2") ? avx2Pass : nullptr, "AVX2", 32};
    case 16: return {__builtin_cpu_supports("sse2") ? sse2Pass : nullptr, "SSE2", 16};
    default: break;
  }
#endif
  // Width 1 gives plainPass. Any other width not handled above, or any width on a non-x86 build,
  // gives a null run.
  return {vectorBytes == 1 ? plainPass : nullptr, "plain", 1};
}

MemoryPass widestMemoryPass() {
  for (size_t width : {64, 32, 16}) {
    MemoryPass pass = memoryPassOfWidth(width);
    if (pass.run != nullptr) return pass;
  }
  // The width-1 pass always has a run function, so the result is never null.
  return memoryPassOfWidth(1);
}

}  // namespace qvf::harness
