// One frame pass decoded from arbitrary bytes and checked: every variant of
// the dispatched operations against the plain reference, with guard bytes on
// both sides of the frame. Shared by the libFuzzer target and by the unit test
// that replays the committed inputs (natively, under the sanitizers and on
// i686 under wine).
//
// Input layout (missing bytes read as 0):
//   byte 0      pixel format: 0 YUY2, 1 RGB24, 2..3 another code (frame untouched)
//   byte 1      bits 0..2 the switches HMirror, VMirror, InvColor;
//               bits 3..7 the frame's offset from a 64-byte boundary (RGB24 lines
//               start anywhere, so the kernels must not rely on alignment)
//   width       one mode byte, then its value bytes (see readDimension)
//   height      the same
//   rest        the frame's content, repeated as needed
//
// Frames whose size the host could never have delivered here (more than
// kMaxFrameBytes) are not run, unless no enabled operation reaches its minimum
// size: then nothing may be touched whatever the product of width and height,
// and the operations get a small guarded buffer to prove it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "transforms/frame_transforms.h"

#if defined(__SANITIZE_ADDRESS__)
#define QVF_FUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVF_FUZZ_ASAN 1
#endif
#endif
#ifdef QVF_FUZZ_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace qvf::test {

// Reads integers from the front of the input; 0 once it is used up.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
  uint32_t u32() { return static_cast<uint32_t>(u16()) | (static_cast<uint32_t>(u16()) << 16); }
  const uint8_t* rest() const { return data_ + at_; }
  size_t restSize() const { return size_ - at_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

inline constexpr size_t kMaxFrameBytes = size_t{1} << 18;
inline constexpr size_t kGuardBytes = 64;
inline constexpr uint8_t kGuardByte = 0xA5;

// Widths and heights where the operations change behaviour, and the extremes.
inline constexpr int32_t kInterestingSizes[] = {
    0, -1, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 287, 288, 289, 290, 576, 720,
    std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), 0x40000000, 0x55555556,
    0x2AAAAAAB, 0x10000, -8, -288};

// A width or height: one mode byte, then the value.
inline int32_t readDimension(ByteReader& in) {
  const uint8_t mode = in.u8();
  switch (mode % 4) {
    case 0: return static_cast<int32_t>(in.u8() % 80) - 8;  // small, a few negative
    case 1: return static_cast<int32_t>(in.u16() % 1024);   // ordinary frame sizes
    case 2: return static_cast<int32_t>(in.u32());          // anything, huge and negative included
    default: return kInterestingSizes[in.u8() % std::size(kInterestingSizes)];
  }
}

struct FrameCase {
  int32_t pixelFormat = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t hMirror = 0, vMirror = 0, invColor = 0;
  size_t offset = 0;
  std::vector<uint8_t> content;
};

inline FrameCase decodeFrameCase(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  FrameCase c;
  c.pixelFormat = in.u8() % 4;
  const uint8_t bits = in.u8();
  c.hMirror = bits & 1u;
  c.vMirror = (bits >> 1) & 1u;
  c.invColor = (bits >> 2) & 1u;
  c.offset = (bits >> 3) % 64u;
  c.width = readDimension(in);
  c.height = readDimension(in);
  c.content.assign(in.rest(), in.rest() + in.restSize());
  return c;
}

// Whether any enabled operation reaches its minimum size (the table of
// smallest widths and heights of the frame operations).
inline bool anyOperationRuns(const FrameCase& c) {
  if (c.width <= 0 || c.height <= 0) return false;
  if (c.pixelFormat == 0) {
    return (c.hMirror && c.width >= 8) || (c.vMirror && c.width >= 4 && c.height >= 2) ||
           (c.invColor && c.width >= 4);
  }
  if (c.pixelFormat == 1) {
    return (c.hMirror && c.width >= 2) || (c.vMirror && c.width >= 3 && c.height >= 2) ||
           (c.invColor && c.width >= 3);
  }
  return false;
}

// Bytes of the frame, or 0 when width or height is not positive; computed in
// 64 bits, so it cannot wrap for any pair of 32-bit values.
inline uint64_t frameBytes(const FrameCase& c) {
  if (c.width <= 0 || c.height <= 0) return 0;
  const uint64_t bpp = c.pixelFormat == 1 ? 3 : 2;
  return static_cast<uint64_t>(c.width) * bpp * static_cast<uint64_t>(c.height);
}

// A frame with guard bytes on both sides. Under AddressSanitizer the guards
// are poisoned while the operations run, so a stray read faults at once; in
// every build a stray write shows as a changed guard byte.
class GuardedFrame {
 public:
  // The frame starts as a copy of pattern (bytes long).
  GuardedFrame(size_t bytes, size_t offset, const std::vector<uint8_t>& pattern)
      : bytes_(bytes), offset_(offset), storage_(kGuardBytes + offset + bytes + kGuardBytes, kGuardByte) {
    if (bytes > 0) std::memcpy(data(), pattern.data(), bytes);
  }
  ~GuardedFrame() { unpoison(); }
  GuardedFrame(const GuardedFrame&) = delete;
  GuardedFrame& operator=(const GuardedFrame&) = delete;

