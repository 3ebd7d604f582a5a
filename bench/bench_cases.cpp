// The implementations the benchmarks compare; see bench_cases.h.
#include "bench/bench_cases.h"

#include <cstdlib>
#include <cstring>

#include "harness/memory_pass.h"
#include "transforms/frame_transforms.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
// Defined only on x86 targets, so the SSE2 code and the "xor" and "unit8" implementations exist
// only there.
#define QVF_BENCH_X86 1
#endif

namespace qvf::bench {
namespace {

using transforms::Variant;

#ifdef QVF_BENCH_X86

// The yardstick, shared with the host's bench: an in-place XOR over every
// byte of the frame with the widest vectors the CPU has.
void xorPass(uint8_t* p, const FrameCase& f, const OpCase&) {
  // A function-local static, so the pass is chosen on the first call only and the CPU check stays
  // out of the timed runs.
  static const harness::MemoryPass pass = harness::widestMemoryPass();
  pass.run(p, f.bytes());
}

// The same in-place XOR pass with 32-byte and 16-byte vectors: the yardstick
// of the variants that are limited to those widths (AVX2; SSSE3 and SSE2).
void xorPass32(uint8_t* p, const FrameCase& f, const OpCase&) {
  // Chosen once, like the widest pass; implementations() lists this and the 16-byte pass only when
  // the matching dispatcher variant is supported.
  static const harness::MemoryPass pass = harness::memoryPassOfWidth(32);
  pass.run(p, f.bytes());
}

void xorPass16(uint8_t* p, const FrameCase& f, const OpCase&) {
  static const harness::MemoryPass pass = harness::memoryPassOfWidth(16);
  pass.run(p, f.bytes());
}

// The straightforward 8-byte-unit implementation: one operation per pass,
// 8 bytes at a time in the low half of an XMM register.
using Unit = __m128i;
__attribute__((target("sse2"), always_inline)) inline Unit load8(const uint8_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
__attribute__((target("sse2"), always_inline)) inline void store8(uint8_t* p, Unit v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// Word-reversed copy under the luma mask OR half-exchanged copy under the
// chroma mask.
__attribute__((target("sse2"), always_inline)) inline Unit mirrorGroup(Unit g) {
  // In YUY2 the four words of a unit are (Y0,U0),(Y1,V0),(Y2,U1),(Y3,V1). The reversed copy
  // supplies the luma bytes Y3,Y2,Y1,Y0 through the low-byte mask. The half-exchanged copy
  // supplies the chroma bytes U1,V1,U0,V0. The result is Y3 U1 Y2 V1 Y1 U0 Y0 V0: the pixels are
  // mirrored and each U,V pair keeps its order.
  const Unit reversed = _mm_shufflelo_epi16(g, _MM_SHUFFLE(0, 1, 2, 3));
  const Unit halves = _mm_shufflelo_epi16(g, _MM_SHUFFLE(1, 0, 3, 2));
  const Unit luma = _mm_set1_epi16(0x00FF);
  return _mm_or_si128(_mm_and_si128(reversed, luma), _mm_andnot_si128(luma, halves));
}

__attribute__((target("sse2"))) void unit8MirrorYuy2(uint8_t* p, int32_t w, int32_t h) {
  const size_t stride = 2 * static_cast<size_t>(w);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* left = p + stride * y;
    uint8_t* right = left + stride - 8;
    // Each unit holds 4 pixels, and the left and right units walk toward each other. For w = 720
    // that is 90 units from each side, 360 pixels. Both units are loaded before either store, so
    // the swap needs no temporary row.
    for (int32_t u = 0; u < w / 8; ++u, left += 8, right -= 8) {
      const Unit a = load8(left), b = load8(right);
      store8(left, mirrorGroup(b));
      store8(right, mirrorGroup(a));
    }
  }
}

void unit8MirrorRgb24(uint8_t* p, int32_t w, int32_t h) {
  const size_t stride = 3 * static_cast<size_t>(w);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* line = p + stride * y;
    // Swaps whole 3-byte pixels, pairing pixel i with pixel w-1-i; for an odd width the middle
    // pixel stays in place. Both pixels are read before either is written.
    for (int32_t i = 0; i < w / 2; ++i) {
      uint8_t* a = line + 3 * i;
      uint8_t* b = line + 3 * (w - 1 - i);
      uint16_t a01, b01;
      std::memcpy(&a01, a, 2);
      std::memcpy(&b01, b, 2);
      const uint8_t a2 = a[2], b2 = b[2];
      std::memcpy(a, &b01, 2);
      a[2] = b2;
      std::memcpy(b, &a01, 2);
      b[2] = a2;
    }
  }
}

// The first pass swaps row i with row h-1-i for the top h/2 rows, 8 bytes at a time. An RGB24 row
// of 720 pixels (2160 bytes) is 270 units.
__attribute__((target("sse2"))) void unit8Flip(uint8_t* p, size_t stride, int32_t h) {
  const size_t units = stride / 8;
  for (int32_t i = 0; i < h / 2; ++i) {
    uint8_t* top = p + stride * i;
    uint8_t* bottom = p + stride * (h - 1 - i);
    for (size_t u = 0; u < units; ++u) {
      const Unit a = load8(top + 8 * u), b = load8(bottom + 8 * u);
      store8(top + 8 * u, b);
      store8(bottom + 8 * u, a);
    }
  }
  // The second pass moves every row up by one. k ascends, so row k+1 is read before it is
  // overwritten, and the last row keeps its flipped content.
  if (h > transforms::kShiftHeight)
    for (int32_t k = 0; k + 1 < h; ++k)
      for (size_t u = 0; u < units; ++u) store8(p + stride * k + 8 * u, load8(p + stride * (k + 1) + 8 * u));
}

__attribute__((target("sse2"))) void unit8Invert(uint8_t* p, size_t stride, int32_t h) {
  const size_t units = stride / 8;
  // XOR with all ones inverts every byte.
  const Unit ones = _mm_set1_epi32(-1);
  for (int32_t y = 0; y < h; ++y)
    for (size_t u = 0; u < units; ++u) {
      uint8_t* q = p + stride * y + 8 * u;
      store8(q, _mm_xor_si128(load8(q), ones));
    }
}

// Runs the operations as separate passes in the order mirror, flip, invert, each on the previous
// pass's result.
void unit8Pass(uint8_t* p, const FrameCase& f, const OpCase& op) {
  const size_t stride = f.stride();
  const bool yuy2 = f.format == transforms::PixelLayout::Yuy2;
  if (op.hMirror) (yuy2 ? unit8MirrorYuy2 : unit8MirrorRgb24)(p, f.width, f.height);
  if (op.vMirror) unit8Flip(p, stride, f.height);
  if (op.invColor) unit8Invert(p, stride, f.height);
}

#endif  // QVF_BENCH_X86

// Runs whichever variant prepare() forced, or the dispatcher's own choice after resetVariant().
void dispatchedPass(uint8_t* p, const FrameCase& f, const OpCase& op) {
  transforms::processFrame(p, f.width, f.height, transforms::formatCode(f.format), op.hMirror, op.vMirror, op.invColor);
}

}  // namespace

std::vector<Impl> implementations() {
  std::vector<Impl> impls;
#ifdef QVF_BENCH_X86
  // The XOR passes go first so that callers can count the leading "xor" entries as yardsticks.
  // Their variant -1 makes prepare() reset the dispatcher.
  impls.push_back({"xor", &xorPass, -1});
  if (transforms::variantSupported(Variant::Avx2)) impls.push_back({"xor32", &xorPass32, -1});
  if (transforms::variantSupported(Variant::Sse2)) impls.push_back({"xor16", &xorPass16, -1});
  impls.push_back({"unit8", &unit8Pass, -1});
#endif
  for (Variant v : {Variant::Reference, Variant::Sse2, Variant::Ssse3, Variant::Avx2, Variant::Avx512})
    if (transforms::variantSupported(v)) impls.push_back({transforms::variantName(v), &dispatchedPass, static_cast<int>(v)});
  return impls;
}

void prepare(const Impl& impl) {
  // Any negative variant undoes an earlier force.
  if (impl.variant >= 0)
    transforms::forceVariant(static_cast<Variant>(impl.variant));
  else
    transforms::resetVariant();
}

FrameBuffer::FrameBuffer(size_t bytes, size_t offset) : size(bytes) {
  // The 64 extra bytes cover the rounding up to the next 64-byte boundary (at most 63 bytes), and
  // offset % 64 covers the shift past it. For example, a block at 0x1008 with offset 5 gives data
  // at 0x1045, which is 61 bytes into the block.
  block_ = std::malloc(bytes + 64 + offset % 64);
  if (block_ == nullptr) std::abort();
  data = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block_) + 63) & ~static_cast<uintptr_t>(63)) + offset % 64;
  // Fixed seed, so every buffer of a given size starts with the same bytes. The top byte of each
  // linear congruential step is used because its low bits repeat with short periods.
  uint32_t s = 0x12345678u;
  for (size_t i = 0; i < bytes; ++i) {
    s = s * 1664525u + 1013904223u;
    data[i] = static_cast<uint8_t>(s >> 24);
  }
}

