// AVX-512 variant (F, BW, VBMI): 64-byte moves; both mirrors are one byte
// permutation (vpermb) per vector: the YUY2 one over eight groups, the RGB24
// one over 21 pixels in 63 bytes. Byte masks take the remainder of a line in
// one partial step.
#include "transforms/kernels.h"

#if defined(__i386__) || defined(__x86_64__)
// GCC 12's vpermb intrinsic starts from a deliberately undefined vector
// (_mm512_undefined_epi32) and then warns about it when inlined.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include <cstring>

#define QVF_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#define QVF_INLINE QVF_TARGET __attribute__((always_inline)) inline

#include "transforms/frame_units.inc"
#include "transforms/rgb24_shuffles.h"

namespace {

using qvf::transforms::detail::kRgb24Permute63;
using qvf::transforms::detail::kYuy2Permute64;

QVF_INLINE __mmask64 byteMask(size_t n) {
  return n >= 64 ? ~static_cast<__mmask64>(0) : (static_cast<__mmask64>(1) << n) - 1;
}

QVF_INLINE __m512i loadIndex(const uint8_t* table) { return _mm512_load_si512(table); }

// Subtracts 64 - n (or 63 - n) from a permutation of a full vector so that it
// works on the low n bytes.
QVF_INLINE __m512i shortenIndex(__m512i index, size_t missing) {
  return _mm512_sub_epi8(index, _mm512_set1_epi8(static_cast<char>(missing)));
}

struct Linear64 {
  static constexpr size_t kBytes = 64;
  static constexpr bool kPartial = false;
  QVF_INLINE static __m512i load(const uint8_t* p, size_t) { return _mm512_loadu_si512(p); }
  QVF_INLINE static void store(uint8_t* p, __m512i v, size_t) { _mm512_storeu_si512(p, v); }
  QVF_INLINE static __m512i invert(__m512i v) { return _mm512_xor_si512(v, _mm512_set1_epi32(-1)); }
};

// Fewer than 64 bytes, through a byte mask: bytes past n are neither read
// nor written.
struct Linear64Partial : Linear64 {
  static constexpr bool kPartial = true;
  QVF_INLINE static __m512i load(const uint8_t* p, size_t n) { return _mm512_maskz_loadu_epi8(byteMask(n), p); }
  QVF_INLINE static void store(uint8_t* p, __m512i v, size_t n) { _mm512_mask_storeu_epi8(p, byteMask(n), v); }
};

struct MirrorYuy2Avx512 : Linear64 {
  QVF_INLINE static __m512i mirror(__m512i v, size_t) {
    return _mm512_permutexvar_epi8(loadIndex(kYuy2Permute64.index), v);
  }
};

struct MirrorYuy2Avx512Partial : Linear64Partial {
  QVF_INLINE static __m512i mirror(__m512i v, size_t n) {
    return _mm512_permutexvar_epi8(shortenIndex(loadIndex(kYuy2Permute64.index), 64 - n), v);
  }
};

struct MirrorRgb24Avx512 : Linear64Partial {
  static constexpr size_t kBytes = 63;
  static constexpr bool kPartial = false;
  QVF_INLINE static __m512i load(const uint8_t* p, size_t) { return _mm512_maskz_loadu_epi8(byteMask(63), p); }
  QVF_INLINE static void store(uint8_t* p, __m512i v, size_t) { _mm512_mask_storeu_epi8(p, byteMask(63), v); }
  QVF_INLINE static __m512i mirror(__m512i v, size_t) {
    return _mm512_permutexvar_epi8(loadIndex(kRgb24Permute63.index), v);
  }
};

struct MirrorRgb24Avx512Partial : Linear64Partial {
  static constexpr size_t kBytes = 63;
  QVF_INLINE static __m512i mirror(__m512i v, size_t n) {
    return _mm512_permutexvar_epi8(shortenIndex(loadIndex(kRgb24Permute63.index), 63 - n), v);
  }
};

}  // namespace

#define QVF_LINEAR_UNITS Linear64, Linear64Partial
#define QVF_YUY2_MIRROR_UNITS MirrorYuy2Avx512, MirrorYuy2Avx512Partial
#define QVF_RGB24_MIRROR_UNITS MirrorRgb24Avx512, MirrorRgb24Avx512Partial
#include "transforms/frame_engine.inc"

namespace qvf::transforms::detail {
const KernelTable* avx512Kernels() {
  static const KernelTable table{Variant::Avx512, &runYuy2, &runRgb24};
  return &table;
}
}  // namespace qvf::transforms::detail

#else

namespace qvf::transforms::detail {
const KernelTable* avx512Kernels() { return nullptr; }
}  // namespace qvf::transforms::detail

#endif
