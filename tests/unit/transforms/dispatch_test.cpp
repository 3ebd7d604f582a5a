// The run-time choice of the implementation variant.
#include <gtest/gtest.h>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <string>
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

// A disabled vector set takes every wider one with it; the choice falls to
// the widest variant left, and 0 brings back the full choice.
TEST(Dispatch, DisabledVectorSetsLeaveTheWidestVariantBelowThem) {
  using transforms::setDisabledVectorSets;
  Variant best = Variant::Reference;
  for (Variant v : allVariants())
    if (variantSupported(v)) best = v;
  struct Case {
    uint32_t mask;
    Variant widestAllowed;
  };
  const Case cases[] = {
      {0, Variant::Avx512},
      {transforms::kVectorAvx512, Variant::Avx2},
      {transforms::kVectorAvx2, Variant::Ssse3},
      {transforms::kVectorAvx2 | transforms::kVectorAvx512, Variant::Ssse3},
      {transforms::kVectorSsse3, Variant::Sse2},
      {transforms::kVectorSsse3 | transforms::kVectorAvx512, Variant::Sse2},
      {transforms::kVectorSse2, Variant::Reference},
      {transforms::kVectorSse2 | transforms::kVectorAvx2, Variant::Reference},
  };
  for (const Case& c : cases) {
    setDisabledVectorSets(c.mask);
    EXPECT_EQ(activeVariant(), std::min(best, c.widestAllowed)) << "mask " << c.mask;
    // Forcing (tests, benchmarks) still reaches every supported variant;
    // resetting goes back to the choice under the mask.
    EXPECT_TRUE(forceVariant(best));
    resetVariant();
    EXPECT_EQ(activeVariant(), std::min(best, c.widestAllowed)) << "mask " << c.mask;
  }
  setDisabledVectorSets(0);
  EXPECT_EQ(activeVariant(), best);
}

// The names label test cases and benchmark rows: a variant without a name of
// its own ("?"), or two variants under one name, would merge or break them.
TEST(Dispatch, EveryVariantHasANameOfItsOwn) {
  std::set<std::string> seen;
  for (Variant v : allVariants()) {
    const std::string name = transforms::variantName(v);
    EXPECT_FALSE(name.empty());
    const auto lowerOrDigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    EXPECT_TRUE(std::all_of(name.begin(), name.end(), lowerOrDigit)) << "\"" << name << "\" is no lower-case name";
    EXPECT_TRUE(seen.insert(name).second) << "\"" << name << "\" names two variants";
  }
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

#if defined(__i386__) || defined(__x86_64__)

// XINUSE (XGETBV with ECX = 1): which register state is not in its initial
// state. Bit 2: upper halves of the YMM registers; bit 6: upper halves of
// the ZMM registers. Both are clear after VZEROUPPER.
bool xinuseAvailable() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !((ecx >> 27) & 1)) return false;  // OSXSAVE
  if (__get_cpuid_max(0, nullptr) < 0xD) return false;
  __cpuid_count(0xD, 1, eax, ebx, ecx, edx);
  return (eax >> 2) & 1;
}

// No CPUID between the two readings around a call: under a hypervisor it
// leaves the guest and the state may come back marked as in use.
uint64_t readXinuse() {
  uint32_t low, high;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
  return (static_cast<uint64_t>(high) << 32) | low;
}

// The x87 tag word: 0xFFFF when every register is empty. Any MMX use without
// EMMS leaves it otherwise.
uint16_t x87TagWord() {
  uint8_t env[28];
  __asm__ volatile("fnstenv %0\n\tfldenv %0" : "+m"(env));
  uint16_t tag;
  std::memcpy(&tag, env + 8, 2);
  return tag;
}

// Every variant returns with the upper vector state cleared (so that SSE
// code in the host pays no transition penalty) and the x87 registers empty.
TEST(Dispatch, VariantsLeaveNoUpperVectorOrMmxState) {
  std::vector<uint8_t> frame(frameBytes(kRgb24, 720, 16));
  const bool haveXinuse = xinuseAvailable();
  // With AVX the test clears the upper state itself before each reading.
  const bool canClearUpper = variantSupported(Variant::Avx2);
  bool checkedUpper = false;
  for (Variant v : allVariants()) {
    if (!forceVariant(v)) continue;
    for (Format f : {kYuy2, kRgb24})
      for (uint32_t ops = 1; ops < 8; ++ops) {
        SCOPED_TRACE(testing::Message() << transforms::variantName(v) << " " << formatName(f) << " " << opsName(ops));
        const uint16_t tagBefore = x87TagWord();
        dispatchedPass(frame.data(), f, 720, 16, ops);
        EXPECT_EQ(x87TagWord(), tagBefore);
        EXPECT_EQ(tagBefore, 0xFFFF);
        if (!haveXinuse) continue;
        // A missing VZEROUPPER leaves the upper halves of ymm0-15 in use
        // (XINUSE bit 2) after every call; a page fault or a trip through
        // the hypervisor in between can mark it in use once. So: clean after
        // at least one of three calls. Bit 6 (zmm16-31) is not looked at:
        // the C library's EVEX string functions use those registers without
        // any transition penalty, and VZEROUPPER does not clear them.
        bool measured = false, clean = false;
        for (int attempt = 0; attempt < 3 && !clean; ++attempt) {
          if (canClearUpper) __asm__ volatile("vzeroupper");
          const uint64_t before = readXinuse();
          dispatchedPass(frame.data(), f, 720, 16, ops);
          const uint64_t after = readXinuse();
          if ((before & 0x4) != 0) continue;  // not clean before: says nothing
          measured = true;
          clean = (after & 0x4) == 0;
        }
        if (measured) {
          checkedUpper = true;
          EXPECT_TRUE(clean) << "upper vector state left in use";
        }
      }
  }
  resetVariant();
  if (!checkedUpper) GTEST_SKIP() << "XINUSE not available here; only the x87 state was checked";
}

#endif

}  // namespace
}  // namespace qvf::test
