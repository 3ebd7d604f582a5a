// SSE2 variant: 16-byte moves and inversion; the YUY2 mirror rearranges each
// 16 bytes with word shuffles, shifts and masks. SSE2 has no byte shuffle, so
// the RGB24 mirror moves single pixels.
#include "transforms/frame_geometry.h"
#include "transforms/kernel_tables.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#include <cstring>

#define QVF_TARGET __attribute__((target("sse2")))
#define QVF_INLINE QVF_TARGET __attribute__((always_inline)) inline

#include "transforms/frame_units.inc"

namespace {

// Two YUY2 groups, exchanged and each rearranged.
struct MirrorYuy2Sse2 : Linear16 {
  QVF_INLINE static __m128i mirror(__m128i v, size_t) {
    return exchangeLumaSse2(_mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3)));
  }
};

}  // namespace

#define QVF_LINEAR_UNITS Linear16, Linear8
#define QVF_YUY2_MIRROR_UNITS MirrorYuy2Sse2, MirrorYuy2Group
#define QVF_RGB24_MIRROR_UNITS MirrorRgb24Pixel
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
