// The frame layout every implementation shares: the pixel formats, the
// operation bits, the smallest frame each operation changes, the YUY2 group
// rearrangement of the mirror and the line count from which a flip shifts.
// The reference kernels, the vector engine and the tests all take these
// facts from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvf::transforms {

// Pixel formats as the host numbers them (other values pass untouched).
enum class PixelLayout : int32_t { Yuy2 = 0, Rgb24 = 1 };

// The host's number of a pixel format.
constexpr int32_t formatCode(PixelLayout layout) { return static_cast<int32_t>(layout); }

constexpr size_t bytesPerPixel(PixelLayout layout) { return layout == PixelLayout::Yuy2 ? 2 : 3; }

// Operation bits of one frame pass; the pass runs them as mirror, flip, inversion.
enum Operation : uint32_t { kOpMirror = 1, kOpFlip = 2, kOpInvert = 4 };

// Lines are exchanged, copied and inverted in units of this many bytes; the
// bytes of a line after its last whole unit (its tail) are left alone.
constexpr size_t kUnitBytes = 8;

// A flip of more than this many lines is followed by the one-line shift.
constexpr int32_t kShiftHeight = 288;

// The YUY2 mirror works on 8-byte groups of four pixels (Y0 U0 Y1 V0 Y2 U1
// Y3 V1): the groups change places and byte i of a mirrored group is byte
// kYuy2GroupOrder[i] of its source group (Y3 U1 Y2 V1 Y1 U0 Y0 V0).
constexpr size_t kYuy2GroupBytes = 8;
inline constexpr uint8_t kYuy2GroupOrder[kYuy2GroupBytes] = {6, 5, 4, 7, 2, 1, 0, 3};

// The smallest frame an operation changes; smaller frames, and frames with
// zero or negative sizes, are left as they are.
struct MinimumSize {
  int32_t width, height;
};

constexpr MinimumSize minimumSize(PixelLayout layout, Operation op) {
  const bool yuy2 = layout == PixelLayout::Yuy2;
  switch (op) {
    case kOpMirror: return {yuy2 ? 8 : 2, 1};
    case kOpFlip: return {yuy2 ? 4 : 3, 2};
    case kOpInvert: return {yuy2 ? 4 : 3, 1};
  }
  return {INT32_MAX, INT32_MAX};
}

constexpr bool operationApplies(PixelLayout layout, Operation op, int32_t width, int32_t height) {
  const MinimumSize least = minimumSize(layout, op);
  return width >= least.width && height >= least.height;
}

}  // namespace qvf::transforms
