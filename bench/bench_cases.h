// What the benchmarks measure, shared by the Google Benchmark program
// (native) and the small timing harness (i686 under wine): the frames, the
// operations, and the implementations compared side by side.
//
// - "xor": the yardstick, one in-place vector XOR pass over the whole frame
//   (every byte read and written once, the widest vectors the CPU has);
// - "unit8": a straightforward implementation in 8-byte units through the
//   low half of an SSE2 register, one pass per operation and the flip and
//   its shift as two passes;
// - "ref" and the vector variants, forced one at a time through the
//   dispatcher, whole-frame pass as Process runs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "transforms/frame_layout.h"

namespace qvf::bench {

struct FrameCase {
  const char* name;
  int32_t width, height;
  transforms::PixelLayout format;
  size_t stride() const { return static_cast<size_t>(width) * transforms::bytesPerPixel(format); }
  size_t bytes() const { return stride() * static_cast<size_t>(height); }
};

// SD and HD in both formats (hot in cache between runs), and a 4K RGB24
// frame that does not fit the caches.
inline const std::vector<FrameCase>& frameCases() {
  constexpr transforms::PixelLayout kYuy2 = transforms::PixelLayout::Yuy2, kRgb24 = transforms::PixelLayout::Rgb24;
  static const std::vector<FrameCase> cases{
      {"SD_yuy2", 720, 576, kYuy2},   {"HD_yuy2", 1920, 1080, kYuy2},  {"SD_rgb24", 720, 576, kRgb24},
      {"HD_rgb24", 1920, 1080, kRgb24}, {"UHD_rgb24", 3840, 2160, kRgb24},
  };
  return cases;
}

struct OpCase {
  const char* name;
  uint32_t hMirror, vMirror, invColor;
};

inline const std::vector<OpCase>& opCases() {
  static const std::vector<OpCase> ops{
      {"mirror", 1, 0, 0}, {"flip", 0, 1, 0}, {"invert", 0, 0, 1}, {"all3", 1, 1, 1}};
  return ops;
}

// One implementation: runs the operation(s) on the frame in place.
struct Impl {
  std::string name;
  void (*run)(uint8_t* pixels, const FrameCase& frame, const OpCase& op);
  int variant;  // Variant to force before running, or -1
};

// The implementations this CPU can run, the yardstick first.
std::vector<Impl> implementations();

// Makes the dispatcher use the implementation's variant (if it has one).
void prepare(const Impl& impl);

// A frame buffer starting `offset` bytes past a 64-byte boundary (hosts hand
// frames at any address), filled with fixed pseudo-random bytes.
struct FrameBuffer {
  explicit FrameBuffer(size_t bytes, size_t offset = 0);
  ~FrameBuffer();
  FrameBuffer(const FrameBuffer&) = delete;
  FrameBuffer& operator=(const FrameBuffer&) = delete;
  uint8_t* data;
  size_t size;

 private:
  void* block_;
};

}  // namespace qvf::bench

namespace qvf::bench {

// Checks every implementation but the yardstick against the reference on a
// small frame of each case's format; returns the name of the first that
// differs, or an empty string.
std::string verifyImplementations();

}  // namespace qvf::bench
