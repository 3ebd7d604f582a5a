// qvf-host.exe under wine against the real plug-in and stand-in plug-ins:
// info, the frames of run set against the reference transforms, channel
// schedules and the settings file they leave, the records and call order a
// plug-in sees, the settings window's threads, bench, and every bad input.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image.h>
#pragma GCC diagnostic pop

#include "harness/switch_settings.h"
#include "host/run/preview_window.h"
#include "host/common/text.h"
#include "host_process.h"
#include "qvf_version.h"
#include "transforms/frame_transforms.h"

namespace qvf::test {
namespace {

using qvf::host::splitLines;

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Reads the whole file through its UTF-8 path; an unopenable file yields an empty string. Shared
// read and write access lets a test read a log a child process may still hold open.
std::string readFile(const std::string& path) {
  HANDLE file = CreateFileW(widenUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  std::string bytes;
  if (file == INVALID_HANDLE_VALUE) return bytes;
  char chunk[65536];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof(chunk), &got, nullptr) && got > 0) bytes.append(chunk, got);
  CloseHandle(file);
  return bytes;
}

bool writeFile(const std::string& path, const std::string& bytes) {
  // CREATE_ALWAYS truncates an existing file, so the file ends up holding exactly these bytes.
  HANDLE file = CreateFileW(widenUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // A write that stores fewer bytes than asked counts as failure.
  bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
  // The handle is closed before ok is consulted, so it never leaks on a failed write.
  return CloseHandle(file) && ok;
}

bool exists(const std::string& path) { return GetFileAttributesW(widenUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// Removes a folder tree depth first, making read-only files normal before deleting them; all
// failures are ignored, so a missing folder does nothing.
void removeTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring path = folder + L"\\" + name;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        removeTree(path);
      } else {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}

// The same seed gives the same bytes on every run, since std::mt19937 is fully specified; each
// byte is the low eight bits of one draw.
std::string randomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Settings text: Common mode on, COMMON with the switches "hvi".
std::string commonSettings(const std::string& switches) { return qvf::harness::switchSettingsText(switches); }

// The frames the plug-in must give for `input` with the switches "hvi".
std::string expectedFrames(const std::string& input, int32_t width, int32_t height, int32_t pixelFormat,
                           const std::string& switches, size_t frameBytes) {
  std::string out = input;
  // Only whole frames pass through the reference; a trailing partial frame stays as input.
  for (size_t offset = 0; offset + frameBytes <= out.size(); offset += frameBytes) {
    transforms::ref::processFrame(reinterpret_cast<uint8_t*>(out.data() + offset), width, height, pixelFormat,
                                  switches.find('h') != std::string::npos, switches.find('v') != std::string::npos,
                                  switches.find('i') != std::string::npos);
  }
  return out;
}

// Index of the first differing byte, or -1.
long long firstDifference(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<long long>(i);
  }
  // If one string is a prefix of the other, the first difference is at the shorter length, e.g. 3
  // for "abc" against "abcd".
  return a.size() == b.size() ? -1 : static_cast<long long>(n);
}

// Every test works in a private installation: copies of qvf-host.exe and the
// plug-in in a fresh folder, so each has its own "Plugins\" settings folder.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t current[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, current);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
      if (c == '/' || c == '\\' || c == ':') c = '_';
    }
    // Suite, test name and process id make the folder unique per test and per test process;
    // characters that would split or break a path were replaced just above.
    folder_ = std::wstring(current) + L"\\host-work-" + widenUtf8(name) + L"-" + std::to_wstring(GetCurrentProcessId());
    // Anything left under this name by a crashed earlier run is wiped first.
    removeTree(folder_);
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    ASSERT_TRUE(CopyFileW(widenUtf8(QVF_HOST_EXE_PATH).c_str(), widenUtf8(hostExe()).c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(widenUtf8(QVF_PLUGIN_DLL_PATH).c_str(), widenUtf8(pluginDll()).c_str(), FALSE));
  }
  void TearDown() override {
    // A failing test keeps its folder so its files can be inspected.
    if (!HasFailure()) removeTree(folder_);
  }

  std::string path(const std::string& name) const { return narrow(folder_) + "\\" + name; }
  std::string hostExe() const { return path("qvf-host.exe"); }
  std::string pluginDll() const { return path("QVF_Inverse.dll"); }
  std::string settingsPath() const { return path("Plugins\\QVF_Inverse.ini"); }

  void writeSettings(const std::string& text) {
    // Plugins may already exist; only the write of the settings file is asserted.
    CreateDirectoryW(widenUtf8(path("Plugins")).c_str(), nullptr);
    ASSERT_TRUE(writeFile(settingsPath(), text));
  }

  ProcessResult host(const std::vector<std::string>& args, const std::string& input = {},
                     const std::vector<std::string>& env = {}, bool keepInputOpen = false) {
    // Two-minute limit, run in the work folder; a hang is reported without stopping the test,
    // which still gets the partial result.
    ProcessResult result = runProcess(hostExe(), args, input, narrow(folder_), env, 120000, keepInputOpen);
    EXPECT_FALSE(result.hung) << "qvf-host did not end";
    return result;
  }

  static std::string narrow(const std::wstring& wide) {
    // First call sizes the UTF-8 buffer, second fills it; an empty input gives an empty string.
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
    return text;
  }

  std::wstring folder_;
};

// ---------------------------------------------------------------- info

TEST_F(HostTest, InfoPrintsVersionNameExportsAndEntryPoints) {
  // info on the copy of the real plug-in must succeed with nothing on stderr.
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
  // The output has no line labelled for a second name field.
  EXPECT_THAT(r.out, Not(HasSubstr("second name field")));
  // Each export appears with its ordinal and an address relative to the DLL's base, so only the
  // text up to "+0x" is fixed.
  EXPECT_THAT(r.out, HasSubstr("Quorvane_Plugin_PR       ordinal 1  QVF_Inverse.dll+0x"));
  EXPECT_THAT(r.out, HasSubstr("Quorvane_Plugin_Version  ordinal 2  QVF_Inverse.dll+0x"));
  // The six descriptor entries each start an indented line; the leading newline and two spaces
  // keep a match from landing inside other text.
  for (const char* entry : {"Init", "SetFormat", "Process", "Reserved", "ShowSettings", "Done"}) {
    EXPECT_THAT(r.out, HasSubstr(std::string("\n  ") + entry)) << entry;
  }
}

