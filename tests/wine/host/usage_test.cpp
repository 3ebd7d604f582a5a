// qvf-host's usage: unknown commands, missing arguments, help texts.
#include "host_fixture.h"

namespace qvf::test {
namespace {

// Takes the first "Ver." text of a dialog resource into *(std::string*)into.
BOOL CALLBACK findVersionLine(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR into) {
  // FindResourceW takes the name before the type, so the callback's (type, name) order is swapped
  // in this call.
  HRSRC resource = FindResourceW(module, name, type);
  const auto* bytes = static_cast<const wchar_t*>(LockResource(LoadResource(module, resource)));
  const size_t count = SizeofResource(module, resource) / sizeof(wchar_t);
  // The resource is read as UTF-16 units. i + 4 < count keeps the four-unit wcsncmp inside the
  // resource. A resource that cannot be locked gives a null pointer, matches nothing, and
  // enumeration goes on.
  for (size_t i = 0; bytes != nullptr && i + 4 < count; ++i) {
    if (wcsncmp(bytes + i, L"Ver.", 4) != 0) continue;
    std::string& text = *reinterpret_cast<std::string*>(into);
    // Copies from "Ver." up to the next null unit or the resource's end, narrowing each unit to
    // one char, so only ASCII text comes through as written.
    for (size_t j = i; j < count && bytes[j] != 0; ++j) text.push_back(static_cast<char>(bytes[j]));
    // FALSE stops EnumResourceNamesW, so only the first dialog holding "Ver." counts. TRUE moves
    // on to the next dialog.
    return FALSE;
  }
  return TRUE;
}

// The "Ver." line of the plug-in's dialog resources (the about box), read
// from the DLL file itself.
std::string aboutBoxVersion(const std::string& dll) {
  // Loaded as a data file, the DLL's code is not run; only its resources are mapped for reading.
  HMODULE module = LoadLibraryExW(widenUtf8(dll).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return "(not loaded)";
  std::string found;
  // If no dialog holds "Ver.", found stays empty and the test's StartsWith check fails.
  EnumResourceNamesW(module, MAKEINTRESOURCEW(5) /* RT_DIALOG */, findVersionLine, reinterpret_cast<LONG_PTR>(&found));
  FreeLibrary(module);
  return found;
}

// The file version of the DLL's version record, "a.b.c.d".
std::string fileVersion(const std::string& dll) {
  std::wstring path = widenUtf8(dll);
  DWORD ignored = 0;
  // A size of 0 means no version record. The vector stays empty and the function returns "(none)".
  std::vector<unsigned char> data(GetFileVersionInfoSizeW(path.c_str(), &ignored));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT size = 0;
  if (data.empty() || !GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(data.size()), data.data()) ||
      !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &size)) {
    return "(none)";
  }
  return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
         std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionLS));
}

// --version and -V name the version as the about box shows it and as the
// file version, both as the plug-in built with this host carries them.
TEST_F(HostTest, VersionInBothSpellings) {
  const std::string about = aboutBoxVersion(pluginDll());
  ASSERT_THAT(about, StartsWith("Ver."));
  // Both spellings must print this exact single line to stdout, joining the about-box text and the
  // file version.
  const std::string expected = "qvf-host " + about + " (file version " + fileVersion(pluginDll()) + ")\n";
  for (const char* option : {"--version", "-V"}) {
    ProcessResult r = host({option});
    EXPECT_EQ(r.exitCode, 0u) << option;
    EXPECT_EQ(r.err, "") << option;
    EXPECT_EQ(r.out, expected) << option;
  }
  // Any argument after --version turns it into a usage error with exit code 2 instead of printing
  // the version.
  ProcessResult extra = host({"--version", "info"});
  EXPECT_EQ(extra.exitCode, 2u);
  EXPECT_THAT(splitLines(extra.err), ElementsAre("qvf-host: --version takes no arguments"));
}

TEST_F(HostTest, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"play", pluginDll()}, "unknown command \"play\""},
      {{"info"}, "info wants exactly one argument"},
      {{"run", "--format", "yuy2", "--size", "16x4"}, "no plug-in DLL named"},
      {{"run", pluginDll(), pluginDll(), "--format", "yuy2", "--size", "16x4"}, "unexpected argument"},
      {{"bench", path("none.dll"), "--format", "yuy2", "--size", "16x4"}, "none.dll: "},
      {{"bench", pluginDll(), "--format", "yuy2", "--size", "16x4", "--private-instance"}, "bench's own private copy"},
      {{"check", pluginDll(), "--only", ""}, "an empty check name"},
      {{"check", pluginDll(), "--json", "a.json", "--json", "b.json"}, "--json is given twice"},
  };
  for (const auto& c : cases) {
    ProcessResult r = host(c.args);
    EXPECT_EQ(r.exitCode, 2u) << c.message;
    // ElementsAre with a single matcher requires stderr to be exactly one line, prefixed by the
    // program name and holding the case's message.
    EXPECT_THAT(splitLines(r.err), ElementsAre(AllOf(StartsWith("qvf-host: "), HasSubstr(c.message))));
  }
  // With no arguments the usage text goes to stderr with exit code 2, whereas --help prints to
  // stdout and exits with 0.
  ProcessResult none = host({});
  EXPECT_EQ(none.exitCode, 2u);
  EXPECT_THAT(none.err, HasSubstr("usage:"));
  ProcessResult help = host({"--help"});
  EXPECT_EQ(help.exitCode, 0u);
  EXPECT_THAT(help.out, AllOf(HasSubstr("qvf-host run PLUGIN.dll"), HasSubstr("qvf-host bench PLUGIN.dll"),
                              HasSubstr("130 interrupted")));
}

// "COMMAND --help" (anywhere among the arguments) and "help COMMAND" describe
// that command alone, and run nothing.
TEST_F(HostTest, CommandHelpDescribesThatCommand) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> has;
    std::vector<std::string> hasNot;
  } cases[] = {
      {{"run", "--help"}, {"qvf-host run PLUGIN.dll", "--settings", "the S key, a double click", "130 interrupted"},
       {"qvf-host bench", "qvf-host info"}},
      {{"run", pluginDll(), "--format", "yuy2", "-h"}, {"qvf-host run PLUGIN.dll"}, {"qvf-host bench"}},
      {{"bench", "--help"}, {"qvf-host bench PLUGIN.dll", "--switches hvi|none", "untouched pass"}, {"qvf-host run"}},
      {{"help", "info"}, {"qvf-host info PLUGIN.dll"}, {"qvf-host run"}},
  };
  for (const Case& c : cases) {
    // The trace names the command and its last argument, which is either the help option or the
    // command asked about.
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    ProcessResult r = host(c.args);
    EXPECT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_EQ(r.err, "");
    for (const std::string& text : c.has) EXPECT_THAT(r.out, HasSubstr(text));
    for (const std::string& text : c.hasNot) EXPECT_THAT(r.out, Not(HasSubstr(text)));
  }
  // Checked once after every case: the Plugins folder, where a started plug-in keeps its settings
  // file, must not exist, so no help request went on to run the plug-in.
  EXPECT_FALSE(exists(path("Plugins"))) << "a help request ran the plug-in";
}

}  // namespace
}  // namespace qvf::test
