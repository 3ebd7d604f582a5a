// AVX-512 variant (F, BW, VBMI): 64-byte moves; the YUY2 mirror is one byte
// permutation (vpermb) per vector, the RGB24 mirror reverses 64 pixels (192
// bytes) with three. Shorter parts of a line go through the AVX2 units:
// masked partial stores would cover them in one step but are slow on some
// CPUs that have AVX-512.
#include "transforms/frame_geometry.h"
#include "transforms/kernel_tables.h"

#if defined(__i386__) || defined(__x86_64__)
// GCC 12's vpermb intrinsic starts from a deliberately undefined vector
// (_mm512_undefined_epi32) and then warns about it when inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstring>

#define QVF_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#define QVF_INLINE QVF_TARGET __attribute__((always_inline)) inline

#include "transforms/frame_units.inc"
#include "transforms/mirror_tables.h"

namespace {

#include "transforms/rgb24_mirror48.inc"
#include "transforms/avx2_units.inc"

using qvf::transforms::detail::kRgb24Permute192;
using qvf::transforms::detail::kYuy2Permute64;

QVF_INLINE __m512i loadIndex(const uint8_t* table) { return _mm512_load_si512(table); }

// An index vector read from memory (L1) at every use. On i686, with eight
// vector registers, indexes kept in registers across a loop push the data
// out to the stack; a reload costs one load, which the loop can spare.
QVF_INLINE __m512i reloadIndex(const uint8_t* table) {
#if defined(__i386__)
  __asm__("" : "+r"(table));  // hides that the table is the same at every use
#endif
  return _mm512_load_si512(table);
}

struct Linear64 {
  static constexpr size_t kBytes = 64;
  QVF_INLINE static __m512i load(const uint8_t* p, size_t) { return _mm512_loadu_si512(p); }
  QVF_INLINE static void store(uint8_t* p, __m512i v, size_t) { _mm512_storeu_si512(p, v); }
  QVF_INLINE static __m512i invert(__m512i v) { return _mm512_xor_si512(v, _mm512_set1_epi32(-1)); }
};

struct MirrorYuy2Avx512 : Linear64 {
  QVF_INLINE static __m512i mirror(__m512i v, size_t) {
    return _mm512_permutexvar_epi8(loadIndex(kYuy2Permute64.index), v);
  }
};

// 64 pixels in 192 bytes. Output vectors 0 and 2 each draw on two of the
// three input vectors; output 1 draws on bytes 63 .. 128, which span three,
// so it is taken from two extra loads at bytes 63 and 127 instead: three
// two-source permutations per block.
struct MirrorRgb24Block192 {
  struct Block {
    __m512i v0, v1, v2;
    __m512i at63, at127;  // loaded input only
  };
  static constexpr size_t kBytes = 192;
  QVF_INLINE static Block load(const uint8_t* p, size_t) {
    return Block{Linear64::load(p, 64), Linear64::load(p + 64, 64), Linear64::load(p + 128, 64),
                 Linear64::load(p + 63, 64), Linear64::load(p + 127, 64)};
  }
  QVF_INLINE static void store(uint8_t* p, Block b, size_t) {
    Linear64::store(p, b.v0, 64);
    Linear64::store(p + 64, b.v1, 64);
    Linear64::store(p + 128, b.v2, 64);
  }
  QVF_INLINE static Block invert(Block b) {
    return Block{Linear64::invert(b.v0), Linear64::invert(b.v1), Linear64::invert(b.v2), b.at63, b.at127};
  }
  QVF_INLINE static Block mirror(Block b, size_t) {
    return Block{_mm512_permutex2var_epi8(b.v1, loadIndex(kRgb24Permute192.index[0]), b.v2),
                 _mm512_permutex2var_epi8(b.at63, loadIndex(kRgb24Permute192.index[1]), b.at127),
                 _mm512_permutex2var_epi8(b.v0, loadIndex(kRgb24Permute192.index[2]), b.v1), b.at63, b.at127};
  }
};

// RGB24 mirror in steps of 21 pixels (63 bytes), one byte permutation per
// 64-byte vector, for a left region walked forwards in line l and the
// matching right region walked backwards in line r (l may be r): each step
// exchanges the mirrored chunks. A left chunk's vector also holds the byte
// after the chunk, a right chunk's the byte before it; both are written back
// unchanged, so every store is a whole vector. The next step's vectors
// overlap those bytes and are loaded before this step stores (a load that
// overlaps a pending store in part waits for it). lAhead and rAhead: the
// distance to the chunks of the next line to prefetch (0 for none), as in
// NextLines. Returns the length of the part done; the rest (under 64 bytes)
// is left to the narrower units.
template <bool Inv>
QVF_INLINE size_t exchangeMirrored63(uint8_t* l, uint8_t* r, size_t stride, size_t end, ptrdiff_t lAhead,
                                     ptrdiff_t rAhead) {
  using qvf::transforms::detail::kRgb24Exchange63;
  if (end < 64) return 0;
  size_t p = 0;
  __m512i left = Linear64::load(l, 64);
  __m512i right = Linear64::load(r + stride - 64, 64);
  for (;;) {
    const size_t at = stride - p - 64;  // the right chunk's vector
    const bool more = end - p - 63 >= 64;
    if (lAhead) __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(l + p) + lAhead), 1, 3);
    if (rAhead) __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(r + at) + rAhead), 1, 3);
    __m512i nextLeft = left, nextRight = right;
    if (more) {
      nextLeft = Linear64::load(l + p + 63, 64);
      nextRight = Linear64::load(r + at - 63, 64);
    }
    __m512i toLeft = _mm512_permutex2var_epi8(right, reloadIndex(kRgb24Exchange63.toLeft), left);
    __m512i toRight = _mm512_permutex2var_epi8(right, reloadIndex(kRgb24Exchange63.toRight), left);
    if constexpr (Inv) {
      // Every byte but the extra one of each vector.
      toLeft = _mm512_xor_si512(toLeft, reloadIndex(kRgb24Exchange63.invertLeft));
      toRight = _mm512_xor_si512(toRight, reloadIndex(kRgb24Exchange63.invertRight));
    }
    Linear64::store(l + p, toLeft, 64);
    Linear64::store(r + at, toRight, 64);
    p += 63;
    if (!more) return p;
    left = nextLeft;
    right = nextRight;
  }
}

}  // namespace

#define QVF_LINEAR_UNITS Linear64, Linear32, Linear16, Linear8
#define QVF_YUY2_MIRROR_UNITS MirrorYuy2Avx512, MirrorYuy2Avx2, MirrorYuy2Avx2Half, MirrorYuy2Group
#define QVF_RGB24_MIRROR_UNITS MirrorRgb24Block192, MirrorRgb24Block96, MirrorRgb24Block48, MirrorRgb24Pixel
#define QVF_RGB24_MIRROR_EXCHANGE exchangeMirrored63
#define QVF_CLEAR_UPPER_STATE() _mm256_zeroupper()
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
