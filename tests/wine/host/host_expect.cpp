// host_expect IN OUT FORMAT WIDTH HEIGHT SWITCHES: writes to OUT what the
// plug-in must make of the raw frames in IN (the reference transforms), for
// the pipeline test. FORMAT is 0 (YUY2) or 1 (RGB24); SWITCHES letters hvi.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "transforms/frame_transforms.h"

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: host_expect IN OUT FORMAT WIDTH HEIGHT SWITCHES\n");
    return 2;
  }
  const int format = std::atoi(argv[3]);
  const int width = std::atoi(argv[4]);
  const int height = std::atoi(argv[5]);
  const char* switches = std::strcmp(argv[6], "-") == 0 ? "" : argv[6];
  const size_t frameBytes = static_cast<size_t>(width) * height * (format == 0 ? 2 : 3);
  std::FILE* in = std::fopen(argv[1], "rb");
  std::FILE* out = std::fopen(argv[2], "wb");
  if (in == nullptr || out == nullptr || frameBytes == 0) {
    std::fprintf(stderr, "host_expect: cannot open the files\n");
    return 1;
  }
  std::vector<uint8_t> frame(frameBytes);
  while (std::fread(frame.data(), 1, frameBytes, in) == frameBytes) {
    qvf::transforms::ref::processFrame(frame.data(), width, height, format, std::strchr(switches, 'h') != nullptr,
                                       std::strchr(switches, 'v') != nullptr, std::strchr(switches, 'i') != nullptr);
    std::fwrite(frame.data(), 1, frameBytes, out);
  }
  std::fclose(in);
  return std::fclose(out) == 0 ? 0 : 1;
}
