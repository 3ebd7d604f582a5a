// SSSE3 variant: byte shuffles (pshufb) rearrange 16 YUY2 bytes in one step
// and mirror 15 RGB24 bytes (5 pixels) in one (48 bytes with seven where a
// line takes its mirror from another line).
#include "transforms/frame_geometry.h"
#include "transforms/kernel_tables.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#include <cstring>

#define QVF_TARGET __attribute__((target("ssse3")))
#define QVF_INLINE QVF_TARGET __attribute__((always_inline)) inline

#include "transforms/frame_units.inc"
#include "transforms/mirror_tables.h"

namespace {

struct MirrorYuy2Ssse3 : Linear16 {
  QVF_INLINE static __m128i mirror(__m128i v, size_t) {
    return _mm_shuffle_epi8(
        v, _mm_load_si128(reinterpret_cast<const __m128i*>(qvf::transforms::detail::kYuy2Shuffle16.control)));
  }
};

#include "transforms/rgb24_mirror48.inc"

// 15 bytes (5 pixels) in one 16-byte vector, mirrored with one byte
// shuffle (see Rgb24Shuffle15 in mirror_tables.h).
struct Rgb24Step15 : Rgb24Step15Moves {
  QVF_INLINE static Vector table(const uint8_t* control) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(control));
  }
  QVF_INLINE static Vector toLeft(Vector fromRight) {
    return _mm_shuffle_epi8(fromRight, table(qvf::transforms::detail::kRgb24Shuffle15.toLeft));
  }
  QVF_INLINE static Vector toRight(Vector fromLeft) {
    return _mm_shuffle_epi8(fromLeft, table(qvf::transforms::detail::kRgb24Shuffle15.toRight));
  }
};

#include "transforms/rgb24_mirror_steps.inc"

}  // namespace

#define QVF_LINEAR_UNITS Twice<Twice<Linear16>>, Linear16, Linear8
// Two mirror vectors per line per step, not four: four per line and the
// unit's constants exceed the eight i686 XMM registers, and the spills cost
// more than the longer store runs gain.
#define QVF_YUY2_MIRROR_UNITS Twice<MirrorYuy2Ssse3>, MirrorYuy2Ssse3, MirrorYuy2Group
#define QVF_RGB24_MIRROR_UNITS MirrorRgb24Block48, MirrorRgb24Pixel
#define QVF_RGB24_MIRROR_EXCHANGE exchangeMirrored15
#define QVF_RGB24_MIRROR_EXCHANGE_LENGTH exchangeLength<Rgb24Step15>
#include "transforms/frame_engine.inc"

namespace qvf::transforms::detail {
const KernelTable* ssse3Kernels() {
  static const KernelTable table{Variant::Ssse3, &runYuy2, &runRgb24};
  return &table;
}
}  // namespace qvf::transforms::detail

#else

namespace qvf::transforms::detail {
const KernelTable* ssse3Kernels() { return nullptr; }
}  // namespace qvf::transforms::detail

#endif
