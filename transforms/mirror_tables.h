// Byte shuffle and permutation controls of the vector mirrors, built from
// the frame layout: RGB24 pixels reversed inside a block of vectors (each
// pixel keeping its three bytes in order) and YUY2 groups reversed and
// rearranged inside one vector. Plain tables, shared by the vector variants.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transforms/frame_layout.h"

namespace qvf::transforms::detail {

// Byte `out` of a block of `pixels` RGB24 pixels in reverse order comes from
// this byte of the block (each pixel keeps its three bytes in order).
constexpr size_t rgb24MirrorSource(size_t pixels, size_t out) { return 3 * (pixels - 1 - out / 3) + out % 3; }

// Reversing the 16 pixels of 48 bytes held in three 16-byte vectors: output
// vector k takes from input vector j the bytes control[k][j] (0x80 = none),
// as a byte shuffle (pshufb) does.
struct Rgb24Shuffle48 {
  alignas(16) uint8_t control[3][3][16];
};

constexpr Rgb24Shuffle48 makeRgb24Shuffle48() {
  Rgb24Shuffle48 s{};
  for (size_t k = 0; k < 3; ++k)
    for (size_t i = 0; i < 16; ++i) {
      const size_t from = rgb24MirrorSource(16, 16 * k + i);
      for (size_t j = 0; j < 3; ++j) s.control[k][j][i] = from / 16 == j ? static_cast<uint8_t>(from % 16) : 0x80;
    }
  return s;
}

inline constexpr Rgb24Shuffle48 kRgb24Shuffle48 = makeRgb24Shuffle48();

// Two-source byte permutations (vpermt2b) that reverse the 64 pixels of 192
// bytes. Each output vector draws on two 64-byte windows of the input: output
// 0 on the windows at bytes 64 and 128, output 1 on those at bytes 63 and 127,
// output 2 on those at bytes 0 and 64. Entries 0..63 pick from the first
// window, 64..127 from the second.
struct Rgb24Permute192 {
  alignas(64) uint8_t index[3][64];
};

constexpr size_t kRgb24Window192[3] = {64, 63, 0};

constexpr Rgb24Permute192 makeRgb24Permute192() {
  Rgb24Permute192 s{};
  for (size_t k = 0; k < 3; ++k)
    for (size_t i = 0; i < 64; ++i) s.index[k][i] = static_cast<uint8_t>(rgb24MirrorSource(64, 64 * k + i) - kRgb24Window192[k]);
  return s;
}

inline constexpr Rgb24Permute192 kRgb24Permute192 = makeRgb24Permute192();

// Every output byte lies inside its two windows.
constexpr bool rgb24Permute192InRange() {
  for (size_t k = 0; k < 3; ++k)
    for (size_t i = 0; i < 64; ++i) {
      const size_t from = rgb24MirrorSource(64, 64 * k + i);
      if (from < kRgb24Window192[k] || from >= kRgb24Window192[k] + 128) return false;
    }
  return true;
}
static_assert(rgb24Permute192InRange());

// Two-source byte permutations (vpermt2b) of the 63-byte RGB24 mirror
// steps, from the vector of a right chunk (entries 0..63: the byte before
// the chunk, then its 21 pixels) and that of a left chunk (entries 64..127:
// its 21 pixels, then the byte after it): toLeft is the left chunk's new
// vector (the right chunk's pixels reversed, then the byte after), toRight
// the right chunk's (the byte before, then the left chunk's pixels reversed).
// invertLeft and invertRight invert all but the byte outside the chunk.
struct Rgb24Exchange63 {
  alignas(64) uint8_t toLeft[64];
  alignas(64) uint8_t toRight[64];
  alignas(64) uint8_t invertLeft[64];
  alignas(64) uint8_t invertRight[64];
  // One-source permutations (vpermb) for steps whose byte outside the chunk
  // is written again by the next step, so its value does not matter:
  // leftFromRight draws on the right chunk's vector, rightFromLeft on the
  // left chunk's.
  alignas(64) uint8_t leftFromRight[64];
  alignas(64) uint8_t rightFromLeft[64];
};

constexpr Rgb24Exchange63 makeRgb24Exchange63() {
  Rgb24Exchange63 s{};
  for (size_t i = 0; i < 63; ++i) s.invertLeft[i] = s.invertRight[i + 1] = 0xFF;
  for (size_t i = 0; i < 63; ++i) {
    const size_t from = rgb24MirrorSource(21, i);
    s.toLeft[i] = static_cast<uint8_t>(1 + from);
    s.toRight[1 + i] = static_cast<uint8_t>(64 + from);
  }
  s.toLeft[63] = 64 + 63;
  s.toRight[0] = 0;
  for (size_t i = 0; i < 64; ++i) {
    s.leftFromRight[i] = static_cast<uint8_t>(s.toLeft[i] % 64);
    s.rightFromLeft[i] = static_cast<uint8_t>(s.toRight[i] % 64);
  }
  return s;
}

inline constexpr Rgb24Exchange63 kRgb24Exchange63 = makeRgb24Exchange63();

// Byte shuffles of the RGB24 mirror in steps of 15 bytes (5 pixels) per
// 16-byte vector, where a chunk of the left region and its partner in the
// right region exchange their mirrored bytes (see rgb24_mirror_steps.inc). A
// left chunk is loaded as the 16 bytes from its start (its 15, then the byte
// after it), a right chunk as the 16 bytes ending with it (the byte before
// it, then its 15), so that no load leaves the chunk's line; a left chunk is
// stored in the same 16 bytes (its mirrored 15, then a byte of no value
// that the next step writes again), a right chunk likewise (a byte of no
// value, then its mirrored 15). toLeft makes a left chunk's vector from its
// partner's, toRight the other way round (0x80: the byte of no value).
struct Rgb24Shuffle15 {
  alignas(16) uint8_t toLeft[16];
  alignas(16) uint8_t toRight[16];
};

constexpr Rgb24Shuffle15 makeRgb24Shuffle15() {
  Rgb24Shuffle15 s{};
  s.toLeft[15] = s.toRight[0] = 0x80;
  for (size_t i = 0; i < 15; ++i) {
    s.toLeft[i] = static_cast<uint8_t>(1 + rgb24MirrorSource(5, i));
    s.toRight[1 + i] = static_cast<uint8_t>(rgb24MirrorSource(5, i));
  }
  return s;
}

inline constexpr Rgb24Shuffle15 kRgb24Shuffle15 = makeRgb24Shuffle15();

// Masks of the SSE2 RGB24 mirror in steps of 15 bytes (5 pixels) per 16-byte
// vector, loaded and stored as the shuffled steps above are (a left chunk
// as the 16 bytes from its start, a right chunk as the 16 bytes ending with
// it). With R the byte reversal of the partner's vector, output byte q of a
// chunk's vector is R[q + 2], R[q] or R[q - 2]: reversing the bytes reverses
// the pixels and the bytes in each pixel, and the masks put each pixel's
// first and last byte back in place. toLeft[k] and toRight[k] select the
// bytes of R[q + 2 - 2k] (k = 0: R shifted down by 2 bytes, 1: R, 2: R
// shifted up); the byte of no value is in none of them.
struct Rgb24Select15 {
  alignas(16) uint8_t toLeft[3][16];
  alignas(16) uint8_t toRight[3][16];
};

// Where in R the byte of output p of a left chunk (at q = p; the partner's
// source byte sits after the byte before the chunk) and of a right chunk
// (at q = 1 + p; the partner's source byte at its own place) is.
constexpr size_t select15FromLeft(size_t p) { return 14 - rgb24MirrorSource(5, p); }
constexpr size_t select15FromRight(size_t p) { return 15 - rgb24MirrorSource(5, p); }

constexpr Rgb24Select15 makeRgb24Select15() {
  Rgb24Select15 s{};
  for (size_t p = 0; p < 15; ++p) {
    s.toLeft[(p + 2 - select15FromLeft(p)) / 2][p] = 0xFF;
    s.toRight[(p + 3 - select15FromRight(p)) / 2][p + 1] = 0xFF;
  }
  return s;
}

inline constexpr Rgb24Select15 kRgb24Select15 = makeRgb24Select15();

// Every output byte of a 15-byte step is R[q + 2], R[q] or R[q - 2].
constexpr bool rgb24Select15Shifts() {
  for (size_t p = 0; p < 15; ++p) {
    const size_t l = select15FromLeft(p), r = select15FromRight(p), q = p + 1;
    if (l + 2 < p || l > p + 2 || (l + p) % 2 != 0) return false;
    if (r + 2 < q || r > q + 2 || (r + q) % 2 != 0) return false;
  }
  return true;
}
static_assert(rgb24Select15Shifts());

// Byte shuffle (pshufb, and per 128-bit lane vpshufb) that mirrors the two
// YUY2 groups of a 16-byte vector: groups exchanged, each rearranged.
struct Yuy2Shuffle16 {
  alignas(16) uint8_t control[16];
};

// Byte permutation (vpermb) that mirrors the eight YUY2 groups of a 64-byte
// vector: groups in reversed order, each rearranged.
struct Yuy2Permute64 {
  alignas(64) uint8_t index[64];
};

// Byte `out` of a mirrored block of `groups` YUY2 groups comes from this byte of the block.
constexpr uint8_t yuy2MirrorSource(size_t groups, size_t out) {
  return static_cast<uint8_t>(kYuy2GroupBytes * (groups - 1 - out / kYuy2GroupBytes) +
                              kYuy2GroupOrder[out % kYuy2GroupBytes]);
}

constexpr Yuy2Shuffle16 makeYuy2Shuffle16() {
  Yuy2Shuffle16 s{};
  for (size_t out = 0; out < 16; ++out) s.control[out] = yuy2MirrorSource(2, out);
  return s;
}

constexpr Yuy2Permute64 makeYuy2Permute64() {
  Yuy2Permute64 s{};
  for (size_t out = 0; out < 64; ++out) s.index[out] = yuy2MirrorSource(8, out);
  return s;
}

inline constexpr Yuy2Shuffle16 kYuy2Shuffle16 = makeYuy2Shuffle16();
inline constexpr Yuy2Permute64 kYuy2Permute64 = makeYuy2Permute64();

// Output 0 of the 48-byte reversal uses only inputs 1 and 2, output 2 only
// inputs 0 and 1: the kernels skip those shuffles.
constexpr bool rgb24Shuffle48Skips() {
  for (size_t i = 0; i < 16; ++i)
    if (kRgb24Shuffle48.control[0][0][i] != 0x80 || kRgb24Shuffle48.control[2][2][i] != 0x80) return false;
  return true;
}
static_assert(rgb24Shuffle48Skips());

}  // namespace qvf::transforms::detail
