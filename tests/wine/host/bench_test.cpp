// qvf-host bench: where it measures, and what it leaves behind.
#include "host_fixture.h"

#include "harness/vector_sets.h"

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
  ProcessResult r = host({"bench", pluginDll(), "--format", "yuy2", "--size", "64x36", "--switches", "hi", "--seconds",
                          "0.2", "--offset", "40"});
  ASSERT_EQ(r.exitCode, 0u) << r.err;
  EXPECT_EQ(r.err, "");  // the switches took effect: no warning
  EXPECT_THAT(r.out, HasSubstr("frames:      yuy2 64x36, 4608 bytes, 40 bytes past a 64-byte boundary; switches hi;"));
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

// bench --cpu V: the plug-in is loaded with the sets wider than V turned off
// and no other vector-set variable of the caller's left; the report names V
// and the memory pass of its width. A set this CPU does not run is refused
// before anything is loaded. Without --cpu the environment passes as it is.
TEST_F(HostTest, BenchCpuChoosesTheVectorSetAndThePassOfItsWidth) {
  const std::string log = path("calls.log");
  struct Case {
    const char* cpu;  // "" for no --cpu
    const char* loaded;  // the fake plug-in's first line: the variables it was loaded with
    const char* report;
  } cases[] = {
      {"sse2", "Loaded with QVF_DISABLE_SSSE3=1", "(in-place XOR over the same frame buffer, SSE2, 16-byte vectors)"},
      {"ssse3", "Loaded with QVF_DISABLE_AVX2=1", "(in-place XOR over the same frame buffer, SSE2, 16-byte vectors)"},
      {"avx2", "Loaded with QVF_DISABLE_AVX512=1", "(in-place XOR over the same frame buffer, AVX2, 32-byte vectors)"},
      {"avx512", "Init ", "(in-place XOR over the same frame buffer, AVX-512, 64-byte vectors)"},
      {"", "Loaded with QVF_DISABLE_SSE2=1", "vector set:  as the plug-in picks it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cpu);
    DeleteFileW(widenUtf8(log).c_str());
    std::vector<std::string> args = {"bench", QVF_FAKE_PLUGIN_PATH, "--format", "yuy2",
                                     "--size", "64x36", "--seconds", "0.1"};
    if (*c.cpu != '\0') args.insert(args.end(), {"--cpu", c.cpu});
    // A variable of the caller's own that --cpu must not leave in force.
    ProcessResult r = host(args, {}, {"QVF_FAKE_LOG=" + log, "QVF_DISABLE_SSE2=1"});
    if (*c.cpu != '\0' && !harness::cpuRunsVectorSet(*harness::findVectorSet(c.cpu))) {
      EXPECT_EQ(r.exitCode, 2u);
      EXPECT_THAT(splitLines(r.err), ElementsAre(StartsWith(std::string("qvf-host: --cpu ") + c.cpu +
                                                            ": this CPU (with its operating system) does not run "
                                                            "that vector set; it runs: ")));
      EXPECT_FALSE(exists(log)) << "the plug-in was loaded";
      continue;
    }
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out, HasSubstr(c.report));
    if (*c.cpu != '\0') {
      EXPECT_THAT(r.out, HasSubstr(std::string("vector set:  ") + c.cpu + " ("));
    }
    std::vector<std::string> calls = splitLines(readFile(log));
    ASSERT_FALSE(calls.empty());
    EXPECT_THAT(calls[0], StartsWith(c.loaded));
    if (*c.cpu != '\0') {
      EXPECT_THAT(calls[0], Not(HasSubstr("QVF_DISABLE_SSE2")));
    }
  }
}

// The report repeats the vector set the plug-in said it runs, and warns when
// that is not the one --cpu asked for.
TEST_F(HostTest, BenchReportsTheVectorSetThePluginSaysItRuns) {
  const std::vector<std::string> tiny = {"--format", "yuy2", "--size", "64x36", "--seconds", "0.1", "--cpu", "sse2"};
  std::vector<std::string> args = {"bench", pluginDll()};
  args.insert(args.end(), tiny.begin(), tiny.end());
  ProcessResult real = host(args);
  ASSERT_EQ(real.exitCode, 0u) << real.err;
  EXPECT_EQ(real.err, "");
  EXPECT_THAT(real.out, HasSubstr("\n             the plug-in said it runs sse2\n"));

  args = {"bench", QVF_FAKE_PLUGIN_PATH};
  args.insert(args.end(), tiny.begin(), tiny.end());
  ProcessResult other = host(args, {}, {"QVF_FAKE_KERNELS=avx2"});
  ASSERT_EQ(other.exitCode, 0u) << other.err;
  EXPECT_EQ(other.err, "qvf-host: warning: --cpu sse2, but the plug-in said it runs avx2\n");
  EXPECT_THAT(other.out, HasSubstr("the plug-in said it runs avx2\n"));
}

// A plug-in other than QVF_Inverse: the bench writes no settings file unless
// switches are asked for, and speaks of switches only then; otherwise it
// reports what Process did to the frame.
TEST_F(HostTest, BenchSpeaksOfSwitchesOnlyForAPluginKnownToReadThem) {
  struct Case {
    const char* what;
    std::vector<std::string> switches;
    const char* invert;
    std::vector<std::string> outHas, outLacks;
    std::string err;
  };
  const Case cases[] = {
      {"a plug-in that changes every frame", {}, "1",
       {"frames:      rgb24 30x8, 720 bytes, 0 bytes past a 64-byte boundary; ", "frame:       Process changed the frame\n"},
       {"switch", "untouched"}, ""},
      {"a plug-in that leaves the frame", {}, "0",
       {"frames:      rgb24 30x8, 720 bytes, 0 bytes past a 64-byte boundary; ", "frame:       Process left the frame unchanged\n"},
       {"switch", "untouched"}, ""},
      // Switches asked for: written to the file the plug-in would read, and
      // the frame judged against them.
      {"switches asked for", {"--switches", "hv"}, "0", {"switches hv;"}, {"frame:  "},
       "qvf-host: warning: with switches \"hv\" the plug-in left the frame unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"bench", QVF_FAKE_PLUGIN_PATH, "--format", "rgb24", "--size", "30x8", "--seconds",
                                     "0.1"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    ProcessResult r = host(args, {}, {std::string("QVF_FAKE_INVERT=") + c.invert});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    for (const std::string& text : c.outHas) EXPECT_THAT(r.out, HasSubstr(text));
    for (const std::string& text : c.outLacks) EXPECT_THAT(r.out, Not(HasSubstr(text)));
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_THAT(r.err, HasSubstr(c.err));
    }
  }
}

}  // namespace
}  // namespace qvf::test
