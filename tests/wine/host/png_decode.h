// PNG files read back for the tests of run's snapshots.
#pragma once

#include <cstdint>
#include <string>

namespace qvf::test {

struct DecodedPng {
  bool ok = false;
  int width = 0;
  int height = 0;
  std::string rgb;  // width * height pixels, R, G, B bytes each
};

// Decodes the bytes of a PNG file into 8-bit RGB.
DecodedPng decodePng(const std::string& file);

}  // namespace qvf::test
