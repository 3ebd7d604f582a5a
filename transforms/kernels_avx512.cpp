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

#include <cstddef>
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

// One step of exchangeMirrored63: the left chunk at `left` receives the
// mirror of the right chunk whose vector starts at `right`, and the other way
// round. Each vector holds one byte outside its chunk (after a left chunk,
// before a right one), which is also the first byte of the next step's
// chunk on that side. Every step but the last leaves that byte to the next
// step, which stores it again afterwards, so its value does not matter: one
// one-source permutation (vpermb) per vector. The last step writes it back
// unchanged, with a two-source permutation (vpermt2b) that takes it from the
// chunk's own vector: the one-source permutation is the cheaper one, and the
// permutation is what bounds this loop (figures in bench/README.md). With Inv
// the chunk's bytes are inverted (every byte but the extra one in the last step).
// lAhead and rAhead: the distance to the chunks of the next line to prefetch
// (0 for none), as in NextLines.
// One 64-byte row of a table of permutation and inversion vectors.
QVF_INLINE __m512i tableRow(const uint8_t* table, size_t offset) { return _mm512_load_si512(table + offset); }

template <bool Inv, bool Last>
QVF_INLINE void exchangeStep63(uint8_t* left, uint8_t* right, __m512i leftVector, __m512i rightVector,
                               ptrdiff_t lAhead, ptrdiff_t rAhead) {
  // One address for the six tables: i686 has seven general registers.
  const uint8_t* table = qvf::transforms::detail::kRgb24Exchange63.toLeft;
#if defined(__i386__)
  // Hides that the table is the same at every use, so the compiler reads the
  // index vectors from memory (L1) each time instead of keeping them in
  // registers: on i686, with eight vector registers, indexes kept across the
  // loop would push the data out to the stack.
  __asm__("" : "+r"(table));
#endif
  using qvf::transforms::detail::Rgb24Exchange63;
  if (lAhead) __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(left) + lAhead), 1, 3);
  if (rAhead) __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(right) + rAhead), 1, 3);
  __m512i toLeft, toRight;
  if constexpr (Last) {
    toLeft = _mm512_permutex2var_epi8(rightVector, tableRow(table, offsetof(Rgb24Exchange63, toLeft)), leftVector);
    toRight = _mm512_permutex2var_epi8(rightVector, tableRow(table, offsetof(Rgb24Exchange63, toRight)), leftVector);
  } else {
    toLeft = _mm512_permutexvar_epi8(tableRow(table, offsetof(Rgb24Exchange63, leftFromRight)), rightVector);
    toRight = _mm512_permutexvar_epi8(tableRow(table, offsetof(Rgb24Exchange63, rightFromLeft)), leftVector);
  }
  if constexpr (Inv && Last) {
    // Every byte but the extra one of each vector.
    // (XOR with a table, not a byte-masked operation: on i686 a 64-bit mask
    // is put together in memory and read back, a stall at every step.)
    toLeft = _mm512_xor_si512(toLeft, tableRow(table, offsetof(Rgb24Exchange63, invertLeft)));
    toRight = _mm512_xor_si512(toRight, tableRow(table, offsetof(Rgb24Exchange63, invertRight)));
  } else if constexpr (Inv) {
    toLeft = Linear64::invert(toLeft);
    toRight = Linear64::invert(toRight);
  }
  Linear64::store(left, toLeft, 64);
  Linear64::store(right, toRight, 64);
}

// RGB24 mirror in steps of 21 pixels (63 bytes), one byte permutation per
// 64-byte vector, for a left region walked forwards in line l and the
// matching right region walked backwards in line r (l may be r): each step
// exchanges the mirrored chunks. A left chunk's vector also holds the byte
// after the chunk, a right chunk's the byte before it, so every store is a
// whole vector (see exchangeStep63 for what is written there). The next
// step's vectors overlap those bytes and are loaded before this step stores
// (a load that overlaps a pending store in part waits for it, and would see
// what this step wrote there); two steps per round, so
// that the loaded vectors need no copying. lAhead and rAhead: the distance
// to the chunks of the next line to prefetch (0 for none), as in NextLines.
// outer: the length the steps take, from exchangeLength63.
template <bool Inv>
QVF_INLINE void exchangeMirrored63(uint8_t* l, uint8_t* r, size_t stride, size_t outer, ptrdiff_t lAhead,
                                   ptrdiff_t rAhead) {
  if (outer == 0) return;
  const size_t steps = outer / 63;
  uint8_t* left = l;
  uint8_t* right = r + stride - 64;  // the vector of the right chunk
  __m512i leftVector = Linear64::load(left, 64), rightVector = Linear64::load(right, 64);
  size_t todo = steps;
  for (; todo > 2; todo -= 2, left += 126, right -= 126) {
    const __m512i leftNext = Linear64::load(left + 63, 64), rightNext = Linear64::load(right - 63, 64);
    exchangeStep63<Inv, false>(left, right, leftVector, rightVector, lAhead, rAhead);
    leftVector = Linear64::load(left + 126, 64);
    rightVector = Linear64::load(right - 126, 64);
    exchangeStep63<Inv, false>(left + 63, right - 63, leftNext, rightNext, lAhead, rAhead);
  }
  if (todo == 2) {
    const __m512i leftNext = Linear64::load(left + 63, 64), rightNext = Linear64::load(right - 63, 64);
    exchangeStep63<Inv, false>(left, right, leftVector, rightVector, lAhead, rAhead);
    exchangeStep63<Inv, true>(left + 63, right - 63, leftNext, rightNext, lAhead, rAhead);
  } else {
    exchangeStep63<Inv, true>(left, right, leftVector, rightVector, lAhead, rAhead);
  }
}

// The outer part of a mirror region of `end` bytes that exchangeMirrored63
// takes: whole steps while a step and the byte after it fit in the region,
// so the rest (the narrower units') is 1 to 63 bytes.
constexpr size_t exchangeLength63(size_t end) { return end < 64 ? 0 : 63 * ((end - 64) / 63 + 1); }

}  // namespace

#define QVF_LINEAR_UNITS Linear64, Linear32, Linear16, Linear8
#define QVF_YUY2_MIRROR_UNITS MirrorYuy2Avx512, MirrorYuy2Avx2, MirrorYuy2Avx2Half, MirrorYuy2Group
#define QVF_RGB24_MIRROR_UNITS MirrorRgb24Block192, MirrorRgb24Block96, MirrorRgb24Block48, MirrorRgb24Pixel
#define QVF_RGB24_MIRROR_EXCHANGE exchangeMirrored63
#define QVF_RGB24_MIRROR_EXCHANGE_LENGTH exchangeLength63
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
