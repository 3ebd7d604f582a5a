// The fixture of the qvf-host tests under wine: every test works in a private
// installation (copies of qvf-host.exe and the plug-in in a fresh folder, so
// each has its own "Plugins\\" settings folder), with helpers for files, frames
// and what the reference transforms make of them.
#pragma once

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "harness/switch_settings.h"
#include "host/common/text.h"
#include "host_process.h"
#include "transforms/frame_transforms.h"

namespace qvf::test {

using qvf::host::splitLines;

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Reads the whole file through its UTF-8 path; a file that cannot be opened gives an empty string,
// so a missing file and an empty one look the same to the caller. Sharing read and write lets it
// read a log that a running child still holds open.
inline std::string readFile(const std::string& path) {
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

inline bool writeFile(const std::string& path, const std::string& bytes) {
  // CREATE_ALWAYS truncates an existing file, so afterwards it holds exactly these bytes and
  // nothing of its old content.
  HANDLE file = CreateFileW(widenUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // A short write counts as failure even when WriteFile itself reports success.
  bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
  // CloseHandle is evaluated first, so the handle is closed whether or not the write succeeded.
  return CloseHandle(file) && ok;
}

inline bool exists(const std::string& path) { return GetFileAttributesW(widenUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// Deletes a folder with everything under it, depth first. Files are set to normal attributes first
// because DeleteFileW refuses read-only files. Every failure is ignored, so a folder that does not
// exist is a quiet no-op.
inline void removeTree(const std::wstring& folder) {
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

// std::mt19937 is fully specified, so the same seed gives the same bytes on every run and
// platform; each byte is the low eight bits of one draw.
inline std::string randomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Settings text: Common mode on, COMMON with the switches "hvi".
inline std::string commonSettings(const std::string& switches) { return qvf::harness::switchSettingsText(switches); }

// The frames the plug-in must give for `input` with the switches "hvi".
inline std::string expectedFrames(const std::string& input, int32_t width, int32_t height, int32_t pixelFormat,
                           const std::string& switches, size_t frameBytes) {
  std::string out = input;
  // Only whole frames are transformed; a tail shorter than a frame stays as it was, e.g. 10 bytes
  // after three 128-byte frames are copied unchanged.
  for (size_t offset = 0; offset + frameBytes <= out.size(); offset += frameBytes) {
    transforms::ref::processFrame(reinterpret_cast<uint8_t*>(out.data() + offset), width, height, pixelFormat,
                                  switches.find('h') != std::string::npos, switches.find('v') != std::string::npos,
                                  switches.find('i') != std::string::npos);
  }
  return out;
}

// Index of the first differing byte, or -1.
inline long long firstDifference(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<long long>(i);
  }
  // When one string is a prefix of the other, the difference is at the shorter length: "ab"
  // against "abc" gives 2.
  return a.size() == b.size() ? -1 : static_cast<long long>(n);
}

// Every test works in a private installation: copies of qvf-host.exe and the
// plug-in in a fresh folder, so each has its own "Plugins\" settings folder.
class HostTest : public ::testing::Test {
 protected:
  // The folder name joins suite, test name and process id, so parallel processes and parametrized
  // names never share a folder; '/', '\' and ':' would otherwise make the name a path or an
  // invalid one.
  void SetUp() override {
    wchar_t current[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, current);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
      if (c == '/' || c == '\\' || c == ':') c = '_';
    }
    folder_ = std::wstring(current) + L"\\host-work-" + widenUtf8(name) + L"-" + std::to_wstring(GetCurrentProcessId());
    // A folder left by an earlier crashed run with the same name is wiped, so each test starts
    // from empty.
    removeTree(folder_);
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    ASSERT_TRUE(CopyFileW(widenUtf8(QVF_HOST_EXE_PATH).c_str(), widenUtf8(hostExe()).c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(widenUtf8(QVF_PLUGIN_DLL_PATH).c_str(), widenUtf8(pluginDll()).c_str(), FALSE));
  }
  void TearDown() override {
    // A failed test keeps its folder, with logs, settings and outputs, for inspection.
    if (!HasFailure()) removeTree(folder_);
  }

  std::string path(const std::string& name) const { return narrow(folder_) + "\\" + name; }
  std::string hostExe() const { return path("qvf-host.exe"); }
  std::string pluginDll() const { return path("QVF_Inverse.dll"); }
  std::string settingsPath() const { return path("Plugins\\QVF_Inverse.ini"); }

  void writeSettings(const std::string& text) {
    // CreateDirectoryW fails harmlessly when Plugins already exists; only the file write is
    // asserted.
    CreateDirectoryW(widenUtf8(path("Plugins")).c_str(), nullptr);
    ASSERT_TRUE(writeFile(settingsPath(), text));
  }

  ProcessResult host(const std::vector<std::string>& args, const std::string& input = {},
                     const std::vector<std::string>& env = {}, bool keepInputOpen = false) {
    // The host runs in the work folder with a two-minute limit; a hang is a non-fatal failure and
    // the collected output is still returned for the test to report.
    ProcessResult result = runProcess(hostExe(), args, input, narrow(folder_), env, 120000, keepInputOpen);
    EXPECT_FALSE(result.hung) << "qvf-host did not end";
    return result;
  }

  static std::string narrow(const std::wstring& wide) {
    // The first call only sizes the buffer, the second fills it; an empty wide string gives 0 and
    // an empty result.
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
    return text;
  }

  std::wstring folder_;
};

}  // namespace qvf::test
