// Plain reference kernels: the definition of every byte result. Vector
// variants must equal these byte for byte; they also serve CPUs without SSE2.
#include <cstring>

#include "transforms/frame_layout.h"
#include "transforms/frame_transforms.h"

namespace qvf::transforms::ref {
namespace {

constexpr PixelLayout kYuy2 = PixelLayout::Yuy2;
constexpr PixelLayout kRgb24 = PixelLayout::Rgb24;

// load64 and store64 go through memcpy, which reads and writes 8 bytes at any byte offset without
// alignment or aliasing trouble; each kernel here walks lines in these 8-byte steps.
static_assert(kUnitBytes == 8 && kYuy2GroupBytes == 8, "the kernels below move 64-bit units");

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// Rebuilds a YUY2 group as kYuy2GroupOrder says (Y0 U0 Y1 V0 Y2 U1 Y3 V1 as
// Y3 U1 Y2 V1 Y1 U0 Y0 V0): word-reversed copy under the luma mask,
// half-swapped copy under the chroma mask.
constexpr uint64_t mirrorGroupYuy2(uint64_t g) {
  // Reverses the four 16-bit words: source bytes numbered 0..7 come out as 6 7 4 5 2 3 0 1.
  uint64_t reversedWords = (g >> 48) | ((g >> 16) & 0xFFFF0000ull) | ((g << 16) & 0xFFFF00000000ull) | (g << 48);
  // Swaps the 32-bit halves: 4 5 6 7 0 1 2 3.
  uint64_t swappedHalves = (g >> 32) | (g << 32);
  // Even bytes from the word reversal and odd bytes from the half swap give 6 5 4 7 2 1 0 3; the
  // check below compares this with kYuy2GroupOrder.
  return (reversedWords & 0x00FF00FF00FF00FFull) | (swappedHalves & 0xFF00FF00FF00FF00ull);
}

// The masks above agree with kYuy2GroupOrder (bytes 0..7 numbered by value, little-endian).
constexpr bool mirrorGroupFollowsGroupOrder() {
  // Each test byte holds its own index, so byte i of the result names the source byte it was taken
  // from.
  const uint64_t mirrored = mirrorGroupYuy2(0x0706050403020100ull);
  for (size_t i = 0; i < kYuy2GroupBytes; ++i)
    if (((mirrored >> (8 * i)) & 0xFF) != kYuy2GroupOrder[i]) return false;
  return true;
}
static_assert(mirrorGroupFollowsGroupOrder());

// Byte count of one line; widths are at least 1 here and products fit because
// the buffer itself holds stride x height bytes.
inline size_t strideOf(int32_t width, PixelLayout layout) { return static_cast<size_t>(width) * bytesPerPixel(layout); }

void flipLines(uint8_t* pixels, size_t stride, int32_t height, size_t units) {
  // Swaps line i with line height-1-i in 8-byte units; with an odd height the middle line stays
  // where it is.
  for (int32_t i = 0; i < height / 2; ++i) {
    uint8_t* top = pixels + stride * i;
    uint8_t* bottom = pixels + stride * (height - 1 - i);
    for (size_t u = 0; u < units; ++u) {
      uint64_t a = load64(top + 8 * u);
      uint64_t b = load64(bottom + 8 * u);
      store64(top + 8 * u, b);
      store64(bottom + 8 * u, a);
    }
  }
  if (height > kShiftHeight) {
    for (int32_t k = 0; k <= height - 2; ++k) {
      uint8_t* dst = pixels + stride * k;
      const uint8_t* src = dst + stride;
      for (size_t u = 0; u < units; ++u) store64(dst + 8 * u, load64(src + 8 * u));
    }
  }
}

void invertLines(uint8_t* pixels, size_t stride, int32_t height, size_t units) {
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* line = pixels + stride * y;
    for (size_t u = 0; u < units; ++u) store64(line + 8 * u, ~load64(line + 8 * u));
  }
}

}  // namespace

