// SSE2 variant: 16-byte moves and inversion; the YUY2 mirror rearranges each
// 16 bytes with word shuffles and masks. SSE2 has no byte shuffle:
// the RGB24 mirror of lines that exchange their regions reverses the bytes
// of 5 pixels at a time and moves each pixel's outer bytes back with masks;
// a line that takes its mirror from another line moves single pixels.
#include "transforms/frame_geometry.h"
#include "transforms/kernel_tables.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#include <cstring>

#define QVF_TARGET __attribute__((target("sse2")))
#define QVF_INLINE QVF_TARGET __attribute__((always_inline)) inline

#include "transforms/frame_units.inc"
#include "transforms/mirror_tables.h"

namespace {

// Four YUY2 pixel pairs in reverse order, each rearranged: with the 32-bit
// words reversed (Y0 U Y1 V), the words' 16-bit halves swapped give Y1 V Y0 U,
// and the chroma bytes are taken back from the unswapped words. Three word
// shuffles and three logic operations; shifts would need one more.
struct MirrorYuy2Sse2 : Linear16 {
  QVF_INLINE static __m128i mirror(__m128i v, size_t) {
    const __m128i words = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
    const __m128i swapped =
        _mm_shufflehi_epi16(_mm_shufflelo_epi16(words, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
    const __m128i chroma = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
    return _mm_or_si128(_mm_and_si128(words, chroma), _mm_andnot_si128(chroma, swapped));
  }
};

// The 16 bytes in reverse order.
QVF_INLINE __m128i reverseBytes(__m128i v) {
  v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
  v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
  return _mm_or_si128(_mm_srli_epi16(v, 8), _mm_slli_epi16(v, 8));
}

// 15 bytes (5 pixels) in one 16-byte vector, mirrored by reversing its bytes
// and moving each pixel's first and last byte back (see Rgb24Select15 in
// mirror_tables.h).
struct Rgb24Step15 : Rgb24Step15Moves {
  QVF_INLINE static Vector mask(const uint8_t* bytes) { return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes)); }
  QVF_INLINE static Vector select(Vector v, const uint8_t (&masks)[3][16]) {
    const __m128i r = reverseBytes(v);
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_si128(r, 2), mask(masks[0])), _mm_and_si128(r, mask(masks[1]))),
                        _mm_and_si128(_mm_slli_si128(r, 2), mask(masks[2])));
  }
  QVF_INLINE static Vector toLeft(Vector fromRight) {
    return select(fromRight, qvf::transforms::detail::kRgb24Select15.toLeft);
  }
  QVF_INLINE static Vector toRight(Vector fromLeft) {
    return select(fromLeft, qvf::transforms::detail::kRgb24Select15.toRight);
  }
};

#include "transforms/rgb24_mirror_steps.inc"

}  // namespace

#define QVF_LINEAR_UNITS Twice<Twice<Linear16>>, Linear16, Linear8
// Two mirror vectors per line per step, not four: four per line and the
// unit's constants exceed the eight i686 XMM registers, and the spills cost
// more than the longer store runs gain.
#define QVF_YUY2_MIRROR_UNITS Twice<MirrorYuy2Sse2>, MirrorYuy2Sse2, MirrorYuy2Group
#define QVF_RGB24_MIRROR_UNITS MirrorRgb24Pixel
#define QVF_RGB24_MIRROR_EXCHANGE exchangeMirrored15
#define QVF_RGB24_MIRROR_EXCHANGE_LENGTH exchangeLength<Rgb24Step15>
#include "transforms/frame_engine.inc"

namespace qvf::transforms::detail {
const KernelTable* sse2Kernels() {
  static const KernelTable table{Variant::Sse2, &runYuy2, &runRgb24};
  return &table;
}
}  // namespace qvf::transforms::detail

#else

namespace qvf::transforms::detail {
const KernelTable* sse2Kernels() { return nullptr; }
}  // namespace qvf::transforms::detail

#endif