TEST_F(HostTest, InfoSaysWhenAPluginHasNoVersionRecord) {
  // The fake plug-in carries no version resource, and info reports "(none)" for it instead of
  // failing.
  ProcessResult r = host({"info", QVF_FAKE_PLUGIN_PATH});
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  EXPECT_THAT(r.out, HasSubstr("file version:      (none)\n"));
}

TEST_F(HostTest, InfoRejectsWhatIsNoPluginOfThisInterface) {
  // A file with a .dll name that holds text, and a folder with a .dll name: paths that exist but
  // are no loadable image.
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
  // Every refusal exits 2, prints nothing to stdout and exactly one stderr line with the
  // "qvf-host: " prefix; for the missing file only the path part is fixed, as the system's message
  // after it varies.
  for (const Case& c : cases) {
    ProcessResult r = host({"info", c.dll});
    EXPECT_EQ(r.exitCode, 2u) << c.dll;
    EXPECT_EQ(r.out, "") << c.dll;
    EXPECT_THAT(splitLines(r.err), ElementsAre(AllOf(StartsWith("qvf-host: "), HasSubstr(c.message)))) << c.dll;
  }
}

// ---------------------------------------------------------------- frames

TEST_F(HostTest, RunGivesWhatTheTransformsMustGive) {
  // bpp is bytes per pixel of the raw layout (YUY2 2, RGB24 3); pixelFormat is what the reference
  // transforms take, 0 for YUY2 and 1 for the 3-byte layouts, which is why bgr24 is checked with
  // 1.
  struct Case {
    const char* format;
    int32_t width, height, pixelFormat, bpp;
    const char* switches;
  } cases[] = {
      {"yuy2", 64, 36, 0, 2, "hvi"},  {"yuy2", 36, 20, 0, 2, "h"},   {"yuy2", 48, 290, 0, 2, "v"},
      {"rgb24", 64, 36, 1, 3, "hvi"}, {"rgb24", 33, 7, 1, 3, "hv"},  {"rgb24", 40, 289, 1, 3, "vi"},
      {"bgr24", 16, 4, 1, 3, "i"},    {"yuy2", 16, 2, 0, 2, ""},
      // Sizes below what this plug-in's kernels work on: the host passes
      // them, and the plug-in does what its reference does with them.
      {"rgb24", 2, 2, 1, 3, "hvi"},   {"rgb24", 1, 1, 1, 3, "hvi"}, {"rgb24", 16, 1, 1, 3, "hvi"},
      {"yuy2", 2, 2, 0, 2, "hvi"},    {"yuy2", 6, 3, 0, 2, "hvi"},  {"yuy2", 16, 1, 0, 2, "hvi"},
  };
  // The seed grows with each case, so cases get different input that is still the same on every
  // run.
  uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.switches);
    // Each case writes its own switches to the settings file, replacing whatever the previous run
    // left there.
    writeSettings(commonSettings(c.switches));
    // e.g. 64x36 YUY2 is 64 * 36 * 2 = 4608 bytes a frame; five frames go in.
    const size_t frameBytes = static_cast<size_t>(c.width) * c.height * c.bpp;
    std::string input = randomBytes(frameBytes * 5, seed++);
    ASSERT_TRUE(writeFile(path("in.raw"), input));
    std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    ProcessResult r = host({"run", pluginDll(), "--format", c.format, "--size", size, "--in", path("in.raw"), "--out",
                            path("out.raw")});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_EQ(r.err, "");  // no progress line: stderr is a pipe
    std::string expected = expectedFrames(input, c.width, c.height, c.pixelFormat, c.switches, frameBytes);
    std::string output = readFile(path("out.raw"));
    // Output must be exactly as long as input, and firstDifference names the first wrong byte so a
    // failure points at a frame and offset.
    EXPECT_EQ(output.size(), input.size());
    EXPECT_EQ(firstDifference(output, expected), -1);
  }
}

TEST_F(HostTest, RunThroughStandardStreams) {
  writeSettings(commonSettings("hi"));
  // 32x8 YUY2 is 512 bytes a frame, three frames in all; "-" makes the host read stdin and write
  // stdout.
  std::string input = randomBytes(32 * 8 * 2 * 3, 7);
  ProcessResult r = host({"run", pluginDll(), "--format", "yuy2", "--size", "32x8", "--in", "-", "--out", "-"}, input);
  ASSERT_EQ(r.exitCode, 0u) << r.err;
  EXPECT_EQ(firstDifference(r.out, expectedFrames(input, 32, 8, 0, "hi", 32 * 8 * 2)), -1);
}

