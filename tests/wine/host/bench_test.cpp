// qvf-host bench: where it measures, and what it leaves behind.
#include "host_fixture.h"

namespace qvf::test {
namespace {

TEST_F(HostTest, BenchMeasuresInAPrivateInstanceAndLeavesSettingsAlone) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  auto benchFolders = [&] {
    int n = 0;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((std::wstring(temp) + L"qvf-bench-*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do ++n;
      while (FindNextFileW(search, &found));
      FindClose(search);
    }
    return n;
  };
  int before = benchFolders();
  ProcessResult r = host({"bench", pluginDll(), "--format", "yuy2", "--size", "64x36", "--switches", "hi", "--seconds", "0.2"});
  ASSERT_EQ(r.exitCode, 0u) << r.err;
  EXPECT_EQ(r.err, "");  // the switches took effect: no warning
  EXPECT_THAT(r.out, HasSubstr("frames:      yuy2 64x36, 4608 bytes; switches hi;"));
  EXPECT_THAT(r.out, AllOf(HasSubstr("Process:     "), HasSubstr("memory pass: "), HasSubstr("ratio:       ")));
  EXPECT_THAT(r.out, HasSubstr("MB/s"));
  EXPECT_THAT(r.out, Not(HasSubstr("untouched")));
  EXPECT_FALSE(exists(path("Plugins"))) << "the bench touched the host folder's settings";
  EXPECT_EQ(benchFolders(), before) << "the private instance was left behind";

  writeSettings(commonSettings("v"));
  std::string settings = readFile(settingsPath());
  r = host({"bench", pluginDll(), "--format", "rgb24", "--size", "30x8", "--seconds", "0.1"});
  ASSERT_EQ(r.exitCode, 0u) << r.err;
  EXPECT_EQ(r.err, "");  // all switches off in the private instance: the frame stays
  EXPECT_THAT(r.out, AllOf(HasSubstr("switches none;"), HasSubstr("this times the untouched pass")));
  EXPECT_EQ(readFile(settingsPath()), settings);
}

}  // namespace
}  // namespace qvf::test
