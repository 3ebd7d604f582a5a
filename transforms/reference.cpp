// Plain reference kernels: the definition of every byte result. Vector
// variants must equal these byte for byte; they also serve CPUs without SSE2.
#include <cstring>

#include "transforms/frame_transforms.h"

namespace qvf::transforms::ref {
namespace {

// Lines are exchanged and copied in 8-byte units; a flip of more than this
// many lines is followed by the one-line shift.
constexpr int32_t kShiftHeight = 288;

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// Rebuilds a YUY2 group Y0 U0 Y1 V0 Y2 U1 Y3 V1 as Y3 U1 Y2 V1 Y1 U0 Y0 V0:
// word-reversed copy under the luma mask, half-swapped copy under the chroma mask.
inline uint64_t mirrorGroupYuy2(uint64_t g) {
  uint64_t reversedWords = (g >> 48) | ((g >> 16) & 0xFFFF0000ull) | ((g << 16) & 0xFFFF00000000ull) | (g << 48);
  uint64_t swappedHalves = (g >> 32) | (g << 32);
  return (reversedWords & 0x00FF00FF00FF00FFull) | (swappedHalves & 0xFF00FF00FF00FF00ull);
}

// Byte count of one line; widths are at least 1 here and products fit because
// the buffer itself holds stride x height bytes.
inline size_t strideOf(int32_t width, int bytesPerPixel) { return static_cast<size_t>(width) * bytesPerPixel; }

void flipLines(uint8_t* pixels, size_t stride, int32_t height, size_t units) {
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
  if (width < 8 || height < 1) return;
  const size_t stride = strideOf(width, 2);
  const int32_t units = width / 8;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* left = pixels + stride * y;
    uint8_t* right = left + stride - 8;
    for (int32_t u = 0; u < units; ++u, left += 8, right -= 8) {
      uint64_t a = load64(left);
      uint64_t b = load64(right);
      store64(left, mirrorGroupYuy2(b));
      store64(right, mirrorGroupYuy2(a));
    }
  }
}

void flipYuy2(uint8_t* pixels, int32_t width, int32_t height) {
  if (width < 4 || height < 2) return;
  flipLines(pixels, strideOf(width, 2), height, static_cast<size_t>(width / 4));
}

void invertYuy2(uint8_t* pixels, int32_t width, int32_t height) {
  if (width < 4 || height < 1) return;
  invertLines(pixels, strideOf(width, 2), height, strideOf(width, 2) / 8);
}

void mirrorRgb24(uint8_t* pixels, int32_t width, int32_t height) {
  if (width < 2 || height < 1) return;
  const size_t stride = strideOf(width, 3);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* line = pixels + stride * y;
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
  if (width < 3 || height < 2) return;
  flipLines(pixels, strideOf(width, 3), height, strideOf(width, 3) / 8);
}

void invertRgb24(uint8_t* pixels, int32_t width, int32_t height) {
  if (width < 3 || height < 1) return;
  invertLines(pixels, strideOf(width, 3), height, strideOf(width, 3) / 8);
}

void processFrame(uint8_t* pixels, int32_t width, int32_t height, int32_t pixelFormat, uint32_t hMirror,
                  uint32_t vMirror, uint32_t invColor) {
  if (pixels == nullptr) return;
  if (pixelFormat == 0) {
    if (hMirror) mirrorYuy2(pixels, width, height);
    if (vMirror) flipYuy2(pixels, width, height);
    if (invColor) invertYuy2(pixels, width, height);
  } else if (pixelFormat == 1) {
    if (hMirror) mirrorRgb24(pixels, width, height);
    if (vMirror) flipRgb24(pixels, width, height);
    if (invColor) invertRgb24(pixels, width, height);
  }
}

}  // namespace qvf::transforms::ref
