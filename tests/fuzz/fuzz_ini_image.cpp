// libFuzzer target: the settings text reader on arbitrary bytes and names
// (see ini_image_check.h).
#include <cstdio>
#include <cstdlib>

#include "fuzz/ini_image_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure = qvf::test::checkIniImage(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "ini image: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
