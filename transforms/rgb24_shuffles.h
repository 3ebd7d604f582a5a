// Shuffle controls that reverse the order of RGB24 pixels inside a block of
// vectors, each pixel keeping its three bytes in order. Plain tables, shared
// by the vector variants.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvf::transforms::detail {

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
      const size_t out = 16 * k + i;
      const size_t from = 3 * (15 - out / 3) + out % 3;
      for (size_t j = 0; j < 3; ++j) s.control[k][j][i] = from / 16 == j ? static_cast<uint8_t>(from % 16) : 0x80;
    }
  return s;
}

inline constexpr Rgb24Shuffle48 kRgb24Shuffle48 = makeRgb24Shuffle48();

// Two-source byte permutations (vpermt2b) that reverse the 64 pixels of 192
// bytes held in three 64-byte vectors. Output 0 draws on inputs 1 and 2 (its
// entries count from the start of input 1), output 2 on inputs 0 and 1
// (counting from input 0), and output 1 on inputs 1 and 2 except for its
// byte 62, which is byte 63 of input 0: its entry there is 0xFF, which picks
// byte 63 in a one-source permutation of input 0.
struct Rgb24Permute192 {
  alignas(64) uint8_t index[3][64];
};

constexpr Rgb24Permute192 makeRgb24Permute192() {
  Rgb24Permute192 s{};
  constexpr size_t kBase[3] = {64, 64, 0};
  for (size_t k = 0; k < 3; ++k)
    for (size_t i = 0; i < 64; ++i) {
      const size_t out = 64 * k + i;
      const size_t from = 3 * (63 - out / 3) + out % 3;
      s.index[k][i] = static_cast<uint8_t>(from - kBase[k]);
    }
  return s;
}

inline constexpr Rgb24Permute192 kRgb24Permute192 = makeRgb24Permute192();

// The one byte of output 1 that comes from input 0.
constexpr size_t kRgb24Permute192FromInput0 = 62;

constexpr bool rgb24Permute192InRange() {
  for (size_t k = 0; k < 3; ++k)
    for (size_t i = 0; i < 64; ++i) {
      const uint8_t v = kRgb24Permute192.index[k][i];
      if (k == 1 && i == kRgb24Permute192FromInput0) {
        if (v != 0xFF) return false;
      } else if (v >= 128) {
        return false;
      }
    }
  return true;
}
static_assert(rgb24Permute192InRange());

// Byte permutation (vpermb) that mirrors the eight YUY2 groups of a 64-byte
// vector: groups in reversed order, each rearranged as Y3 U1 Y2 V1 Y1 U0 Y0 V0.
struct Yuy2Permute64 {
  alignas(64) uint8_t index[64];
};

constexpr Yuy2Permute64 makeYuy2Permute64() {
  constexpr uint8_t kGroupOrder[8] = {6, 5, 4, 7, 2, 1, 0, 3};
  Yuy2Permute64 s{};
  for (size_t out = 0; out < 64; ++out) s.index[out] = static_cast<uint8_t>(8 * (7 - out / 8) + kGroupOrder[out % 8]);
  return s;
}

inline constexpr Yuy2Permute64 kYuy2Permute64 = makeYuy2Permute64();

}  // namespace qvf::transforms::detail

namespace qvf::transforms::detail {

// Output 0 of the 48-byte reversal uses only inputs 1 and 2, output 2 only
// inputs 0 and 1: the kernels skip those shuffles.
constexpr bool rgb24Shuffle48Skips() {
  for (size_t i = 0; i < 16; ++i)
    if (kRgb24Shuffle48.control[0][0][i] != 0x80 || kRgb24Shuffle48.control[2][2][i] != 0x80) return false;
  return true;
}
static_assert(rgb24Shuffle48Skips());

}  // namespace qvf::transforms::detail