TEST_F(HostTest, BuiltInPictureMovesAndIsTheSameEveryRun) {
  writeSettings(commonSettings(""));
  const size_t frameBytes = 96 * 54 * 3;
  // Without --in the host uses its built-in picture; two separate runs must give identical bytes.
  ProcessResult first = host({"run", pluginDll(), "--format", "rgb24", "--size", "96x54", "--frames", "6", "--out", "-"});
  ProcessResult again = host({"run", pluginDll(), "--format", "rgb24", "--size", "96x54", "--frames", "6", "--out", "-"});
  ASSERT_EQ(first.exitCode, 0u) << first.err;
  ASSERT_EQ(first.out.size(), 6 * frameBytes);
  EXPECT_EQ(first.out, again.out);
  // Each of frames 1 to 5 differs from frame 0, so the picture changes from frame to frame.
  for (size_t i = 1; i < 6; ++i) {
    EXPECT_NE(first.out.substr(0, frameBytes), first.out.substr(i * frameBytes, frameBytes)) << "frame " << i;
  }
  // The picture is asymmetric both ways, so a mirror and a flip show.
  std::string frame = first.out.substr(0, frameBytes);
  std::string mirrored = expectedFrames(frame, 96, 54, 1, "h", frameBytes);
  std::string flipped = expectedFrames(frame, 96, 54, 1, "v", frameBytes);
  EXPECT_NE(frame, mirrored);
  EXPECT_NE(frame, flipped);
  EXPECT_NE(mirrored, flipped);

  // Without --frames the built-in picture runs 100 frames: 100 * 16 * 4 * 2 = 12800 bytes.
  ProcessResult byDefault = host({"run", pluginDll(), "--format", "yuy2", "--size", "16x4", "--out", "-"});
  ASSERT_EQ(byDefault.exitCode, 0u) << byDefault.err;
  EXPECT_EQ(byDefault.out.size(), 100u * 16 * 4 * 2);
}

// ---------------------------------------------------------------- channels

// Channel 101 mirrors, channel 202 inverts; the schedule shows 101 from
// frame 0 and 202 from frame 3 (names in UTF-8, handed over in code page 1251).
TEST_F(HostTest, ScheduleSwitchesChannelsAndTheSettingsFileKeepsThem) {
  // Common=0 makes each channel use its own section: 101 mirrors horizontally, 202 inverts, COMMON
  // has every switch off.
  const std::string twoChannels =
      "[SETTINGS]\r\nCommon=0\r\n[COMMON]\r\nHMirror=0\r\nVMirror=0\r\nInvColor=0\r\n"
      "[101]\r\nHMirror=1\r\nVMirror=0\r\nInvColor=0\r\n[202]\r\nHMirror=0\r\nVMirror=0\r\nInvColor=1\r\n";
  // The schedule includes a comment line, an empty line and a CRLF ending, all of which the host
  // must accept; the second name contains a space.
  const std::string schedule =
      "# frame id name\n0 101 \xD0\x9F\xD0\xB5\xD1\x80\xD0\xB2\xD1\x8B\xD0\xB9\n\n3 202 \xD0\x92\xD1\x82\xD0\xBE\xD1\x80\xD0\xBE\xD0\xB9 "
      "HD\r\n";
  ASSERT_TRUE(writeFile(path("schedule.txt"), schedule));
  const size_t frameBytes = 32 * 6 * 3;
  std::string input = randomBytes(frameBytes * 6, 11);
  ASSERT_TRUE(writeFile(path("in.raw"), input));
  // Frames 0 to 2 fall under channel 101 and are mirrored, frames 3 to 5 under 202 and are
  // inverted.
  std::string expected = expectedFrames(input.substr(0, 3 * frameBytes), 32, 6, 1, "h", frameBytes) +
                         expectedFrames(input.substr(3 * frameBytes), 32, 6, 1, "i", frameBytes);

  // --exists sets which ids the host answers as existing; the saved file must keep a channel's
  // section only when the host says it exists: "all" keeps both, "none" neither, "202,7" only 202.
  struct Case {
    const char* exists;
    bool keeps101, keeps202;
  } cases[] = {{"all", true, true}, {"none", false, false}, {"202,7", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exists);
    // Rewritten for every case, since the previous run saved its own version of the file.
    writeSettings(twoChannels);
    ProcessResult r = host({"run", pluginDll(), "--format", "rgb24", "--size", "32x6", "--in", path("in.raw"), "--out",
                            path("out.raw"), "--schedule", path("schedule.txt"), "--exists", c.exists});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_EQ(firstDifference(readFile(path("out.raw")), expected), -1);
    std::string saved = readFile(settingsPath());
    // Each section is looked for verbatim, switches and CRLF endings included.
    EXPECT_EQ(saved.find("[101]\r\nHMirror=1\r\nVMirror=0\r\nInvColor=0\r\n") != std::string::npos, c.keeps101) << saved;
    EXPECT_EQ(saved.find("[202]\r\nHMirror=0\r\nVMirror=0\r\nInvColor=1\r\n") != std::string::npos, c.keeps202) << saved;
  }
}