FrameBuffer::~FrameBuffer() { std::free(block_); }

}  // namespace qvf::bench

namespace qvf::bench {

std::string verifyImplementations() {
  for (const Impl& impl : implementations()) {
    // The XOR passes do not compute the transform, so they have nothing to match.
    if (impl.name.compare(0, 3, "xor") == 0) continue;
    for (transforms::PixelLayout format : {transforms::PixelLayout::Yuy2, transforms::PixelLayout::Rgb24})
      for (const OpCase& op : opCases()) {
        // The odd size, 77 by 291, leaves partial units at the ends of rows and columns.
        const FrameCase small{"check", 77, 291, format};
        // Both buffers are filled the same way, so they start identical; the reference runs on one
        // and the implementation under test on the other.
        FrameBuffer expected(small.bytes()), actual(small.bytes());
        transforms::ref::processFrame(expected.data, small.width, small.height, transforms::formatCode(format), op.hMirror, op.vMirror,
                                      op.invColor);
        prepare(impl);
        impl.run(actual.data, small, op);
        // Restored after each run so that a later implementation or caller starts with the
        // dispatcher's own choice.
        transforms::resetVariant();
        // Returns "name op" for the first mismatch; an empty string means every implementation
        // matched.
        if (std::memcmp(expected.data, actual.data, small.bytes()) != 0) return impl.name + " " + op.name;
      }
  }
  return {};
}

}  // namespace qvf::bench