void mirrorYuy2(uint8_t* pixels, int32_t width, int32_t height) {
  if (!operationApplies(kYuy2, kOpMirror, width, height)) return;
  const size_t stride = strideOf(width, kYuy2);
  // An 8-byte group holds four 2-byte pixels, so a line has width/4 groups and width/8 swaps cover
  // both halves; for example, width 16 gives 32 bytes, four groups and two swaps.
  const int32_t units = width / 8;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* left = pixels + stride * y;
    uint8_t* right = left + stride - 8;
    for (int32_t u = 0; u < units; ++u, left += 8, right -= 8) {
      uint64_t a = load64(left);
      uint64_t b = load64(right);
      // Both groups are read before either is written, so each side receives the other's original
      // group, mirrored.
      store64(left, mirrorGroupYuy2(b));
      store64(right, mirrorGroupYuy2(a));
    }
  }
}

void flipYuy2(uint8_t* pixels, int32_t width, int32_t height) {
  if (!operationApplies(kYuy2, kOpFlip, width, height)) return;
  // YUY2 takes 2 bytes per pixel, so width/4 units of 8 bytes equal the stride divided by 8.
  flipLines(pixels, strideOf(width, kYuy2), height, static_cast<size_t>(width / 4));
}

void invertYuy2(uint8_t* pixels, int32_t width, int32_t height) {
  if (!operationApplies(kYuy2, kOpInvert, width, height)) return;
  invertLines(pixels, strideOf(width, kYuy2), height, strideOf(width, kYuy2) / kUnitBytes);
}

void mirrorRgb24(uint8_t* pixels, int32_t width, int32_t height) {
  if (!operationApplies(kRgb24, kOpMirror, width, height)) return;
  const size_t stride = strideOf(width, kRgb24);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* line = pixels + stride * y;
    // Swaps whole 3-byte pixels from both ends, keeping each pixel's byte order; an odd width
    // leaves the middle pixel in place.
    for (int32_t i = 0; i < width / 2; ++i) {
      uint8_t* a = line + 3 * static_cast<size_t>(i);
      uint8_t* b = line + 3 * static_cast<size_t>(width - 1 - i);
      uint8_t t0 = a[0], t1 = a[1], t2 = a[2];
      a[0] = b[0], a[1] = b[1], a[2] = b[2];
      b[0] = t0, b[1] = t1, b[2] = t2;
    }
  }
}

void flipRgb24(uint8_t* pixels, int32_t width, int32_t height) {
  if (!operationApplies(kRgb24, kOpFlip, width, height)) return;
  flipLines(pixels, strideOf(width, kRgb24), height, strideOf(width, kRgb24) / kUnitBytes);
}

void invertRgb24(uint8_t* pixels, int32_t width, int32_t height) {
  if (!operationApplies(kRgb24, kOpInvert, width, height)) return;
  invertLines(pixels, strideOf(width, kRgb24), height, strideOf(width, kRgb24) / kUnitBytes);
}

void processFrame(uint8_t* pixels, int32_t width, int32_t height, int32_t pixelFormat, uint32_t hMirror,
                  uint32_t vMirror, uint32_t invColor) {
  // A null buffer or an unknown format code changes nothing; otherwise mirror, flip and invert run
  // in that order, each only when its flag is non-zero and operationApplies accepts the frame.
  if (pixels == nullptr) return;
  if (pixelFormat == formatCode(kYuy2)) {
    if (hMirror) mirrorYuy2(pixels, width, height);
    if (vMirror) flipYuy2(pixels, width, height);
    if (invColor) invertYuy2(pixels, width, height);
  } else if (pixelFormat == formatCode(kRgb24)) {
    if (hMirror) mirrorRgb24(pixels, width, height);
    if (vMirror) flipRgb24(pixels, width, height);
    if (invColor) invertRgb24(pixels, width, height);
  }
}

}  // namespace qvf::transforms::ref
