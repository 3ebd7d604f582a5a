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

// Byte permutation (vpermb) that reverses the 21 pixels in the low 63 bytes
// of a 64-byte vector; byte 63 takes byte 63. For a block of n < 63 bytes
// (whole pixels) subtract 63 - n from every entry.
struct Rgb24Permute63 {
  alignas(64) uint8_t index[64];
};

constexpr Rgb24Permute63 makeRgb24Permute63() {
  Rgb24Permute63 s{};
  for (size_t out = 0; out < 63; ++out) s.index[out] = static_cast<uint8_t>(3 * (20 - out / 3) + out % 3);
  s.index[63] = 63;
  return s;
}

inline constexpr Rgb24Permute63 kRgb24Permute63 = makeRgb24Permute63();

// Byte permutation (vpermb) that mirrors the eight YUY2 groups of a 64-byte
// vector: groups in reversed order, each rearranged as Y3 U1 Y2 V1 Y1 U0 Y0 V0.
// For a block of n < 64 bytes (whole groups) subtract 64 - n from every entry.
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