// The instance switch reaches the plug-in: its settings move to the
// instance's folder and the host folder's settings stay as they were.
TEST_F(HostTest, InstanceSwitchIsLeftForThePlugin) {
  // The host folder's settings invert; their text is kept to show the instance run leaves it as it
  // was.
  writeSettings(commonSettings("i"));
  const std::string hostSettings = readFile(settingsPath());
  // Instance 7's folder exists but holds no settings yet.
  ASSERT_TRUE(CreateDirectoryW(widenUtf8(path("Instances")).c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(widenUtf8(path("Instances\\7")).c_str(), nullptr));
  // "-INST:7" after the host's options is not refused as unknown but handed on to the plug-in.
  ProcessResult r = host({"run", pluginDll(), "--format", "rgb24", "--size", "16x4", "--frames", "1", "--out", "-",
                          "-INST:7"});
  ASSERT_EQ(r.exitCode, 0u) << r.err;
  // The instance has no settings yet, so its switches are all off; the host
  // folder's settings invert.
  ProcessResult plain = host({"run", pluginDll(), "--format", "rgb24", "--size", "16x4", "--frames", "1", "--out", "-"});
  ASSERT_EQ(plain.exitCode, 0u) << plain.err;
  // The instance run changed nothing and the plain run inverts, so inverting the instance run's
  // output must give the plain output; both runs start from the same built-in picture.
  EXPECT_EQ(plain.out, expectedFrames(r.out, 16, 4, 1, "i", 16 * 4 * 3));
  // The plug-in saved the instance's settings, all switches off, under the instance folder.
  EXPECT_THAT(readFile(path("Instances\\7\\Plugins\\QVF_Inverse.ini")), HasSubstr("[COMMON]\r\nHMirror=0\r\nVMirror=0\r\nInvColor=0"));
  // The host folder's file still has its inversion.
  EXPECT_THAT(readFile(settingsPath()), HasSubstr("InvColor=1"));
}

// What a plug-in sees: the call order, the records and the host's answers.
TEST_F(HostTest, PluginSeesHostRecordsInTheHostsOrder) {
  // The schedule switches to channel -5 with a name at frame 2 and to 9000000000, which needs more
  // than 32 bits, at frame 4; the space after that id leaves the name empty.
  ASSERT_TRUE(writeFile(path("schedule.txt"), "2 -5 \xD0\x9C\xD0\xB8\xD1\x80\n4 9000000000 \n"));
  std::string log = path("calls.log");
  // The run starts on channel 7 with a name; the host answers 7 and 9000000000 as existing.
  ProcessResult r = host({"run", QVF_FAKE_PLUGIN_PATH, "--format", "yuy2", "--size", "16x4", "--frames", "6",
                          "--channel", "7:\xD0\x9A\xD0\xB0\xD0\xBD\xD0\xB0\xD0\xBB", "--schedule", path("schedule.txt"),
                          "--exists", "7,9000000000"},
                         {}, {"QVF_FAKE_LOG=" + log, "QVF_FAKE_ASK=7,-5,9000000000,1"});
  ASSERT_EQ(r.exitCode, 0u) << r.err;
  // Ten lines: Init, SetFormat, three Process lines (the plug-in logs only when the channel
  // changes), four Exists answers and Done.
  std::vector<std::string> calls = splitLines(readFile(log));
  ASSERT_EQ(calls.size(), 10u) << readFile(log);
  // hostWord is 0 and the host hands over a channel-exists callback.
  EXPECT_THAT(calls[0], StartsWith("Init hostWord=0 exists=1 thread="));
  // yuy2 reaches the plug-in as pixel format 0.
  EXPECT_EQ(calls[1], "SetFormat 16x4 format=0");
  // Names in code page 1251: "Канал", "Мир", and an empty one.
  EXPECT_THAT(calls[2], AllOf(StartsWith("Process frame=0 id=7 "), HasSubstr("name=CAE0EDE0EB")));
  // A negative id and a name with a different byte length both arrive intact.
  EXPECT_THAT(calls[3], AllOf(StartsWith("Process frame=2 id=-5 "), HasSubstr("name=CCE8F0")));
  EXPECT_THAT(calls[4], AllOf(StartsWith("Process frame=4 id=9000000000 "), EndsWith("name=")));
  // The host's answers come in the order of QVF_FAKE_ASK; ids not named by --exists, -5 and 1,
  // give 0.
  EXPECT_EQ(calls[5], "Exists 7 -> 1");
  EXPECT_EQ(calls[6], "Exists -5 -> 0");
  EXPECT_EQ(calls[7], "Exists 9000000000 -> 1");
  EXPECT_EQ(calls[8], "Exists 1 -> 0");
  // Done counts all six frames.
  EXPECT_THAT(calls[9], StartsWith("Done frames=6 thread="));
}

// A channel without a name, on the command line or in a schedule line, is
// handed over with an empty name.
TEST_F(HostTest, ChannelWithoutANameHasAnEmptyOne) {
  // "2 8" switches to channel 8 at frame 2 without any name.
  ASSERT_TRUE(writeFile(path("schedule.txt"), "2 8\n"));
  std::string log = path("calls.log");
  // "--channel -7" must take -7 as an id, not as an option.
  ProcessResult r = host({"run", QVF_FAKE_PLUGIN_PATH, "--format", "rgb24", "--size", "4x2", "--frames", "3", "--channel",
                          "-7", "--schedule", path("schedule.txt")},
                         {}, {"QVF_FAKE_LOG=" + log});
  ASSERT_EQ(r.exitCode, 0u) << r.err;
  std::vector<std::string> calls = splitLines(readFile(log));
  // Init, SetFormat, two Process lines and Done.
  ASSERT_EQ(calls.size(), 5u) << readFile(log);
  // A nameless channel ends the log line right after "name=".
  EXPECT_THAT(calls[2], AllOf(StartsWith("Process frame=0 id=-7 "), EndsWith(" name=")));
  EXPECT_THAT(calls[3], AllOf(StartsWith("Process frame=2 id=8 "), EndsWith(" name=")));
}

// --settings: ShowSettings gets the host's own window; frames come on a
// second thread while the first runs the windows; Done comes back on the first.
TEST_F(HostTest, SettingsWindowRunsFramesOnASecondThread) {
  std::string log = path("calls.log");
  // Twelve frames at 200 fps with the settings window open.
  ProcessResult r = host({"run", QVF_FAKE_PLUGIN_PATH, "--format", "rgb24", "--size", "64x36", "--frames", "12",
                          "--fps", "200", "--settings"},
                         {}, {"QVF_FAKE_LOG=" + log});
  ASSERT_EQ(r.exitCode, 0u) << r.err;
  std::vector<std::string> calls = splitLines(readFile(log));
  // Init, SetFormat, ShowSettings, a single Process line (the channel never changes) and Done.
  ASSERT_EQ(calls.size(), 5u) << readFile(log);
  // Takes the text after the last "thread=" up to the next space or, when none follows, to the end
  // of the line.
  auto threadOf = [](const std::string& line) { return line.substr(line.rfind("thread=") + 7, line.find(' ', line.rfind("thread=")) - line.rfind("thread=") - 7); };
  std::string mainThread = threadOf(calls[0]);
  EXPECT_EQ(calls[1], "SetFormat 64x36 format=1");
  // window=1 means ShowSettings got a live window of this very process, created by the thread that
  // calls the plug-in's Init.
  EXPECT_THAT(calls[2], StartsWith("ShowSettings window=1 sameProcess=1 windowThread=" + mainThread + " thread=" + mainThread));
  EXPECT_THAT(calls[3], StartsWith("Process frame=0 id=1 "));
  // Frames run on a thread other than the one that owns the window.
  EXPECT_NE(threadOf(calls[3]), mainThread);
  EXPECT_EQ(calls[4], "Done frames=12 thread=" + mainThread);
}

// Closing the host's window stops the frames; Done still comes, on the
// window's thread, and the run counts as done.
TEST_F(HostTest, ClosingTheHostWindowEndsTheRunWithDone) {
  std::string log = path("calls.log");
  // With no --frames the run goes on until the window closes, which the fake plug-in brings about
  // at its sixth frame.
  ProcessResult r = host({"run", QVF_FAKE_PLUGIN_PATH, "--format", "rgb24", "--size", "64x36", "--fps", "100", "--settings"},
                         {}, {"QVF_FAKE_LOG=" + log, "QVF_FAKE_CLOSE_HOST=frame5"});
  // A run ended by closing the window still exits 0.
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  std::vector<std::string> calls = splitLines(readFile(log));
  ASSERT_FALSE(calls.empty());
  EXPECT_THAT(calls.back(), StartsWith("Done frames="));
  // Init's line ends with its thread id, so everything after "thread=" is the main thread.
  std::string mainThread = calls[0].substr(calls[0].rfind("thread=") + 7);
  EXPECT_THAT(calls.back(), EndsWith("thread=" + mainThread));
}

// Even while the frame thread waits for input that never comes.
TEST_F(HostTest, ClosingTheHostWindowWhileWaitingForInputDoesNotHang) {
  std::string log = path("calls.log");
  // keepInputOpen leaves stdin open and empty until the host ends, so the frame thread blocks on
  // its read; the fake plug-in closes the window as soon as ShowSettings gets it.
  ProcessResult r = host({"run", QVF_FAKE_PLUGIN_PATH, "--format", "yuy2", "--size", "16x4", "--in", "-", "--settings"},
                         {}, {"QVF_FAKE_LOG=" + log, "QVF_FAKE_CLOSE_HOST=show"}, true);
  EXPECT_FALSE(r.hung);
  // Either the read was cancelled (a clean end) or the host gave up waiting.
  if (r.exitCode != 0) {
    // Exit 1 with a single line naming the input that did not end.
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_THAT(splitLines(r.err), ElementsAre(HasSubstr("the input did not end when the window was closed")));
  }
  std::vector<std::string> calls = splitLines(readFile(log));
  ASSERT_FALSE(calls.empty());
  // The rfind at position 0 is a starts-with test; no frame ever arrived, so Done reports 0.
  EXPECT_EQ(calls.back().rfind("Done frames=0", 0), 0u) << calls.back();
}

// The plug-in's dialog: a visible dialog window of the given process that
// has an owner.
struct DialogSearch {
  // Id of the process whose dialogs are sought.
  DWORD process;
  // The first dialog found; null until one is.
  HWND dialog;
};

// EnumWindows callback: returns FALSE to stop at the first match and TRUE to go on. "#32770" is
// the system's dialog class; a class name longer than 15 characters is cut off and cannot match.
BOOL CALLBACK findOwnedDialog(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<DialogSearch*>(parameter);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  wchar_t className[16] = {};
  GetClassNameW(window, className, 16);
  if (process == search->process && lstrcmpW(className, L"#32770") == 0 && IsWindowVisible(window) &&
      GetWindow(window, GW_OWNER) != nullptr) {
    search->dialog = window;
    return FALSE;
  }
  return TRUE;
}

// The real settings window on the host's window: a click on its mirror box
// while frames flow mirrors every frame from then on, and Done keeps it.
TEST_F(HostTest, SettingsWindowChangesFramesLive) {
  writeSettings(commonSettings(""));
  const int32_t width = 32, height = 8;
  const size_t frameBytes = static_cast<size_t>(width) * height * 3;
  // 150 frames at 40 fps last about 3.75 seconds, long enough to find the dialog and click while
  // frames still flow.
  const int frames = 150;
  std::string input = randomBytes(frameBytes * frames, 21);
  ASSERT_TRUE(writeFile(path("in.raw"), input));

  // runProcess stores the child's id here as soon as it starts; this thread reads it while the run
  // blocks on the other.
  std::atomic<DWORD> childId{0};
  ProcessResult r;
  // The run goes on its own thread so this one can find the dialog and click in it while the host
  // works.
  std::thread run([&] {
    r = runProcess(hostExe(), {"run", pluginDll(), "--format", "rgb24", "--size", "32x8", "--in", path("in.raw"), "--out",
                               path("out.raw"), "--settings", "--fps", "40"},
                   {}, narrow(folder_), {}, 120000, false, &childId);
  });
  DialogSearch search{0, nullptr};
  // Up to 300 tries 50 ms apart, about 15 seconds.
  for (int i = 0; i < 300 && search.dialog == nullptr; ++i) {
    Sleep(50);
    search.process = childId.load();
    if (search.process == 0) continue;
    EnumWindows(findOwnedDialog, reinterpret_cast<LPARAM>(&search));
  }
  EXPECT_NE(search.dialog, nullptr) << "the settings window did not appear";
  if (search.dialog != nullptr) {
    wchar_t ownerClass[32] = {};
    GetClassNameW(GetWindow(search.dialog, GW_OWNER), ownerClass, 32);
    // The dialog is owned by the host's preview window.
    EXPECT_STREQ(ownerClass, L"QvfHostPreview");
    // Waiting lets some frames pass before the click, so the first mirrored frame comes after
    // frame 0.
    Sleep(700);
    // BM_CLICK presses the box as a user would, with the notification its dialog gets from a real
    // click.
    SendMessageW(GetDlgItem(search.dialog, 5070 /* IDC_HMIRROR */), BM_CLICK, 0, 0);
  }
  run.join();
  ASSERT_EQ(r.exitCode, 0u) << r.err;
  std::string output = readFile(path("out.raw"));
  ASSERT_EQ(output.size(), input.size());
  // Frames before the click unchanged, every frame after it mirrored.
  int firstMirrored = frames;
  // firstMirrored is the first frame whose output differs from its input; random input makes a
  // mirrored frame differ with near certainty. Every frame before it must equal its input, every
  // frame from it on its mirror.
  for (int i = 0; i < frames; ++i) {
    std::string in = input.substr(i * frameBytes, frameBytes);
    std::string out = output.substr(i * frameBytes, frameBytes);
    if (firstMirrored == frames && out != in) firstMirrored = i;
    EXPECT_EQ(out, i < firstMirrored ? in : expectedFrames(in, width, height, 1, "h", frameBytes)) << "frame " << i;
  }
  // Both bounds hold only if the click landed while frames were flowing.
  EXPECT_GT(firstMirrored, 0);
  EXPECT_LT(firstMirrored, frames);
  // Done saved the clicked switch in COMMON.
  EXPECT_THAT(readFile(settingsPath()), HasSubstr("[COMMON]\r\nHMirror=1\r\n"));
}

// Searches up to 300 times 50 ms apart, about 15 seconds, and returns null if no owned dialog of
// the process appears.
HWND waitForSettingsWindow(DWORD process) {
  DialogSearch search{process, nullptr};
  for (int i = 0; i < 300 && search.dialog == nullptr; ++i) {
    EnumWindows(findOwnedDialog, reinterpret_cast<LPARAM>(&search));
    if (search.dialog == nullptr) Sleep(50);
  }
  return search.dialog;
}

// Once closed, the settings window comes back from the host's window: by the
// S key, by a double click and by the window menu's item.
TEST_F(HostTest, SettingsWindowReopensFromTheHostWindow) {
  writeSettings(commonSettings(""));
  std::atomic<DWORD> childId{0};
  ProcessResult r;
  std::thread run([&] {
    r = runProcess(hostExe(), {"run", pluginDll(), "--format", "rgb24", "--size", "64x36", "--settings"}, {},
                   narrow(folder_), {}, 120000, false, &childId);
  });
  // Waits up to 10 seconds for the child's id.
  for (int i = 0; i < 200 && childId.load() == 0; ++i) Sleep(50);
  // No assertion may leave before the run is joined: a failure ends the
  // host through its window (or, without one, by the time limit).
  HWND dialog = waitForSettingsWindow(childId.load());
  EXPECT_NE(dialog, nullptr) << "the settings window did not appear";
  // The dialog's owner is the host's window, where the reopen messages go.
  HWND preview = dialog != nullptr ? GetWindow(dialog, GW_OWNER) : nullptr;
  struct Way {
    const char* what;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  } ways[] = {
      {"S key", WM_KEYDOWN, host::kPreviewSettingsKey, 1},
      {"double click", WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(10, 10)},
      {"window menu", WM_SYSCOMMAND, host::kPreviewSettingsCommand, 0},
  };
  // Each way first closes the dialog, then posts its message to the host's window and expects a
  // new dialog owned by the same window.
  for (const Way& way : ways) {
    if (dialog == nullptr) break;
    // The close box.
    PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    // Up to 5 seconds for the dialog to be destroyed or hidden; either counts as closed.
    for (int i = 0; i < 100 && IsWindow(dialog) && IsWindowVisible(dialog); ++i) Sleep(50);
    EXPECT_FALSE(IsWindow(dialog) && IsWindowVisible(dialog)) << way.what << ": the settings window did not close";
    // For the key, lParam 1 is a repeat count of one; MAKELPARAM(10, 10) puts the double click
    // inside the client area.
    PostMessageW(preview, way.message, way.wParam, way.lParam);
    dialog = waitForSettingsWindow(childId.load());
    EXPECT_NE(dialog, nullptr) << way.what << ": the settings window did not come back";
    if (dialog != nullptr) {
      EXPECT_EQ(GetWindow(dialog, GW_OWNER), preview) << way.what;
    }
  }
  // Closing the host's window ends the run; without it the run would go on until runProcess's
  // two-minute limit.
  if (preview != nullptr) PostMessageW(preview, WM_CLOSE, 0, 0);
  run.join();
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  EXPECT_FALSE(r.hung);
}

// ---------------------------------------------------------------- snapshots

TEST_F(HostTest, SnapshotsHoldTheFrameBeforeAndAfterProcessing) {
  writeSettings(commonSettings("hv"));
  const size_t frameBytes = 24 * 10 * 3;
  std::string input = randomBytes(frameBytes * 4, 5);
  ASSERT_TRUE(writeFile(path("in.raw"), input));
  // "N:path" saves frame N before and after processing as two PNGs, "-before" and "-after" added
  // to the name with ".png" as extension; "zero" shows a name without extension gets one.
  ProcessResult r = host({"run", pluginDll(), "--format", "rgb24", "--size", "24x10", "--in", path("in.raw"), "--out",
                          path("out.raw"), "--snapshot", "2:" + path("two.png"), "--snapshot", "0:" + path("zero")});
  ASSERT_EQ(r.exitCode, 0u) << r.err;
  std::string output = readFile(path("out.raw"));
  struct Case {
    std::string file;
    std::string frame;
  } cases[] = {{"two-before.png", input.substr(2 * frameBytes, frameBytes)},
               {"two-after.png", output.substr(2 * frameBytes, frameBytes)},
               {"zero-before.png", input.substr(0, frameBytes)},
               {"zero-after.png", output.substr(0, frameBytes)}};
  for (const Case& c : cases) {
    std::string png = readFile(path(c.file));
    int w = 0, h = 0, channels = 0;
    // Asking for three channels gives RGB bytes that compare directly with an RGB24 frame.
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), static_cast<int>(png.size()),
                                            &w, &h, &channels, 3);
    ASSERT_NE(pixels, nullptr) << c.file;
    EXPECT_EQ(w, 24);
    EXPECT_EQ(h, 10);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pixels), frameBytes), c.frame) << c.file;
    stbi_image_free(pixels);
  }
  // With "hv" on, frame 2 after processing differs from frame 2 before.
  EXPECT_NE(cases[0].frame, cases[1].frame);
}

