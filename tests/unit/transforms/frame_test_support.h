// Shared helpers of the transform tests: deterministic random frames, the
// operations by name, and a fixture that forces one implementation variant.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "transforms/frame_layout.h"
#include "transforms/frame_transforms.h"

namespace qvf::transforms {
// Variant names in test output.
inline void PrintTo(Variant v, std::ostream* os) { *os << variantName(v); }
}  // namespace qvf::transforms

namespace qvf::test {

using transforms::Variant;

// Sanitizer builds run the kernels many times slower: the randomised tests
// then take every third case of their samples.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSampleStep = 3;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int kSampleStep = 3;
#else
constexpr int kSampleStep = 1;
#endif
#else
constexpr int kSampleStep = 1;
#endif

using Op = transforms::Operation;
constexpr Op kMirror = transforms::kOpMirror, kFlip = transforms::kOpFlip, kInvert = transforms::kOpInvert;
using Format = transforms::PixelLayout;
constexpr Format kYuy2 = Format::Yuy2, kRgb24 = Format::Rgb24;

using transforms::bytesPerPixel;
using transforms::formatCode;
inline size_t frameBytes(Format f, int32_t w, int32_t h) {
  return w > 0 && h > 0 ? static_cast<size_t>(w) * bytesPerPixel(f) * static_cast<size_t>(h) : 0;
}
inline const char* formatName(Format f) { return f == kYuy2 ? "yuy2" : "rgb24"; }

// xorshift64*: fast, and the same sequence on every platform.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t next() {
    s_ ^= s_ >> 12;
    s_ ^= s_ << 25;
    s_ ^= s_ >> 27;
    return s_ * 0x2545F4914F6CDD1Dull;
  }
  void fill(uint8_t* p, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      const uint64_t v = next();
      std::memcpy(p + i, &v, 8);
    }
    if (i < n) {
      const uint64_t v = next();
      std::memcpy(p + i, &v, n - i);
    }
  }
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }

 private:
  uint64_t s_;
};

// The reference result: the plain kernels one after another.
inline void referencePass(uint8_t* p, Format f, int32_t w, int32_t h, uint32_t ops) {
  transforms::ref::processFrame(p, w, h, formatCode(f), ops & kMirror, ops & kFlip, ops & kInvert);
}

// The dispatched whole-frame pass.
inline void dispatchedPass(uint8_t* p, Format f, int32_t w, int32_t h, uint32_t ops) {
  transforms::processFrame(p, w, h, formatCode(f), ops & kMirror, ops & kFlip, ops & kInvert);
}

// One dispatched single operation (exactly one bit of op).
inline void dispatchedOp(uint8_t* p, Format f, int32_t w, int32_t h, Op op) {
  using namespace transforms;
  if (f == kYuy2) {
    if (op == kMirror) mirrorYuy2(p, w, h);
    if (op == kFlip) flipYuy2(p, w, h);
    if (op == kInvert) invertYuy2(p, w, h);
  } else {
    if (op == kMirror) mirrorRgb24(p, w, h);
    if (op == kFlip) flipRgb24(p, w, h);
    if (op == kInvert) invertRgb24(p, w, h);
  }
}

inline std::string opsName(uint32_t ops) {
  std::string s;
  if (ops & kMirror) s += "M";
  if (ops & kFlip) s += "F";
  if (ops & kInvert) s += "I";
  return s.empty() ? "none" : s;
}

inline const std::vector<Variant>& allVariants() {
  static const std::vector<Variant> v{Variant::Reference, Variant::Sse2, Variant::Ssse3, Variant::Avx2,
                                      Variant::Avx512};
  return v;
}

inline std::string variantParamName(const testing::TestParamInfo<Variant>& info) {
  return transforms::variantName(info.param);
}

// Runs each test once per implementation variant, skipping those this CPU
// cannot run, and puts the automatic choice back afterwards.
class VariantTest : public testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    if (!transforms::forceVariant(GetParam()))
      GTEST_SKIP() << transforms::variantName(GetParam()) << " is not supported by this CPU";
    ASSERT_EQ(transforms::activeVariant(), GetParam());
  }
  void TearDown() override { transforms::resetVariant(); }
};

}  // namespace qvf::test
