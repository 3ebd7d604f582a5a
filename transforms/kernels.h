// Internal to the transforms library: the frame geometry shared by the vector
// kernels, and the kernel tables the dispatcher chooses between.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transforms/frame_transforms.h"

namespace qvf::transforms::detail {

// Operation bits of one frame pass.
enum : uint32_t { kOpMirror = 1, kOpFlip = 2, kOpInvert = 4 };

enum class Layout { Yuy2, Rgb24 };

// A flip of more than this many lines is followed by the one-line shift.
constexpr int32_t kShiftHeight = 288;

// What one frame pass does and the byte ranges it works on. Every operation
// that runs keeps to its own minimum size; the rest are dropped here, exactly
// as if they had been called one after another.
struct FrameGeometry {
  size_t stride = 0;      // bytes per line
  size_t front = 0;       // bytes per line that the flip and the inversion handle (8-byte units)
  size_t mirrorSpan = 0;  // bytes of the left (and of the right) mirror region
  size_t tailCount = 0;   // stride - front: bytes the flip and the inversion leave alone
  uint32_t tailSource[8] = {};  // for each tail byte: where the mirror takes it from in its own line
  bool mirror = false, flip = false, invert = false;
};

// Where the mirror takes byte q of a line from (an index into the same line).
inline size_t mirrorSource(Layout layout, int32_t width, size_t stride, size_t q) {
  if (layout == Layout::Yuy2) {
    static const uint8_t kGroupOrder[8] = {6, 5, 4, 7, 2, 1, 0, 3};
    const size_t span = 8 * static_cast<size_t>(width / 8);
    if (q < span) return stride - 8 - 8 * (q / 8) + kGroupOrder[q % 8];
    if (q >= stride - span) {
      const size_t fromRight = (stride - 1 - q) / 8;
      return 8 * fromRight + kGroupOrder[q - (stride - 8 - 8 * fromRight)];
    }
    return q;
  }
  const size_t pixel = q / 3, half = static_cast<size_t>(width / 2);
  if (pixel < half || pixel >= static_cast<size_t>(width) - half)
    return 3 * (static_cast<size_t>(width) - 1 - pixel) + q % 3;
  return q;
}

// Fills g for one pass; false when no operation has anything to do.
inline bool makeGeometry(Layout layout, int32_t width, int32_t height, uint32_t ops, FrameGeometry& g) {
  if (width <= 0 || height <= 0) return false;
  const bool yuy2 = layout == Layout::Yuy2;
  g.mirror = (ops & kOpMirror) && width >= (yuy2 ? 8 : 2);
  g.flip = (ops & kOpFlip) && width >= (yuy2 ? 4 : 3) && height >= 2;
  g.invert = (ops & kOpInvert) && width >= (yuy2 ? 4 : 3);
  if (!g.mirror && !g.flip && !g.invert) return false;
  g.stride = static_cast<size_t>(width) * (yuy2 ? 2 : 3);
  // YUY2 flips width / 4 units and inverts (2 x width) / 8: the same count.
  g.front = g.stride / 8 * 8;
  g.tailCount = g.stride - g.front;
  g.mirrorSpan = yuy2 ? 8 * static_cast<size_t>(width / 8) : 3 * static_cast<size_t>(width / 2);
  if (g.mirror)
    for (size_t k = 0; k < g.tailCount; ++k)
      g.tailSource[k] = static_cast<uint32_t>(mirrorSource(layout, width, g.stride, g.front + k));
  return true;
}

// One variant's frame passes: ops is a set of kOp* bits, run as mirror, then
// flip, then inversion.
struct KernelTable {
  Variant variant;
  void (*yuy2)(uint8_t* pixels, int32_t width, int32_t height, uint32_t ops);
  void (*rgb24)(uint8_t* pixels, int32_t width, int32_t height, uint32_t ops);
};

// Tables of the vector variants (only on x86; null elsewhere).
const KernelTable* sse2Kernels();
const KernelTable* ssse3Kernels();
const KernelTable* avx2Kernels();
const KernelTable* avx512Kernels();

// What the CPU and the OS offer, read once with CPUID and XGETBV.
struct CpuFeatures {
  bool sse2 = false, ssse3 = false, avx2 = false, avx512 = false;  // avx512: F, BW and VBMI
};
CpuFeatures detectCpuFeatures();

}  // namespace qvf::transforms::detail
