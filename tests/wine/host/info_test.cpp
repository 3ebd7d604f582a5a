// qvf-host info: what it reads from a plug-in and what it refuses.
#include "host_fixture.h"

#include "qvf_version.h"

namespace qvf::test {
namespace {

TEST_F(HostTest, InfoPrintsVersionNameExportsAndEntryPoints) {
  ProcessResult r = host({"info", pluginDll()});
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  EXPECT_EQ(r.err, "");
  // The host's version and the plug-in's version record both come from the
  // project's version.
  EXPECT_THAT(r.out, HasSubstr("qvf-host:          " QVF_VERSION "\n"));
  EXPECT_THAT(r.out, HasSubstr("file version:      " QVF_VERSION "\n"));
  // To a pipe the display name goes out as UTF-8, converted from code page 1251.
  EXPECT_THAT(r.out, HasSubstr("interface version: 3\n"));
  EXPECT_THAT(r.out, HasSubstr("display name:      \xD0\x98\xD0\xBD\xD0\xB2\xD0\xB5\xD1\x80\xD1\x81\xD0\xB8\xD1\x8F "
                               "\xD0\xB8\xD0\xB7\xD0\xBE\xD0\xB1\xD1\x80\xD0\xB0\xD0\xB6\xD0\xB5\xD0\xBD\xD0\xB8\xD1\x8F "
                               "\xD0\xB8 \xD1\x86\xD0\xB2\xD0\xB5\xD1\x82\xD0\xB0\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("second name field")));
  EXPECT_THAT(r.out, HasSubstr("Quorvane_Plugin_PR       ordinal 1  QVF_Inverse.dll+0x"));
  EXPECT_THAT(r.out, HasSubstr("Quorvane_Plugin_Version  ordinal 2  QVF_Inverse.dll+0x"));
  for (const char* entry : {"Init", "SetFormat", "Process", "Reserved", "ShowSettings", "Done"}) {
    EXPECT_THAT(r.out, HasSubstr(std::string("\n  ") + entry)) << entry;
  }
}

TEST_F(HostTest, InfoSaysWhenAPluginHasNoVersionRecord) {
  ProcessResult r = host({"info", QVF_FAKE_PLUGIN_PATH});
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  EXPECT_THAT(r.out, HasSubstr("file version:      (none)\n"));
  // What it writes to the debug output while loading is shown; it names no
  // vector set.
  EXPECT_THAT(r.out, HasSubstr("vector set:        (not said by the plug-in)\n"
                               "debug output while loading:\n"
                               "  host_fake_plugin: loaded\n"));
}

// The vector set the DLL picked, as it says when loaded: the widest one this
// CPU runs that the QVF_DISABLE_ variables leave.
TEST_F(HostTest, InfoNamesTheVectorSetThePluginPicked) {
  using transforms::Variant;
  struct Case {
    std::vector<std::string> env;
    Variant widestAllowed;
  } cases[] = {
      {{}, Variant::Avx512},
      {{"QVF_DISABLE_AVX512=1"}, Variant::Avx2},
      {{"QVF_DISABLE_AVX2=1"}, Variant::Ssse3},
      // Only "1" turns a set off.
      {{"QVF_DISABLE_SSSE3=1", "QVF_DISABLE_AVX512=0"}, Variant::Sse2},
      {{"QVF_DISABLE_SSE2=1"}, Variant::Reference},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.empty() ? "no variable" : c.env[0]);
    Variant expected = Variant::Reference;
    for (Variant v : {Variant::Sse2, Variant::Ssse3, Variant::Avx2, Variant::Avx512})
      if (v <= c.widestAllowed && transforms::variantSupported(v)) expected = v;
    const std::string name = transforms::variantName(expected);
    ProcessResult r = host({"info", pluginDll()}, {}, c.env);
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_THAT(r.out, HasSubstr("vector set:        " + name + "\n"
                                 "debug output while loading:\n"
                                 "  QVF_Inverse: kernels " + name + "\n"));
  }
}

TEST_F(HostTest, InfoRejectsWhatIsNoPluginOfThisInterface) {
  ASSERT_TRUE(writeFile(path("text.dll"), "not a DLL at all\n"));
  CreateDirectoryW(widenUtf8(path("folder.dll")).c_str(), nullptr);
  struct Case {
    std::string dll;
    std::string message;
  } cases[] = {
      {QVF_NOT_PLUGIN_PATH, "is not a plug-in of this interface: it does not export Quorvane_Plugin_Version and Quorvane_Plugin_PR"},
      {QVF_FAKE_V2_PATH, "has plug-in interface version 2; this host speaks version 3"},
      {path("missing.dll"), "missing.dll: "},
      {path("text.dll"), "text.dll is not a 32-bit Windows DLL"},
      {path("folder.dll"), "folder.dll is a folder, not a plug-in DLL"},
  };
  for (const Case& c : cases) {
    ProcessResult r = host({"info", c.dll});
    EXPECT_EQ(r.exitCode, 2u) << c.dll;
    EXPECT_EQ(r.out, "") << c.dll;
    EXPECT_THAT(splitLines(r.err), ElementsAre(AllOf(StartsWith("qvf-host: "), HasSubstr(c.message)))) << c.dll;
  }
}

}  // namespace
}  // namespace qvf::test