TEST_F(HostTest, Yuy2SnapshotsAreConvertedForViewing) {
  writeSettings(commonSettings("i"));
  // A single YUY2 frame of the built-in picture is saved as frame 0; its PNGs are RGB pictures.
  ProcessResult r = host({"run", pluginDll(), "--format", "yuy2", "--size", "40x20", "--frames", "1", "--snapshot",
                          "0:" + path("pic.PNG")});
  ASSERT_EQ(r.exitCode, 0u) << r.err;
  std::string before = readFile(path("pic-before.png"));
  std::string after = readFile(path("pic-after.png"));
  int w = 0, h = 0, channels = 0;
  stbi_uc* a = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(before.data()), static_cast<int>(before.size()), &w, &h, &channels, 3);
  stbi_uc* b = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(after.data()), static_cast<int>(after.size()), &w, &h, &channels, 3);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 20);
  // The top left corner of the test picture is the red end of the hue ramp;
  // inverted, it turns cyan.
  EXPECT_GT(a[0], 200);
  // Little green in the original corner.
  EXPECT_LT(a[1], 60);
  // Inverted, red is low and green high.
  EXPECT_LT(b[0], 60);
  EXPECT_GT(b[1], 200);
  stbi_image_free(a);
  stbi_image_free(b);
}

