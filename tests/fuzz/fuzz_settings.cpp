// libFuzzer target: a settings file of arbitrary bytes through load, edits,
// save and a second load (see settings_roundtrip.h).
#include <cstdio>
#include <cstdlib>

#include "fuzz/settings_roundtrip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure = qvf::test::checkSettingsRoundTrip(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "settings round trip: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
