// The Windows side of the settings store's OS interface, through real files in
// a temporary folder, the real version and folder calls, and the command line
// of a child process started with a known one.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "win32/settings_os_win.h"

namespace qvf::test {
namespace {

constexpr const char* kPrintCommandLine = "--print-command-line";

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Bytes with every value, NULs and line ends among them, of a given length.
std::vector<uint8_t> patternBytes(size_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t state = 12345;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = static_cast<uint8_t>(i < 256 ? i : state >> 16);
  }
  return bytes;
}

bool isFile(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool isFolder(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool putFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size();
  return CloseHandle(file) && ok;
}

// The file's bytes, read with full sharing so nothing of the test interferes.
std::vector<uint8_t> fileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  uint8_t chunk[65536];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof(chunk), &got, nullptr) && got > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  CloseHandle(file);
  return bytes;
}

// Holds a file open without sharing, as a second host instance or a scanner
// would.
class FileLock {
 public:
  explicit FileLock(const std::string& path) {
    handle_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  ~FileLock() { release(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
  void release() {
    if (held()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// A fresh, empty folder per test, removed with everything in it afterwards.
class SettingsOsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH] = {};
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::string(temp) + "qvf-os-" + std::to_string(GetCurrentProcessId()) + "-" + info->name() + "\\";
    removeTree(folder_);
    ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr)) << folder_;
  }
  void TearDown() override { removeTree(folder_); }

  std::string path(const std::string& name) const { return folder_ + name; }

  static void removeTree(const std::string& folder) {
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        std::string full = folder + name;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          removeTree(full + "\\");
        } else {
          SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
          DeleteFileA(full.c_str());
        }
      } while (FindNextFileA(search, &found));
      FindClose(search);
    }
    RemoveDirectoryA(folder.c_str());
  }

  win32::WindowsSettingsOs os_;
  std::string folder_;
};

// --- readWholeFile ---------------------------------------------------------

TEST_F(SettingsOsFiles, ReadWholeFileReturnsEveryByteAndLeavesTheFileAlone) {
  // Small, exactly one read chunk, and several chunks with a tail.
  for (size_t size : {size_t{1}, size_t{300}, size_t{1} << 20, (size_t{3} << 20) + 17}) {
    const std::string file = path("settings-" + std::to_string(size) + ".ini");
    const std::vector<uint8_t> bytes = patternBytes(size);
    ASSERT_TRUE(putFile(file, bytes));
    std::vector<uint8_t> out = {9, 9, 9};
    EXPECT_EQ(os_.readWholeFile(file, out), FileRead::Ok) << size;
    EXPECT_TRUE(out == bytes) << size;
    EXPECT_TRUE(fileBytes(file) == bytes) << size;
  }
}

TEST_F(SettingsOsFiles, ReadWholeFileCreatesAMissingFileEmpty) {
  const std::string file = path("new.ini");
  std::vector<uint8_t> out = {1, 2};
  EXPECT_EQ(os_.readWholeFile(file, out), FileRead::Ok);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(isFile(file));
  EXPECT_TRUE(fileBytes(file).empty());
}

TEST_F(SettingsOsFiles, ReadWholeFileInAMissingFolderIsAbsentAndCreatesNothing) {
  const std::string file = path("missing\\new.ini");
  std::vector<uint8_t> out = {1};
  EXPECT_EQ(os_.readWholeFile(file, out), FileRead::Absent);
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(isFolder(path("missing")));
}

TEST_F(SettingsOsFiles, ReadWholeFileOfAFileLockedByAnotherHandleIsUnreadable) {
  const std::string file = path("locked.ini");
  const std::vector<uint8_t> bytes = bytesOf("[COMMON]\r\nHMirror=1\r\n");
  ASSERT_TRUE(putFile(file, bytes));
  FileLock lock(file);
  ASSERT_TRUE(lock.held());
  std::vector<uint8_t> out = {7};
  EXPECT_EQ(os_.readWholeFile(file, out), FileRead::Unreadable);
  EXPECT_TRUE(out.empty());
  lock.release();
  EXPECT_TRUE(fileBytes(file) == bytes);
}