  uint8_t* data() { return storage_.data() + kGuardBytes + offset_; }
  size_t size() const { return bytes_; }
  bool sameFrame(const GuardedFrame& other) const {
    return bytes_ == other.bytes_ &&
           std::memcmp(storage_.data() + kGuardBytes + offset_, other.storage_.data() + kGuardBytes + other.offset_,
                       bytes_) == 0;
  }
  bool guardsIntact() const {
    for (size_t i = 0; i < kGuardBytes + offset_; ++i)
      if (storage_[i] != kGuardByte) return false;
    for (size_t i = kGuardBytes + offset_ + bytes_; i < storage_.size(); ++i)
      if (storage_[i] != kGuardByte) return false;
    return true;
  }
  void poison() {
#ifdef QVF_FUZZ_ASAN
    ASAN_POISON_MEMORY_REGION(storage_.data(), kGuardBytes + offset_);
    ASAN_POISON_MEMORY_REGION(data() + bytes_, kGuardBytes);
#endif
  }
  void unpoison() {
#ifdef QVF_FUZZ_ASAN
    ASAN_UNPOISON_MEMORY_REGION(storage_.data(), storage_.size());
#endif
  }

 private:
  size_t bytes_;
  size_t offset_;
  std::vector<uint8_t> storage_;
};

// Runs the case on every supported variant, through the whole-frame pass and
// through the single operations one after another, and compares each result
// with the reference. Returns an empty text, or what went wrong.
inline std::string checkFrameCase(const FrameCase& c) {
  using namespace qvf::transforms;
  const bool runs = anyOperationRuns(c);
  const uint64_t nominal = frameBytes(c);
  if (runs && nominal > kMaxFrameBytes) return {};  // no such buffer here
  // Frames that nothing may touch get a small buffer whatever their nominal size.
  const size_t bytes = runs ? static_cast<size_t>(nominal) : 48;

  // The input's content, repeated (and varied per repetition) to fill the frame.
  std::vector<uint8_t> pattern(bytes);
  for (size_t i = 0, k = 0, round = 0; i < bytes; ++i) {
    pattern[i] = c.content.empty() ? static_cast<uint8_t>(i * 131u + 7u) : static_cast<uint8_t>(c.content[k] ^ round);
    if (!c.content.empty() && ++k == c.content.size()) k = 0, ++round;
  }
  GuardedFrame original(bytes, c.offset, pattern);
  GuardedFrame expected(bytes, c.offset, pattern);
  expected.poison();
  ref::processFrame(expected.data(), c.width, c.height, c.pixelFormat, c.hMirror, c.vMirror, c.invColor);
  expected.unpoison();
  if (!expected.guardsIntact()) return "reference wrote outside the frame";
  if (!runs && !expected.sameFrame(original)) return "reference changed a frame no operation applies to";

  std::string failure;
  const Variant variants[] = {Variant::Reference, Variant::Sse2, Variant::Ssse3, Variant::Avx2, Variant::Avx512};
  for (Variant v : variants) {
    if (!forceVariant(v)) continue;
    const std::string name = variantName(v);
    GuardedFrame whole(bytes, c.offset, pattern);
    whole.poison();
    processFrame(whole.data(), c.width, c.height, c.pixelFormat, c.hMirror, c.vMirror, c.invColor);
    whole.unpoison();
    if (!whole.guardsIntact()) failure = name + ": whole-frame pass wrote outside the frame";
    else if (!whole.sameFrame(expected)) failure = name + ": whole-frame pass differs from the reference";

    GuardedFrame single(bytes, c.offset, pattern);
    single.poison();
    if (c.pixelFormat == 0) {
      if (c.hMirror) mirrorYuy2(single.data(), c.width, c.height);
      if (c.vMirror) flipYuy2(single.data(), c.width, c.height);
      if (c.invColor) invertYuy2(single.data(), c.width, c.height);
    } else if (c.pixelFormat == 1) {
      if (c.hMirror) mirrorRgb24(single.data(), c.width, c.height);
      if (c.vMirror) flipRgb24(single.data(), c.width, c.height);
      if (c.invColor) invertRgb24(single.data(), c.width, c.height);
    }
    single.unpoison();
    if (failure.empty() && !single.guardsIntact()) failure = name + ": an operation wrote outside the frame";
    else if (failure.empty() && (c.pixelFormat == 0 || c.pixelFormat == 1) && !single.sameFrame(expected))
      failure = name + ": single operations differ from the reference";
    if (!failure.empty()) break;
  }
  resetVariant();
  if (!failure.empty()) {
    failure += " (format " + std::to_string(c.pixelFormat) + ", " + std::to_string(c.width) + "x" +
               std::to_string(c.height) + ", switches " + std::to_string(c.hMirror) + std::to_string(c.vMirror) +
               std::to_string(c.invColor) + ", offset " + std::to_string(c.offset) + ")";
  }
  return failure;
}

inline std::string checkFrameInput(const uint8_t* data, size_t size) {
  return checkFrameCase(decodeFrameCase(data, size));
}

}  // namespace qvf::test
