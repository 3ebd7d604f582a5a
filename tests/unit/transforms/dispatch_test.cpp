// The run-time choice of the implementation variant.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "frame_test_support.h"
#include "transforms/frame_transforms.h"

namespace qvf::test {
namespace {

using transforms::activeVariant;
using transforms::forceVariant;
using transforms::resetVariant;
using transforms::variantSupported;

// A variant needs every narrower one (the CPU features build on each other).
TEST(Dispatch, AutomaticChoiceIsTheWidestSupportedVariant) {
  resetVariant();
  Variant best = Variant::Reference;
  bool gap = false;
  for (Variant v : allVariants()) {
    if (variantSupported(v)) {
      EXPECT_FALSE(gap) << transforms::variantName(v) << " supported after an unsupported narrower variant";
      best = v;
    } else {
      gap = true;
    }
  }
  EXPECT_EQ(activeVariant(), best);
  EXPECT_TRUE(variantSupported(Variant::Reference));
#if defined(__i386__) || defined(__x86_64__)
  // Every x86 CPU this machine's tests run on has SSE2.
  EXPECT_NE(activeVariant(), Variant::Reference);
#endif
}

TEST(Dispatch, ForcingAndResetting) {
  for (Variant v : allVariants()) {
    if (variantSupported(v)) {
      EXPECT_TRUE(forceVariant(v));
      EXPECT_EQ(activeVariant(), v);
    } else {
      const Variant before = activeVariant();
      EXPECT_FALSE(forceVariant(v));
      EXPECT_EQ(activeVariant(), before);
    }
  }
  EXPECT_FALSE(forceVariant(static_cast<Variant>(42)));
  resetVariant();
  Variant best = Variant::Reference;
  for (Variant v : allVariants())
    if (variantSupported(v)) best = v;
  EXPECT_EQ(activeVariant(), best);
}

TEST(Dispatch, VariantNames) {
  EXPECT_STREQ(transforms::variantName(Variant::Reference), "ref");
  EXPECT_STREQ(transforms::variantName(Variant::Sse2), "sse2");
  EXPECT_STREQ(transforms::variantName(Variant::Ssse3), "ssse3");
  EXPECT_STREQ(transforms::variantName(Variant::Avx2), "avx2");
  EXPECT_STREQ(transforms::variantName(Variant::Avx512), "avx512");
}

// Frames processed on several threads at once, while the choice is made:
// every thread gets the reference bytes.
TEST(Dispatch, ConcurrentFramesGetReferenceBytes) {
  resetVariant();
  constexpr int kThreads = 4;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &failures] {
      const int32_t w = 100 + t, h = 290;
      for (uint32_t ops = 1; ops < 8; ++ops) {
        std::vector<uint8_t> frame(frameBytes(kRgb24, w, h));
        Rng(t * 8 + ops).fill(frame.data(), frame.size());
        std::vector<uint8_t> expected = frame;
        referencePass(expected.data(), kRgb24, w, h, ops);
        dispatchedPass(frame.data(), kRgb24, w, h, ops);
        if (frame != expected) failures.fetch_add(1);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace qvf::test
