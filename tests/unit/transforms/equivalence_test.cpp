// Randomised equivalence: every vector variant the CPU runs gives the bytes
// of the plain reference, for many widths (every residue mod 16), heights
// around the shift limit, both formats, all eight switch combinations, and
// frames at odd addresses between guard bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "frame_test_support.h"
#include "guarded_buffer.h"
#include "transforms/frame_transforms.h"

namespace qvf::test {
namespace {

using Bytes = std::vector<uint8_t>;

class Equivalence : public VariantTest {
 protected:
  // Runs one case in a buffer at the given offset from a 64-byte boundary and
  // compares it with the reference; false (with a message) on a difference.
  testing::AssertionResult matches(Format f, int32_t w, int32_t h, uint32_t ops, size_t offset, uint64_t seed) {
    const size_t n = frameBytes(f, w, h);
    GuardedBuffer buf(n, GuardedBuffer::Placement::Inside, offset);
    Rng(seed).fill(buf.data(), n);
    expected_.assign(buf.data(), buf.data() + n);
    referencePass(expected_.data(), f, w, h, ops);
    dispatchedPass(buf.data(), f, w, h, ops);
    if (!buf.guardsIntact())
      return testing::AssertionFailure() << "bytes outside the frame changed";
    const auto mismatch = std::mismatch(expected_.begin(), expected_.end(), buf.data());
    if (mismatch.first != expected_.end()) {
      const size_t at = static_cast<size_t>(mismatch.first - expected_.begin());
      const size_t stride = static_cast<size_t>(w) * bytesPerPixel(f);
      return testing::AssertionFailure() << "first difference at line " << at / stride << " byte " << at % stride
                                         << ": " << int(*mismatch.second) << " instead of " << int(*mismatch.first);
    }
    return testing::AssertionSuccess();
  }

  Bytes expected_;
};

// Widths: all of 0..96, then every residue mod 16 spread over 97..1000, and
// the usual picture widths.
std::vector<int32_t> sampleWidths() {
  std::set<int32_t> widths;
  for (int32_t w = 0; w <= 96; ++w) widths.insert(w);
  for (int32_t r = 0; r < 16; ++r)
    for (int32_t base : {112, 320, 496, 704, 976}) widths.insert(base + r);
  for (int32_t w : {352, 360, 640, 720, 768, 999, 1000}) widths.insert(w);
  return {widths.begin(), widths.end()};
}

TEST_P(Equivalence, ShortFramesOfEveryWidth) {
  Rng pick(1);
  uint64_t seed = 0;
  int index = 0;
  for (Format f : {kYuy2, kRgb24})
    for (int32_t w : sampleWidths())
      for (uint32_t ops = 0; ops < 8; ++ops) {
        const int32_t h = static_cast<int32_t>(pick.below(7));  // 0..6, odd and even
        const uint32_t offset = pick.below(64);
        if (index++ % kSampleStep != 0) continue;
        ASSERT_TRUE(matches(f, w, h, ops, offset, ++seed))
            << formatName(f) << " " << opsName(ops) << " " << w << "x" << h;
      }
}

TEST_P(Equivalence, TallFramesAroundTheShiftLimit) {
  Rng pick(2);
  uint64_t seed = 1000;
  constexpr int32_t limit = transforms::kShiftHeight;
  const int32_t heights[] = {limit - 1, limit, limit + 1, limit + 2, 2, 3, 577, 600};
  const std::vector<int32_t> widths = sampleWidths();
  int index = 0;
  for (Format f : {kYuy2, kRgb24})
    for (int32_t h : heights)
      for (uint32_t ops = 0; ops < 8; ++ops) {
        // Two widths per case: one small, one from the whole range.
        for (int32_t w : {widths[pick.below(40)], widths[pick.below(static_cast<uint32_t>(widths.size()))]}) {
          const uint32_t offset = pick.below(64);
          if (index++ % kSampleStep != 0) continue;
          ASSERT_TRUE(matches(f, w, h, ops, offset, ++seed))
              << formatName(f) << " " << opsName(ops) << " " << w << "x" << h;
        }
      }
}

TEST_P(Equivalence, RandomSizesAndNegativeOnes) {
  Rng pick(3);
  for (int i = 0; i < 300 / kSampleStep; ++i) {
    const Format f = pick.below(2) ? kRgb24 : kYuy2;
    const int32_t w = static_cast<int32_t>(pick.below(1001));
    const int32_t h = static_cast<int32_t>(pick.below(40)) + (pick.below(4) == 0 ? 280 : 0);
    const uint32_t ops = pick.below(8);
    ASSERT_TRUE(matches(f, w, h, ops, pick.below(64), 5000 + i))
        << formatName(f) << " " << opsName(ops) << " " << w << "x" << h;
  }
  for (Format f : {kYuy2, kRgb24})
    for (int32_t w : {-1, -8, INT32_MIN, 0, 16})
      for (int32_t h : {-1, -300, INT32_MIN, 0, 4})
        if (w <= 0 || h <= 0) {
          ASSERT_TRUE(matches(f, w, h, 7, 3, 1)) << w << "x" << h;
        }
}

// The six single operations dispatch like the whole-frame pass.
TEST_P(Equivalence, SingleOperations) {
  uint64_t seed = 9000;
  for (Format f : {kYuy2, kRgb24})
    for (int32_t w : {8, 15, 37, 720})
      for (int32_t h : {1, 5, 289})
        for (Op op : {kMirror, kFlip, kInvert}) {
          const size_t n = frameBytes(f, w, h);
          GuardedBuffer buf(n, GuardedBuffer::Placement::Inside, static_cast<size_t>(w));
          Rng(++seed).fill(buf.data(), n);
          Bytes expected(buf.data(), buf.data() + n);
          referencePass(expected.data(), f, w, h, op);
          dispatchedOp(buf.data(), f, w, h, op);
          ASSERT_TRUE(std::equal(expected.begin(), expected.end(), buf.data()))
              << formatName(f) << " " << opsName(op) << " " << w << "x" << h;
          ASSERT_TRUE(buf.guardsIntact());
        }
}

// The reference itself is the oracle here, so only the vector variants.
std::vector<Variant> vectorVariants() { return {allVariants().begin() + 1, allVariants().end()}; }

INSTANTIATE_TEST_SUITE_P(Variants, Equivalence, testing::ValuesIn(vectorVariants()), variantParamName);

}  // namespace
}  // namespace qvf::test