TEST_F(SettingsOsFiles, ReadWholeFileOfAFolderIsUnreadable) {
  const std::string folder = path("QVF_Inverse.ini");
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  std::vector<uint8_t> out;
  EXPECT_EQ(os_.readWholeFile(folder, out), FileRead::Unreadable);
  EXPECT_TRUE(isFolder(folder));
}

TEST_F(SettingsOsFiles, ReadWholeFileReadsAReadOnlyFile) {
  const std::string file = path("readonly.ini");
  const std::vector<uint8_t> bytes = bytesOf("[SETTINGS]\r\nCommon=0\r\n");
  ASSERT_TRUE(putFile(file, bytes));
  ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
  std::vector<uint8_t> out;
  EXPECT_EQ(os_.readWholeFile(file, out), FileRead::Ok);
  EXPECT_TRUE(out == bytes);
}

// The file is held without sharing while it is read: nobody can write it then.
TEST_F(SettingsOsFiles, ReadWholeFileLeavesNoHandleOpen) {
  const std::string file = path("closed.ini");
  ASSERT_TRUE(putFile(file, bytesOf("x")));
  std::vector<uint8_t> out;
  ASSERT_EQ(os_.readWholeFile(file, out), FileRead::Ok);
  FileLock lock(file);
  EXPECT_TRUE(lock.held()) << "a handle of the read is still open";
}

// --- writeNewFile ----------------------------------------------------------

TEST_F(SettingsOsFiles, WriteNewFileWritesExactlyTheBytes) {
  for (size_t size : {size_t{0}, size_t{5}, (size_t{2} << 20) + 3}) {
    const std::string file = path("out-" + std::to_string(size) + ".tmp");
    const std::vector<uint8_t> bytes = patternBytes(size);
    EXPECT_TRUE(os_.writeNewFile(file, bytes)) << size;
    EXPECT_TRUE(isFile(file)) << size;
    EXPECT_TRUE(fileBytes(file) == bytes) << size;
    FileLock lock(file);
    EXPECT_TRUE(lock.held()) << "a handle of the write is still open";
  }
}

TEST_F(SettingsOsFiles, WriteNewFileTruncatesALongerFile) {
  const std::string file = path("shrink.tmp");
  ASSERT_TRUE(putFile(file, patternBytes(5000)));
  const std::vector<uint8_t> bytes = bytesOf("[DIALOG]\r\n");
  EXPECT_TRUE(os_.writeNewFile(file, bytes));
  EXPECT_TRUE(fileBytes(file) == bytes);
}

TEST_F(SettingsOsFiles, WriteNewFileFailsOnALockedFileAndKeepsIt) {
  const std::string file = path("locked.tmp");
  const std::vector<uint8_t> before = bytesOf("old contents");
  ASSERT_TRUE(putFile(file, before));
  FileLock lock(file);
  ASSERT_TRUE(lock.held());
  EXPECT_FALSE(os_.writeNewFile(file, bytesOf("new")));
  lock.release();
  EXPECT_TRUE(isFile(file));
  EXPECT_TRUE(fileBytes(file) == before);
}

TEST_F(SettingsOsFiles, WriteNewFileFailsOnAReadOnlyFileAndKeepsIt) {
  const std::string file = path("readonly.tmp");
  const std::vector<uint8_t> before = bytesOf("old contents");
  ASSERT_TRUE(putFile(file, before));
  ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(os_.writeNewFile(file, bytesOf("new")));
  EXPECT_TRUE(fileBytes(file) == before);
}

TEST_F(SettingsOsFiles, WriteNewFileFailsWhereNoFileCanBeAndCreatesNothing) {
  EXPECT_FALSE(os_.writeNewFile(path("missing\\out.tmp"), bytesOf("x")));
  EXPECT_FALSE(isFolder(path("missing")));
  const std::string folder = path("folder.tmp");
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  EXPECT_FALSE(os_.writeNewFile(folder, bytesOf("x")));
  EXPECT_TRUE(isFolder(folder));
}