// ---------------------------------------------------------------- bench

TEST_F(HostTest, BenchMeasuresInAPrivateInstanceAndLeavesSettingsAlone) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  // Counts entries named qvf-bench-* in the temp folder, before and after, to show the bench
  // removes its private instance.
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
  // A 0.2-second measurement with switches h and i.
  ProcessResult r = host({"bench", pluginDll(), "--format", "yuy2", "--size", "64x36", "--switches", "hi", "--seconds", "0.2"});
  ASSERT_EQ(r.exitCode, 0u) << r.err;
  EXPECT_EQ(r.err, "");  // the switches took effect: no warning
  // 64 * 36 * 2 = 4608 bytes a frame.
  EXPECT_THAT(r.out, HasSubstr("frames:      yuy2 64x36, 4608 bytes; switches hi;"));
  EXPECT_THAT(r.out, AllOf(HasSubstr("Process:     "), HasSubstr("memory pass: "), HasSubstr("ratio:       ")));
  EXPECT_THAT(r.out, HasSubstr("MB/s"));
  EXPECT_THAT(r.out, Not(HasSubstr("untouched")));
  // The bench must not have created a Plugins folder in the host's folder.
  EXPECT_FALSE(exists(path("Plugins"))) << "the bench touched the host folder's settings";
  EXPECT_EQ(benchFolders(), before) << "the private instance was left behind";

  // Host folder settings with "v": the bench without --switches must leave the file byte for byte
  // and ignore it.
  writeSettings(commonSettings("v"));
  std::string settings = readFile(settingsPath());
  r = host({"bench", pluginDll(), "--format", "rgb24", "--size", "30x8", "--seconds", "0.1"});
  ASSERT_EQ(r.exitCode, 0u) << r.err;
  EXPECT_EQ(r.err, "");  // all switches off in the private instance: the frame stays
  // Without switches the private instance leaves the frame untouched, and the report says what it
  // timed.
  EXPECT_THAT(r.out, AllOf(HasSubstr("switches none;"), HasSubstr("this times the untouched pass")));
  // The host folder's file is unchanged by the bench.
  EXPECT_EQ(readFile(settingsPath()), settings);
}

