// Internal to the transforms library: what one pass of the vector engine
// works on, derived from the frame layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transforms/frame_layout.h"

namespace qvf::transforms::detail {

// What one frame pass does and the byte ranges it works on. Every operation
// that runs keeps to its own minimum size; the rest are dropped here, exactly
// as if they had been called one after another.
struct FrameGeometry {
  size_t stride = 0;      // bytes per line
  size_t front = 0;       // bytes per line that the flip and the inversion handle (whole units)
  size_t mirrorSpan = 0;  // bytes of the left (and of the right) mirror region
  size_t tailCount = 0;   // stride - front: bytes the flip and the inversion leave alone
  uint32_t tailSource[kUnitBytes] = {};  // for each tail byte: where the mirror takes it from in its own line
  bool mirror = false, flip = false, invert = false;
};

// Where the mirror takes byte q of a line from (an index into the same line).
inline size_t mirrorSource(PixelLayout layout, int32_t width, size_t stride, size_t q) {
  if (layout == PixelLayout::Yuy2) {
    constexpr size_t n = kYuy2GroupBytes;
    const size_t span = n * static_cast<size_t>(width / 8);
    if (q < span) return stride - n - n * (q / n) + kYuy2GroupOrder[q % n];
    if (q >= stride - span) {
      const size_t fromRight = (stride - 1 - q) / n;
      return n * fromRight + kYuy2GroupOrder[q - (stride - n - n * fromRight)];
    }
    return q;
  }
  const size_t pixel = q / 3, half = static_cast<size_t>(width / 2);
  if (pixel < half || pixel >= static_cast<size_t>(width) - half)
    return 3 * (static_cast<size_t>(width) - 1 - pixel) + q % 3;
  return q;
}

// Fills g for one pass; false when no operation has anything to do.
inline bool makeGeometry(PixelLayout layout, int32_t width, int32_t height, uint32_t ops, FrameGeometry& g) {
  if (width <= 0 || height <= 0) return false;
  g.mirror = (ops & kOpMirror) && operationApplies(layout, kOpMirror, width, height);
  g.flip = (ops & kOpFlip) && operationApplies(layout, kOpFlip, width, height);
  g.invert = (ops & kOpInvert) && operationApplies(layout, kOpInvert, width, height);
  if (!g.mirror && !g.flip && !g.invert) return false;
  g.stride = static_cast<size_t>(width) * bytesPerPixel(layout);
  // YUY2 flips width / 4 units and inverts (2 x width) / 8: the same count.
  g.front = g.stride / kUnitBytes * kUnitBytes;
  g.tailCount = g.stride - g.front;
  g.mirrorSpan = layout == PixelLayout::Yuy2 ? kYuy2GroupBytes * static_cast<size_t>(width / 8)
                                             : 3 * static_cast<size_t>(width / 2);
  if (g.mirror)
    for (size_t k = 0; k < g.tailCount; ++k)
      g.tailSource[k] = static_cast<uint32_t>(mirrorSource(layout, width, g.stride, g.front + k));
  return true;
}

}  // namespace qvf::transforms::detail