// --- replaceFile -----------------------------------------------------------

TEST_F(SettingsOsFiles, ReplaceFilePutsTheSourceInTheTargetsPlace) {
  const std::string source = path("QVF_Inverse.ini.tmp");
  const std::string target = path("QVF_Inverse.ini");
  const std::vector<uint8_t> fresh = bytesOf("new text");
  for (bool targetExists : {true, false}) {
    if (targetExists) {
      ASSERT_TRUE(putFile(target, bytesOf("old text that is longer")));
    }
    ASSERT_TRUE(putFile(source, fresh));
    EXPECT_EQ(os_.replaceFile(source, target), 0u) << targetExists;
    EXPECT_TRUE(fileBytes(target) == fresh) << targetExists;
    EXPECT_FALSE(isFile(source)) << targetExists;
    ASSERT_TRUE(DeleteFileA(target.c_str()));
  }
}

// Failures give the system's error code and leave both files as they were.
TEST_F(SettingsOsFiles, ReplaceFileFailuresReportTheErrorAndKeepBothFiles) {
  const std::string source = path("QVF_Inverse.ini.tmp");
  const std::string target = path("QVF_Inverse.ini");
  const std::vector<uint8_t> fresh = bytesOf("new text");
  const std::vector<uint8_t> old = bytesOf("old text");

  {  // A target held open without sharing: access denied or sharing violation.
    ASSERT_TRUE(putFile(source, fresh));
    ASSERT_TRUE(putFile(target, old));
    FileLock lock(target);
    ASSERT_TRUE(lock.held());
    uint32_t error = os_.replaceFile(source, target);
    EXPECT_TRUE(error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) << error;
    lock.release();
    EXPECT_TRUE(fileBytes(source) == fresh);
    EXPECT_TRUE(fileBytes(target) == old);
  }
  {  // A read-only target: access denied.
    ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(os_.replaceFile(source, target), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(fileBytes(source) == fresh);
    EXPECT_TRUE(fileBytes(target) == old);
    ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL));
  }
  {  // No source.
    ASSERT_TRUE(DeleteFileA(source.c_str()));
    EXPECT_EQ(os_.replaceFile(source, target), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(fileBytes(target) == old);
  }
}

// --- removeFile, createDirectory, sleepMs ----------------------------------

TEST_F(SettingsOsFiles, RemoveFileDeletesAFileAndReportsWhatItCouldNot) {
  const std::string file = path("gone.tmp");
  ASSERT_TRUE(putFile(file, bytesOf("x")));
  EXPECT_TRUE(os_.removeFile(file));
  EXPECT_FALSE(isFile(file));
  EXPECT_FALSE(os_.removeFile(file));

  const std::string folder = path("folder");
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  EXPECT_FALSE(os_.removeFile(folder));
  EXPECT_TRUE(isFolder(folder));
}

TEST_F(SettingsOsFiles, CreateDirectoryCreatesOnlyTheLastFolder) {
  os_.createDirectory(path("Plugins\\"));
  EXPECT_TRUE(isFolder(path("Plugins")));
  os_.createDirectory(path("Plugins\\"));  // already there: nothing happens
  EXPECT_TRUE(isFolder(path("Plugins")));

  os_.createDirectory(path("Instances\\5\\Plugins\\"));
  EXPECT_FALSE(isFolder(path("Instances")));
}

TEST_F(SettingsOsFiles, SleepMsWaitsAtLeastAboutThatLong) {
  const DWORD start = GetTickCount();
  os_.sleepMs(60);
  // The tick counter's granularity is coarse; the call must not return at once.
  EXPECT_GE(GetTickCount() - start, 30u);
}

// --- version, folders, command line ----------------------------------------