// A plug-in other than QVF_Inverse: the bench writes no settings file unless
// switches are asked for, and speaks of switches only then; otherwise it
// reports what Process did to the frame.
TEST_F(HostTest, BenchSpeaksOfSwitchesOnlyForAPluginKnownToReadThem) {
  // invert is the QVF_FAKE_INVERT value; outHas and outLacks are texts stdout must hold or lack;
  // err is a text stderr must hold, or empty when stderr must stay empty.
  struct Case {
    const char* what;
    std::vector<std::string> switches;
    const char* invert;
    std::vector<std::string> outHas, outLacks;
    std::string err;
  };
  // 30 * 8 * 3 = 720 bytes a frame.
  const Case cases[] = {
      {"a plug-in that changes every frame", {}, "1",
       {"frames:      rgb24 30x8, 720 bytes; ", "frame:       Process changed the frame\n"},
       {"switch", "untouched"}, ""},
      {"a plug-in that leaves the frame", {}, "0",
       {"frames:      rgb24 30x8, 720 bytes; ", "frame:       Process left the frame unchanged\n"},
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
    // Switches, when a case has them, go after the fixed arguments.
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

// ---------------------------------------------------------------- bad input

struct BadCase {
  const char* what;
  // args follow "run DLL"; every "@" becomes the work folder.
  std::vector<std::string> args;  // after "run DLL"; "@" is replaced by the work folder
  // 2 for refusals before the run starts, 1 for failures during it.
  int exitCode;
  // A text the single stderr line must contain.
  std::string message;
};

// What the parsers refuse is tested natively (tests/unit/host); these are the
// refusals that need the program, its files and its streams.
TEST_F(HostTest, BadInputGetsOneLineAndAnExitCode) {
  // A 16x4 YUY2 frame is 128 bytes: three whole frames and 10 bytes more.
  ASSERT_TRUE(writeFile(path("partial.raw"), std::string(16 * 4 * 2 * 3 + 10, 'x')));
  ASSERT_TRUE(writeFile(path("bad-words.txt"), "0 1 One\n\n# fine so far\n5 x Two\n"));
  ASSERT_TRUE(writeFile(path("bad-utf8.txt"), "0 1 ok\n1 2 \xFF\xFE\n"));
  const BadCase cases[] = {
      {"missing input", {"--format", "yuy2", "--size", "16x4", "--in", "@\\none.raw"}, 2, "--in "},
      {"input is a folder", {"--format", "yuy2", "--size", "16x4", "--in", "@"}, 2, "is a folder, not a file"},
      {"output folder missing", {"--format", "yuy2", "--size", "16x4", "--out", "@\\no\\out.raw"}, 2, "--out "},
      {"same file in and out", {"--format", "yuy2", "--size", "16x4", "--in", "@\\partial.raw", "--out", "@\\partial.raw"}, 2, "--in and --out name the same file"},
      {"partial last frame", {"--format", "yuy2", "--size", "16x4", "--in", "@\\partial.raw", "--out", "@\\o.raw"}, 1,
       "ends with a partial frame: 10 of 128 bytes after 3 whole frames"},
      {"schedule missing", {"--format", "yuy2", "--size", "16x4", "--schedule", "@\\none.txt"}, 2, "--schedule "},
      {"schedule id", {"--format", "yuy2", "--size", "16x4", "--schedule", "@\\bad-words.txt"}, 2,
       "line 4: channel id \"x\" is not a signed 64-bit number"},
      {"name not UTF-8", {"--format", "yuy2", "--size", "16x4", "--schedule", "@\\bad-utf8.txt"}, 2,
       "line 2: channel name \"\\xFF\\xFE\" is not UTF-8"},
      {"control bytes escaped", {"--format", "yu\x1B[2J\ty2", "--size", "16x4"}, 2,
       "--format yu\\x1B[2J\\x09y2: unknown format"},
      {"C1 control escaped", {"--format", "\xC2\x9B" "31m", "--size", "16x4"}, 2, "--format \\u009B31m: unknown"},
      {"snapshot folder missing", {"--format", "yuy2", "--size", "16x4", "--snapshot", "1:@\\no\\x.png"}, 2, "its folder does not exist"},
      {"snapshot beyond the clip", {"--format", "yuy2", "--size", "16x4", "--frames", "3", "--snapshot", "3:@\\x.png"}, 1,
       "--snapshot 3: the clip has only 3 frames"},
      {"unknown option", {"--format", "yuy2", "--size", "16x4", "--colour"}, 2, "unknown option --colour"},
  };
  for (const BadCase& c : cases) {
    std::vector<std::string> args = {"run", pluginDll()};
    for (std::string arg : c.args) {
      // Every "@" is replaced by the work folder's path.
      for (size_t at = arg.find('@'); at != std::string::npos; at = arg.find('@')) arg.replace(at, 1, narrow(folder_));
      args.push_back(arg);
    }
    ProcessResult r = host(args);
    EXPECT_EQ(r.exitCode, static_cast<DWORD>(c.exitCode)) << c.what << ": " << r.err;
    // Each case gets exactly one stderr line with the host's prefix.
    EXPECT_THAT(splitLines(r.err), ElementsAre(AllOf(StartsWith("qvf-host: "), HasSubstr(c.message)))) << c.what;
  }
  // The frames before a partial one went through and out.
  EXPECT_EQ(readFile(path("o.raw")).size(), 3u * 128);

  // A run refused before it starts leaves an existing output file alone.
  ASSERT_TRUE(writeFile(path("keep.raw"), "precious"));
  // A version-2 plug-in is refused at load, before the output file is opened.
  ProcessResult refused = host({"run", QVF_FAKE_V2_PATH, "--format", "yuy2", "--size", "16x4", "--out", path("keep.raw")});
  EXPECT_EQ(refused.exitCode, 2u);
  EXPECT_THAT(splitLines(refused.err), ElementsAre(HasSubstr("has plug-in interface version 2")));
  // The existing output keeps its content.
  EXPECT_EQ(readFile(path("keep.raw")), "precious");
}

TEST_F(HostTest, CrashingPluginIsReportedNotFatalToTheCaller) {
  // The messages give where the crash happened and, for Process, the frame; the fake plug-in's
  // write to address 0 shows as the access violation, and the offset after "+0x" varies between
  // builds.
  struct Case {
    const char* where;
    std::string message;
  } cases[] = {
      {"Init", "qvf-host: crash in the plug-in (Init): access violation writing address 0x00000000 at host_fake_plugin.dll+0x"},
      {"Process", "qvf-host: crash in the plug-in (Process, frame 0): access violation writing address 0x00000000 at host_fake_plugin.dll+0x"},
      {"Done", "qvf-host: crash in the plug-in (Done): access violation"},
      {"abort", "qvf-host: the plug-in (Process, frame 0) aborted"},
  };
  for (const Case& c : cases) {
    // Two frames, with the fake plug-in asked to crash at the place of each case.
    ProcessResult r = host({"run", QVF_FAKE_PLUGIN_PATH, "--format", "yuy2", "--size", "16x4", "--frames", "2"}, {},
                           {std::string("QVF_FAKE_CRASH=") + c.where});
    // A crash or abort in the plug-in exits 3.
    EXPECT_EQ(r.exitCode, 3u) << c.where << ": " << r.err;
    std::vector<std::string> lines = splitLines(r.err);
    // abort() may add the runtime's own line before ours.
    ASSERT_FALSE(lines.empty()) << c.where;
    EXPECT_THAT(lines.back(), StartsWith(c.message)) << c.where;
  }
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
    EXPECT_THAT(splitLines(r.err), ElementsAre(AllOf(StartsWith("qvf-host: "), HasSubstr(c.message))));
  }
  // No arguments at all print usage to stderr and exit 2; --help prints to stdout and exits 0,
  // listing exit code 130.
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
  // Each case is named by its first and last arguments.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    ProcessResult r = host(c.args);
    EXPECT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_EQ(r.err, "");
    for (const std::string& text : c.has) EXPECT_THAT(r.out, HasSubstr(text));
    for (const std::string& text : c.hasNot) EXPECT_THAT(r.out, Not(HasSubstr(text)));
  }
  // No help request loaded the plug-in, so no settings folder appeared.
  EXPECT_FALSE(exists(path("Plugins"))) << "a help request ran the plug-in";
}

}  // namespace
}  // namespace qvf::test
