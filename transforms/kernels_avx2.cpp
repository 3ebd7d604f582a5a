// AVX2 variant: 32-byte moves; the YUY2 mirror shuffles within each 128-bit
// lane and then exchanges the lanes; the RGB24 mirror reverses 96 bytes (32
// pixels) as two 48-byte halves whose matching 16-byte parts share a lane.
#include "transforms/frame_geometry.h"
#include "transforms/kernel_tables.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#include <cstring>

#define QVF_TARGET __attribute__((target("avx2")))
#define QVF_INLINE QVF_TARGET __attribute__((always_inline)) inline

#include "transforms/frame_units.inc"
#include "transforms/mirror_tables.h"

namespace {

#include "transforms/rgb24_mirror48.inc"
#include "transforms/avx2_units.inc"

}  // namespace

#define QVF_LINEAR_UNITS Twice<Linear32>, Linear32, Linear16, Linear8
#define QVF_YUY2_MIRROR_UNITS Twice<MirrorYuy2Avx2>, MirrorYuy2Avx2, MirrorYuy2Avx2Half, MirrorYuy2Group
#define QVF_RGB24_MIRROR_UNITS MirrorRgb24Block96, MirrorRgb24Block48
#define QVF_RGB24_MIRROR_MIDDLE MirrorRgb24Block48
#define QVF_CLEAR_UPPER_STATE() _mm256_zeroupper()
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
