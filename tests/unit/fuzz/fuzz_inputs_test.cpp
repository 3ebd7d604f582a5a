// Replays every committed fuzz input through the same checks the fuzz targets
// make: the seed corpora (tests/fuzz/corpus/<target>/) and the inputs that
// once found a fault (tests/fuzz/regressions/<target>/). So the fuzzers'
// findings stay fixed in every build: native, under the sanitizers, and on
// i686 under wine, where the 32-bit variants of the frame kernels run.
#include <gtest/gtest.h>

#include <functional>

#include "fuzz/frame_check.h"
#include "fuzz/ini_image_check.h"
#include "fuzz/settings_roundtrip.h"
#include "unit/data_files.h"

namespace qvf::test {
namespace {

using Check = std::function<std::string(const uint8_t*, size_t)>;

struct Target {
  const char* name;
  Check check;
};

const Target kTargets[] = {
    {"settings", &checkSettingsRoundTrip},
    {"frames", &checkFrameInput},
    {"ini_image", &checkIniImage},
};

void PrintTo(const Target& t, std::ostream* out) { *out << t.name; }

class FuzzInputs : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzInputs, SeedsAndRegressionsPass) {
  const std::string name = GetParam().name;
  const std::vector<std::string> seeds = filesIn(fuzzDir() + "/corpus/" + name);
  ASSERT_FALSE(seeds.empty()) << "no seed corpus for " << name << " in " << fuzzDir();
  std::vector<std::string> inputs = seeds;
  for (const std::string& path : filesIn(fuzzDir() + "/regressions/" + name)) inputs.push_back(path);
  for (const std::string& path : inputs) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(readBytes(path, bytes)) << path;
    EXPECT_EQ(GetParam().check(bytes.data(), bytes.size()), "") << path;
  }
}

// The empty input and inputs of a single byte reach every early exit.
TEST_P(FuzzInputs, TinyInputs) {
  EXPECT_EQ(GetParam().check(nullptr, 0), "");
  for (int b = 0; b < 256; ++b) {
    const uint8_t byte = static_cast<uint8_t>(b);
    EXPECT_EQ(GetParam().check(&byte, 1), "") << "byte " << b;
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzInputs, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvf::test
