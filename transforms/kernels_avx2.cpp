// AVX2 variant: 32-byte moves; the YUY2 mirror shuffles within each 128-bit
// lane and then exchanges the lanes; the RGB24 mirror reverses 96 bytes (32
// pixels) as two 48-byte halves whose matching 16-byte parts share a lane.
#include "transforms/kernels.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#include <cstring>

#define QVF_TARGET __attribute__((target("avx2")))
#define QVF_INLINE QVF_TARGET __attribute__((always_inline)) inline

#include "transforms/frame_units.inc"
#include "transforms/rgb24_shuffles.h"

namespace {

#include "transforms/rgb24_mirror48.inc"

struct Linear32 {
  static constexpr size_t kBytes = 32;
  static constexpr bool kPartial = false;
  QVF_INLINE static __m256i load(const uint8_t* p, size_t) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  QVF_INLINE static void store(uint8_t* p, __m256i v, size_t) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  }
  QVF_INLINE static __m256i invert(__m256i v) { return _mm256_xor_si256(v, _mm256_set1_epi32(-1)); }
};

QVF_INLINE __m256i yuy2GroupShuffle() {
  return _mm256_setr_epi8(14, 13, 12, 15, 10, 9, 8, 11, 6, 5, 4, 7, 2, 1, 0, 3,  //
                          14, 13, 12, 15, 10, 9, 8, 11, 6, 5, 4, 7, 2, 1, 0, 3);
}

struct MirrorYuy2Avx2 : Linear32 {
  QVF_INLINE static __m256i mirror(__m256i v, size_t) {
    return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, yuy2GroupShuffle()), _MM_SHUFFLE(1, 0, 3, 2));
  }
};

struct MirrorYuy2Avx2Half : Linear16 {
  QVF_INLINE static __m128i mirror(__m128i v, size_t) {
    return _mm_shuffle_epi8(v, _mm256_castsi256_si128(yuy2GroupShuffle()));
  }
};

// 96 bytes as six 16-byte parts P0..P5. The reversal maps the half P3..P5
// onto P0..P2 and P0..P2 onto P3..P5 with the same 48-byte shuffles, so the
// parts are first paired up as (P3|P0), (P4|P1), (P5|P2), shuffled in both
// lanes at once, and put back in order.
struct MirrorRgb24Block96 {
  struct Block {
    __m256i v0, v1, v2;
  };
  static constexpr size_t kBytes = 96;
  static constexpr bool kPartial = false;
  QVF_INLINE static Block load(const uint8_t* p, size_t) {
    return Block{Linear32::load(p, 32), Linear32::load(p + 32, 32), Linear32::load(p + 64, 32)};
  }
  QVF_INLINE static void store(uint8_t* p, Block b, size_t) {
    Linear32::store(p, b.v0, 32);
    Linear32::store(p + 32, b.v1, 32);
    Linear32::store(p + 64, b.v2, 32);
  }
  QVF_INLINE static Block invert(Block b) {
    return Block{Linear32::invert(b.v0), Linear32::invert(b.v1), Linear32::invert(b.v2)};
  }
  QVF_INLINE static __m256i control(size_t k, size_t j) {
    return _mm256_broadcastsi128_si256(MirrorRgb24Block48::control(k, j));
  }
  QVF_INLINE static Block mirror(Block b, size_t) {
    // b.v0 = P0|P1, b.v1 = P2|P3, b.v2 = P4|P5 (low lane first).
    const __m256i x0 = _mm256_permute2x128_si256(b.v1, b.v0, 0x21);  // P3|P0
    const __m256i x1 = _mm256_permute2x128_si256(b.v2, b.v0, 0x30);  // P4|P1
    const __m256i x2 = _mm256_permute2x128_si256(b.v2, b.v1, 0x21);  // P5|P2
    const __m256i r0 = _mm256_or_si256(_mm256_shuffle_epi8(x1, control(0, 1)), _mm256_shuffle_epi8(x2, control(0, 2)));
    const __m256i r1 = _mm256_or_si256(
        _mm256_or_si256(_mm256_shuffle_epi8(x0, control(1, 0)), _mm256_shuffle_epi8(x1, control(1, 1))),
        _mm256_shuffle_epi8(x2, control(1, 2)));
    const __m256i r2 = _mm256_or_si256(_mm256_shuffle_epi8(x0, control(2, 0)), _mm256_shuffle_epi8(x1, control(2, 1)));
    // r0 = Q0|Q3, r1 = Q1|Q4, r2 = Q2|Q5 (the output parts).
    return Block{_mm256_permute2x128_si256(r0, r1, 0x20), _mm256_permute2x128_si256(r2, r0, 0x30),
                 _mm256_permute2x128_si256(r1, r2, 0x31)};
  }
};

}  // namespace

#define QVF_LINEAR_UNITS Linear32, Linear16, Linear8
#define QVF_YUY2_MIRROR_UNITS MirrorYuy2Avx2, MirrorYuy2Avx2Half, MirrorYuy2Group
#define QVF_RGB24_MIRROR_UNITS MirrorRgb24Block96, MirrorRgb24Block48, MirrorRgb24Pixel
#include "transforms/frame_engine.inc"

namespace qvf::transforms::detail {
const KernelTable* avx2Kernels() {
  static const KernelTable table{Variant::Avx2, &runYuy2, &runRgb24};
  return &table;
}
}  // namespace qvf::transforms::detail

#else

namespace qvf::transforms::detail {
const KernelTable* avx2Kernels() { return nullptr; }
}  // namespace qvf::transforms::detail

#endif
