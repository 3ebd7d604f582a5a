// libFuzzer target: one frame pass of arbitrary format, size and switches on
// every variant against the reference, with guard bytes (see frame_check.h).
#include <cstdio>
#include <cstdlib>

#include "fuzz/frame_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure = qvf::test::checkFrameInput(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "frame pass: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
