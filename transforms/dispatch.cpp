// Picks the operation variant once per process (or as a test forces it) and
// routes the six operations and the whole-frame pass to it.
#include <atomic>

#include "transforms/frame_transforms.h"
#include "transforms/frame_layout.h"
#include "transforms/kernel_tables.h"

namespace qvf::transforms {
namespace {

using detail::KernelTable;

template <PixelLayout L>
void refPass(uint8_t* p, int32_t w, int32_t h, uint32_t ops) {
  ref::processFrame(p, w, h, formatCode(L), ops & kOpMirror, ops & kOpFlip, ops & kOpInvert);
}

const KernelTable kReferenceTable{Variant::Reference, &refPass<PixelLayout::Yuy2>, &refPass<PixelLayout::Rgb24>};

const detail::CpuFeatures& cpuFeatures() {
  static const detail::CpuFeatures features = detail::detectCpuFeatures();
  return features;
}

const KernelTable* tableFor(Variant v) {
  const detail::CpuFeatures& f = cpuFeatures();
  switch (v) {
    case Variant::Reference: return &kReferenceTable;
    case Variant::Sse2: return f.sse2 ? detail::sse2Kernels() : nullptr;
    case Variant::Ssse3: return f.ssse3 ? detail::ssse3Kernels() : nullptr;
    case Variant::Avx2: return f.avx2 ? detail::avx2Kernels() : nullptr;
    case Variant::Avx512: return f.avx512 ? detail::avx512Kernels() : nullptr;
  }
  return nullptr;
}

// Vector sets left out of the automatic choice (VectorSet bits).
std::atomic<uint32_t> gDisabledSets{0};

// The set a vector variant needs besides the narrower ones.
uint32_t vectorSetOf(Variant v) {
  switch (v) {
    case Variant::Sse2: return kVectorSse2;
    case Variant::Ssse3: return kVectorSsse3;
    case Variant::Avx2: return kVectorAvx2;
    case Variant::Avx512: return kVectorAvx512;
    case Variant::Reference: break;
  }
  return 0;
}

// The one place the kernels are chosen: the widest variant the CPU runs
// whose set, and every narrower one, is not disabled.
const KernelTable* bestTable() {
  const uint32_t disabled = gDisabledSets.load(std::memory_order_acquire);
  for (Variant v : {Variant::Avx512, Variant::Avx2, Variant::Ssse3, Variant::Sse2}) {
    const uint32_t setAndNarrower = vectorSetOf(v) | (vectorSetOf(v) - 1);
    if ((disabled & setAndNarrower) != 0) continue;
    if (const KernelTable* t = tableFor(v)) return t;
  }
  return &kReferenceTable;
}

// Chosen on first use. Threads racing here all store the same table, so a
// plain atomic pointer is enough.
std::atomic<const KernelTable*> gActive{nullptr};

const KernelTable& active() {
  const KernelTable* t = gActive.load(std::memory_order_acquire);
  if (t == nullptr) {
    t = bestTable();
    gActive.store(t, std::memory_order_release);
  }
  return *t;
}

}  // namespace

Variant activeVariant() { return active().variant; }

bool variantSupported(Variant variant) { return tableFor(variant) != nullptr; }

bool forceVariant(Variant variant) {
  const KernelTable* t = tableFor(variant);
  if (t == nullptr) return false;
  gActive.store(t, std::memory_order_release);
  return true;
}

void resetVariant() { gActive.store(bestTable(), std::memory_order_release); }

void setDisabledVectorSets(uint32_t mask) {
  gDisabledSets.store(mask, std::memory_order_release);
  resetVariant();
}

const char* variantName(Variant variant) {
  switch (variant) {
    case Variant::Reference: return "ref";
    case Variant::Sse2: return "sse2";
    case Variant::Ssse3: return "ssse3";
    case Variant::Avx2: return "avx2";
    case Variant::Avx512: return "avx512";
  }
  return "?";
}

void mirrorYuy2(uint8_t* p, int32_t w, int32_t h) { active().yuy2(p, w, h, kOpMirror); }
void flipYuy2(uint8_t* p, int32_t w, int32_t h) { active().yuy2(p, w, h, kOpFlip); }
void invertYuy2(uint8_t* p, int32_t w, int32_t h) { active().yuy2(p, w, h, kOpInvert); }
void mirrorRgb24(uint8_t* p, int32_t w, int32_t h) { active().rgb24(p, w, h, kOpMirror); }
void flipRgb24(uint8_t* p, int32_t w, int32_t h) { active().rgb24(p, w, h, kOpFlip); }
void invertRgb24(uint8_t* p, int32_t w, int32_t h) { active().rgb24(p, w, h, kOpInvert); }

void processFrame(uint8_t* p, int32_t w, int32_t h, int32_t format, uint32_t hm, uint32_t vm, uint32_t inv) {
  if (p == nullptr) return;
  const uint32_t ops = (hm ? kOpMirror : 0u) | (vm ? kOpFlip : 0u) | (inv ? kOpInvert : 0u);
  if (ops == 0) return;
  if (format == formatCode(PixelLayout::Yuy2))
    active().yuy2(p, w, h, ops);
  else if (format == formatCode(PixelLayout::Rgb24))
    active().rgb24(p, w, h, ops);
}

}  // namespace qvf::transforms