TEST(SettingsOsSystem, GetVersionFillsTheRecordForBothRecordSizes) {
  win32::WindowsSettingsOs os;
  OsVersion extended;
  ASSERT_TRUE(os.getVersion(extended, 156));
  EXPECT_EQ(extended.platformId, static_cast<uint32_t>(VER_PLATFORM_WIN32_NT));
  EXPECT_GE(extended.majorVersion, 5u);
  EXPECT_EQ(extended.csdVersion[sizeof(extended.csdVersion) - 1], '\0');

  OsVersion plain;
  ASSERT_TRUE(os.getVersion(plain, 148));
  EXPECT_EQ(plain.platformId, extended.platformId);
  EXPECT_EQ(plain.majorVersion, extended.majorVersion);
  EXPECT_EQ(plain.minorVersion, extended.minorVersion);
  EXPECT_STREQ(plain.csdVersion, extended.csdVersion);
}

// The size field goes to the system as given: sizes it does not know fail,
// and sizes beyond the extended record are refused before the call.
TEST(SettingsOsSystem, GetVersionFailsForRecordSizesTheSystemDoesNotKnow) {
  win32::WindowsSettingsOs os;
  for (uint32_t size : {0u, 4u, 147u, 149u, 155u, 157u, 4096u}) {
    OsVersion version;
    version.majorVersion = 77;
    EXPECT_FALSE(os.getVersion(version, size)) << size;
    EXPECT_EQ(version.majorVersion, 77u) << size;
  }
}

TEST(SettingsOsSystem, AppDataFolderIsTheUsersRoamingFolder) {
  win32::WindowsSettingsOs os;
  std::string folder;
  ASSERT_TRUE(os.getAppDataFolder(folder));
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.back(), '\\');
  EXPECT_TRUE(isFolder(folder)) << folder;
  char fromEnvironment[MAX_PATH] = {};
  DWORD n = GetEnvironmentVariableA("APPDATA", fromEnvironment, MAX_PATH);
  if (n > 0 && n < MAX_PATH) {
    EXPECT_EQ(lstrcmpiA(folder.c_str(), fromEnvironment), 0) << folder;
  }
}

TEST(SettingsOsSystem, HostExePathIsThisProgramsFullPath) {
  win32::WindowsSettingsOs os;
  const std::string exe = os.hostExePath();
  ASSERT_GT(exe.size(), 3u);
  EXPECT_EQ(exe.substr(1, 2), ":\\") << exe;
  const std::string name = "\\settings_os_test.exe";
  ASSERT_GT(exe.size(), name.size());
  EXPECT_EQ(lstrcmpiA(exe.substr(exe.size() - name.size()).c_str(), name.c_str()), 0) << exe;
  EXPECT_TRUE(isFile(exe)) << exe;
}

// A child process started with a known command line reports exactly that
// line: the instance switches pass through as typed, case and all.
TEST(SettingsOsSystem, CommandLineIsTheLineAsTyped) {
  win32::WindowsSettingsOs os;
  const std::string exe = os.hostExePath();
  std::string line = "\"" + exe + "\" " + kPrintCommandLine + "  -INST:a /inst:5 \"two words\"";

  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process{};
  std::vector<char> mutableLine(line.begin(), line.end());
  mutableLine.push_back('\0');
  const bool started =
      CreateProcessA(nullptr, mutableLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  CloseHandle(writeEnd);
  ASSERT_TRUE(started) << GetLastError();
  std::string output;
  char chunk[512];
  DWORD got = 0;
  while (ReadFile(readEnd, chunk, sizeof(chunk), &got, nullptr) && got > 0) output.append(chunk, got);
  WaitForSingleObject(process.hProcess, 30000);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CloseHandle(readEnd);
  EXPECT_EQ(output, "[" + line + "]");
}

}  // namespace
}  // namespace qvf::test

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == qvf::test::kPrintCommandLine) {
    qvf::win32::WindowsSettingsOs os;
    std::printf("[%s]", os.commandLine().c_str());
    std::fflush(stdout);
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
