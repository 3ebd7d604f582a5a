// The Windows side of the settings store's OS interface, through real files in
// a temporary folder, the real version and folder calls, and the command line
// of a child process started with a known one.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "win32/settings_os_win.h"

namespace qvf::test {
namespace {

// Switches that make this same executable act as a helper child instead of running the tests; main
// checks them before Google Test sees the arguments, and Sleeper and CommandLineIsTheLineAsTyped
// start the test program itself with them.
constexpr const char* kPrintCommandLine = "--print-command-line";
constexpr const char* kSleep = "--sleep";

// Copies the characters only, with no terminating NUL, so bytesOf("x") is a single byte.
std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Bytes with every value, NULs and line ends among them, of a given length.
std::vector<uint8_t> patternBytes(size_t size) {
  // The vector already has its final size, so the loop assigns by index and never grows it.
  std::vector<uint8_t> bytes(size);
  uint32_t state = 12345;
  for (size_t i = 0; i < size; ++i) {
    // The state advances on every index, including the first 256, so the bytes after index 255
    // depend only on the size and are the same on each call.
    state = state * 1103515245u + 12345u;
    // The first 256 bytes are 0, 1, 2 and so on up to 255, which puts NUL, CR and LF early in
    // every pattern; size 300 gives those 256 values and then 44 bytes taken from bits 16 to 23 of
    // the state.
    bytes[i] = static_cast<uint8_t>(i < 256 ? i : state >> 16);
  }
  return bytes;
}

bool isFile(const std::string& path) {
  // A missing path gives INVALID_FILE_ATTRIBUTES, so both isFile and isFolder are false for it.
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool isFolder(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool putFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // CREATE_ALWAYS truncates an existing file, so an empty vector leaves an empty file behind, as
  // ReplaceFileKeepsNoBackupOfAnEmptyFile needs.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // A short write counts as failure as well as a failed call.
  bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size();
  // CloseHandle is called before ok is tested, so the handle is closed even after a failed write.
  return CloseHandle(file) && ok;
}

// The file's bytes, read with full sharing so nothing of the test interferes.
std::vector<uint8_t> fileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  // A missing or unopenable file gives an empty vector, the same as an empty file, so tests that
  // need the file to exist also check isFile.
  if (file == INVALID_HANDLE_VALUE) return bytes;
  // The 64 KiB chunk lives on the stack; multi-megabyte files are collected by appending chunk
  // after chunk.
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
    // Share mode 0 makes the open fail while any other handle is open, and OPEN_EXISTING never
    // creates the file; a missing file, or one another handle holds, leaves held() false.
    handle_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  ~FileLock() { release(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
  // release can be called more than once and resets the handle, so the destructor never closes it
  // a second time.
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
    // GetTempPathA returns 0 on failure, and the path it fills ends with a backslash, so the names
    // below can be appended straight to it.
    char temp[MAX_PATH] = {};
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and test name keep the folders of concurrent runs and of different tests
    // apart; the trailing backslash lets path() simply append a name.
    folder_ = std::string(temp) + "qvf-os-" + std::to_string(GetCurrentProcessId()) + "-" + info->name() + "\\";
    // Clears anything a crashed earlier run with the same name left behind, so CreateDirectoryA
    // below starts from an empty folder.
    removeTree(folder_);
    ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr)) << folder_;
  }
  void TearDown() override { removeTree(folder_); }

  std::string path(const std::string& name) const { return folder_ + name; }

  // Expects a folder ending with a backslash; every error is ignored, and a missing folder just
  // makes FindFirstFileA and RemoveDirectoryA fail quietly.
  static void removeTree(const std::string& folder) {
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        std::string name = found.cFileName;
        // These two entries must be skipped, or the recursion would revisit the folder itself and
        // its parent.
        if (name == "." || name == "..") continue;
        std::string full = folder + name;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          removeTree(full + "\\");
        } else {
          // Tests leave read-only, hidden or system attributes on files; resetting them to normal
          // first lets DeleteFileA remove those files.
          SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
          DeleteFileA(full.c_str());
        }
      } while (FindNextFileA(search, &found));
      FindClose(search);
    }
    // Runs after the loop has emptied the folder, since RemoveDirectoryA only removes an empty
    // folder.
    RemoveDirectoryA(folder.c_str());
  }

  win32::WindowsSettingsOs os_;
  std::string folder_;
};

// --- readWholeFile ---------------------------------------------------------

TEST_F(SettingsOsFiles, ReadWholeFileReturnsEveryByteAndLeavesTheFileAlone) {
  // Small, exactly one read chunk, and several chunks with a tail.
  for (size_t size : {size_t{1}, size_t{300}, size_t{1} << 20, (size_t{3} << 20) + 17}) {
    // A separate file for each size keeps each run's checks apart.
    const std::string file = path("settings-" + std::to_string(size) + ".ini");
    const std::vector<uint8_t> bytes = patternBytes(size);
    ASSERT_TRUE(putFile(file, bytes));
    // Starting with bytes already in out shows that the read replaces the vector's contents
    // instead of appending to them.
    std::vector<uint8_t> out = {9, 9, 9};
    EXPECT_EQ(os_.readWholeFile(file, out), FileRead::Ok) << size;
    EXPECT_TRUE(out == bytes) << size;
    // Reading must not change the file.
    EXPECT_TRUE(fileBytes(file) == bytes) << size;
  }
}

TEST_F(SettingsOsFiles, ReadWholeFileCreatesAMissingFileEmpty) {
  const std::string file = path("new.ini");
  std::vector<uint8_t> out = {1, 2};
  // A missing file in an existing folder counts as Ok: it is created empty and out is cleared.
  EXPECT_EQ(os_.readWholeFile(file, out), FileRead::Ok);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(isFile(file));
  EXPECT_TRUE(fileBytes(file).empty());
}

TEST_F(SettingsOsFiles, ReadWholeFileInAMissingFolderIsAbsentAndCreatesNothing) {
  const std::string file = path("missing\\new.ini");
  std::vector<uint8_t> out = {1};
  // Without its folder the file is Absent, and neither the file nor the folder is created.
  EXPECT_EQ(os_.readWholeFile(file, out), FileRead::Absent);
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(isFolder(path("missing")));
}

TEST_F(SettingsOsFiles, ReadWholeFileOfAFileLockedByAnotherHandleIsLocked) {
  const std::string file = path("locked.ini");
  const std::vector<uint8_t> bytes = bytesOf("[COMMON]\r\nHMirror=1\r\n");
  ASSERT_TRUE(putFile(file, bytes));
  FileLock lock(file);
  ASSERT_TRUE(lock.held());
  std::vector<uint8_t> out = {7};
  // A file another handle holds without sharing gives Locked, and out is still cleared.
  EXPECT_EQ(os_.readWholeFile(file, out), FileRead::Locked);
  EXPECT_TRUE(out.empty());
  // Once the lock is gone, the file's bytes prove the failed read changed nothing.
  lock.release();
  EXPECT_TRUE(fileBytes(file) == bytes);
}

TEST_F(SettingsOsFiles, ReadWholeFileOfAFolderIsUnreadable) {
  const std::string folder = path("QVF_Inverse.ini");
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  std::vector<uint8_t> out;
  // A folder bearing the settings file's name gives Unreadable and is left in place.
  EXPECT_EQ(os_.readWholeFile(folder, out), FileRead::Unreadable);
  EXPECT_TRUE(isFolder(folder));
}

TEST_F(SettingsOsFiles, ReadWholeFileReadsAReadOnlyFile) {
  const std::string file = path("readonly.ini");
  const std::vector<uint8_t> bytes = bytesOf("[SETTINGS]\r\nCommon=0\r\n");
  ASSERT_TRUE(putFile(file, bytes));
  // The read-only attribute stays on the file; TearDown's removeTree clears it before deleting.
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
  // The lock opens without sharing, so it can only be held if readWholeFile closed every handle it
  // opened.
  FileLock lock(file);
  EXPECT_TRUE(lock.held()) << "a handle of the read is still open";
}

// --- writeNewFile ----------------------------------------------------------

TEST_F(SettingsOsFiles, WriteNewFileWritesExactlyTheBytes) {
  // Sizes 0, 5 and 2 MiB plus 3 bytes (2097155) cover an empty write, a small one and one spanning
  // many buffers.
  for (size_t size : {size_t{0}, size_t{5}, (size_t{2} << 20) + 3}) {
    const std::string file = path("out-" + std::to_string(size) + ".tmp");
    const std::vector<uint8_t> bytes = patternBytes(size);
    // writeNewFile returns 0 for success and otherwise a system error code.
    EXPECT_EQ(os_.writeNewFile(file, bytes), 0u) << size;
    EXPECT_TRUE(isFile(file)) << size;
    EXPECT_TRUE(fileBytes(file) == bytes) << size;
    FileLock lock(file);
    EXPECT_TRUE(lock.held()) << "a handle of the write is still open";
  }
}

TEST_F(SettingsOsFiles, WriteNewFileTruncatesALongerFile) {
  const std::string file = path("shrink.tmp");
  // 5000 bytes are already present, so any byte past the 10 new ones would show up as left over.
  ASSERT_TRUE(putFile(file, patternBytes(5000)));
  const std::vector<uint8_t> bytes = bytesOf("[DIALOG]\r\n");
  EXPECT_EQ(os_.writeNewFile(file, bytes), 0u);
  EXPECT_TRUE(fileBytes(file) == bytes);
}

TEST_F(SettingsOsFiles, WriteNewFileFailsOnALockedFileAndKeepsIt) {
  const std::string file = path("locked.tmp");
  const std::vector<uint8_t> before = bytesOf("old contents");
  ASSERT_TRUE(putFile(file, before));
  FileLock lock(file);
  ASSERT_TRUE(lock.held());
  // The locked file gives exactly ERROR_SHARING_VIOLATION, and its contents are still there once
  // the lock is released.
  EXPECT_EQ(os_.writeNewFile(file, bytesOf("new")), static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
  lock.release();
  EXPECT_TRUE(isFile(file));
  EXPECT_TRUE(fileBytes(file) == before);
}

TEST_F(SettingsOsFiles, WriteNewFileFailsOnAReadOnlyFileAndKeepsIt) {
  const std::string file = path("readonly.tmp");
  const std::vector<uint8_t> before = bytesOf("old contents");
  ASSERT_TRUE(putFile(file, before));
  ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
  // The read-only attribute stays on the file; TearDown's removeTree clears it.
  EXPECT_EQ(os_.writeNewFile(file, bytesOf("new")), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(fileBytes(file) == before);
}

TEST_F(SettingsOsFiles, WriteNewFileFailsWhereNoFileCanBeAndCreatesNothing) {
  // The path's folder is missing: the write fails without creating it.
  EXPECT_NE(os_.writeNewFile(path("missing\\out.tmp"), bytesOf("x")), 0u);
  EXPECT_FALSE(isFolder(path("missing")));
  const std::string folder = path("folder.tmp");
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  // A folder in the file's place also makes the write fail, and the folder survives.
  EXPECT_NE(os_.writeNewFile(folder, bytesOf("x")), 0u);
  EXPECT_TRUE(isFolder(folder));
}

// --- replaceFile -----------------------------------------------------------

TEST_F(SettingsOsFiles, ReplaceFilePutsTheSourceInTheTargetsPlaceAndKeepsTheOldAsBackup) {
  const std::string source = path("QVF_Inverse.ini.77.tmp");
  const std::string target = path("QVF_Inverse.ini");
  const std::string backup = path("QVF_Inverse.ini.bak");
  const std::vector<uint8_t> fresh = bytesOf("new text");
  const std::vector<uint8_t> old = bytesOf("old text that is longer");
  // The true case runs first; the deletes at the end of each pass leave no target and no backup
  // for the false case.
  for (bool targetExists : {true, false}) {
    if (targetExists) {
      ASSERT_TRUE(putFile(target, old));
    }
    // replaceFile moves the source away, so it is written again on each pass.
    ASSERT_TRUE(putFile(source, fresh));
    EXPECT_EQ(os_.replaceFile(source, target, backup), 0u) << targetExists;
    EXPECT_TRUE(fileBytes(target) == fresh) << targetExists;
    EXPECT_FALSE(isFile(source)) << targetExists;
    // Without a file to replace there is nothing to keep: no backup appears.
    EXPECT_EQ(isFile(backup), targetExists);
    if (targetExists) {
      EXPECT_TRUE(fileBytes(backup) == old);
    }
    // The target must exist after a successful replace, so its delete is asserted; the backup may
    // be absent, so its delete is not.
    ASSERT_TRUE(DeleteFileA(target.c_str()));
    DeleteFileA(backup.c_str());
  }
}

// An empty target (the file a first Init creates) is no version to keep: no
// backup of it, and an older backup stays as it was.
TEST_F(SettingsOsFiles, ReplaceFileKeepsNoBackupOfAnEmptyFile) {
  const std::string source = path("s.tmp"), target = path("t.ini"), backup = path("t.ini.bak");
  // The first pass expects no backup at all; the second plants an older one and expects it back
  // unchanged.
  for (bool olderBackup : {false, true}) {
    if (olderBackup) {
      ASSERT_TRUE(putFile(backup, bytesOf("older")));
    }
    // The empty initializer list makes an empty target file, like the one readWholeFile creates
    // for a missing file.
    ASSERT_TRUE(putFile(target, {}));
    ASSERT_TRUE(putFile(source, bytesOf("new")));
    EXPECT_EQ(os_.replaceFile(source, target, backup), 0u);
    EXPECT_TRUE(fileBytes(target) == bytesOf("new"));
    EXPECT_EQ(isFile(backup), olderBackup);
    if (olderBackup) {
      EXPECT_TRUE(fileBytes(backup) == bytesOf("older"));
    }
    EXPECT_FALSE(isFile(source + ".bak")) << "nothing left beside the files";
    // Only the target is deleted, so the backup planted in the second pass stays until TearDown.
    ASSERT_TRUE(DeleteFileA(target.c_str()));
  }
}

// An older backup is replaced by the newer one.
TEST_F(SettingsOsFiles, ReplaceFileReplacesAnOlderBackup) {
  const std::string source = path("s.tmp"), target = path("t.ini"), backup = path("t.ini.bak");
  ASSERT_TRUE(putFile(backup, bytesOf("oldest")));
  ASSERT_TRUE(putFile(target, bytesOf("older")));
  ASSERT_TRUE(putFile(source, bytesOf("new")));
  EXPECT_EQ(os_.replaceFile(source, target, backup), 0u);
  // After the replace the backup holds the target's previous contents, not the older backup's.
  EXPECT_TRUE(fileBytes(backup) == bytesOf("older"));
  EXPECT_TRUE(fileBytes(target) == bytesOf("new"));
}

// The hidden and system attributes the user gave the file stay (wine does
// not store the not-indexed one at all).
TEST_F(SettingsOsFiles, ReplaceFileKeepsTheTargetsAttributes) {
  const std::string source = path("s.tmp"), target = path("t.ini"), backup = path("t.ini.bak");
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  // The value 0 stands for a target with none of the kept attributes.
  for (DWORD attributes : {DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM}, kept, DWORD{0}}) {
    ASSERT_TRUE(putFile(target, bytesOf("old")));
    // SetFileAttributesA is given FILE_ATTRIBUTE_NORMAL for the 0 case, since that is the value
    // meaning no other attributes.
    ASSERT_TRUE(SetFileAttributesA(target.c_str(), attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL));
    // Confirms the system really stored the attributes, so a failure below is about replaceFile,
    // not about the file system.
    ASSERT_EQ(GetFileAttributesA(target.c_str()) & kept, attributes) << "the system keeps no such attribute";
    ASSERT_TRUE(putFile(source, bytesOf("new")));
    EXPECT_EQ(os_.replaceFile(source, target, backup), 0u);
    EXPECT_EQ(GetFileAttributesA(target.c_str()) & kept, attributes) << attributes;
    EXPECT_TRUE(fileBytes(target) == bytesOf("new"));
    // CreateFileA with CREATE_ALWAYS and normal attributes fails on an existing hidden or system
    // file, so both files are reset before the next pass's putFile.
    SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesA(backup.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// Failures give the system's error code and leave both files as they were.
TEST_F(SettingsOsFiles, ReplaceFileFailuresReportTheErrorAndKeepBothFiles) {
  // The three blocks share one source and target: the first two leave both files in place for the
  // next, and the third deletes the source.
  const std::string source = path("QVF_Inverse.ini.tmp");
  const std::string target = path("QVF_Inverse.ini");
  const std::vector<uint8_t> fresh = bytesOf("new text");
  const std::vector<uint8_t> old = bytesOf("old text");

  const std::string backup = path("QVF_Inverse.ini.bak");

  {  // A target held open without sharing: a sharing violation, worth retrying.
    ASSERT_TRUE(putFile(source, fresh));
    ASSERT_TRUE(putFile(target, old));
    FileLock lock(target);
    ASSERT_TRUE(lock.held());
    // The source and target are unchanged after the sharing violation, so a caller can retry the
    // same call.
    EXPECT_EQ(os_.replaceFile(source, target, backup), static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
    lock.release();
    EXPECT_TRUE(fileBytes(source) == fresh);
    EXPECT_TRUE(fileBytes(target) == old);
  }
  {  // A read-only target: access denied.
    ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(os_.replaceFile(source, target, backup), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(fileBytes(source) == fresh);
    EXPECT_TRUE(fileBytes(target) == old);
    // Reset so the target can still be read and later removed.
    ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL));
  }
  {  // No source.
    ASSERT_TRUE(DeleteFileA(source.c_str()));
    const uint32_t error = os_.replaceFile(source, target, backup);
    EXPECT_NE(error, 0u);
    // A missing source must not look like a sharing violation, which would invite pointless
    // retries.
    EXPECT_NE(error, static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(fileBytes(target) == old);
  }
  // None of the three failures may have left a backup behind.
  EXPECT_FALSE(isFile(backup));
}

// --- rewriteInPlace --------------------------------------------------------

TEST_F(SettingsOsFiles, RewriteInPlaceWritesExactlyTheBytesOverAnyOldLength) {
  const std::string file = path("QVF_Inverse.ini");
  // Nine pairs of old and new sizes cover shrinking, growing, and writing to or from an empty
  // file.
  for (size_t oldSize : {size_t{0}, size_t{3}, size_t{5000}}) {
    for (size_t newSize : {size_t{0}, size_t{7}, (size_t{1} << 20) + 5}) {
      ASSERT_TRUE(putFile(file, patternBytes(oldSize)));
      std::vector<uint8_t> fresh = patternBytes(newSize);
      // Reversing makes the new bytes differ from the old at the same offsets: for 7 bytes the new
      // file is 6, 5, 4, 3, 2, 1, 0 over an old 0, 1, 2, so an unwritten or untruncated part would
      // show.
      std::reverse(fresh.begin(), fresh.end());
      EXPECT_EQ(os_.rewriteInPlace(file, fresh), 0u) << oldSize << " -> " << newSize;
      EXPECT_TRUE(fileBytes(file) == fresh) << oldSize << " -> " << newSize;
      FileLock lock(file);
      EXPECT_TRUE(lock.held()) << "a handle of the write is still open";
    }
  }
}

TEST_F(SettingsOsFiles, RewriteInPlaceRefusesWhatItMayNotWriteAndCreatesNothing) {
  const std::string file = path("QVF_Inverse.ini");
  const std::vector<uint8_t> old = bytesOf("old");
  ASSERT_TRUE(putFile(file, old));
  {
    // The inner scope ends the lock before the read-only step, which needs the file unlocked to
    // reach the attribute check.
    FileLock lock(file);
    ASSERT_TRUE(lock.held());
    EXPECT_EQ(os_.rewriteInPlace(file, bytesOf("new")), static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
  }
  ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(os_.rewriteInPlace(file, bytesOf("new")), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(fileBytes(file) == old);
  // A missing file is not created: rewriteInPlace fails with a nonzero code.
  EXPECT_NE(os_.rewriteInPlace(path("absent.ini"), bytesOf("new")), 0u);
  EXPECT_FALSE(isFile(path("absent.ini")));
}

// --- resolveLinks, listFiles -----------------------------------------------

TEST_F(SettingsOsFiles, ResolveLinksGivesAPlainFilesPathUnchanged) {
  const std::string file = path("QVF_Inverse.ini");
  ASSERT_TRUE(putFile(file, bytesOf("x")));
  // A plain file, and also a path that does not exist, come back exactly as given.
  EXPECT_EQ(os_.resolveLinks(file), file);
  EXPECT_EQ(os_.resolveLinks(path("absent.ini")), path("absent.ini"));
}

TEST_F(SettingsOsFiles, ListFilesGivesTheNamesWithPrefixAndSuffix) {
  // Excluded names: the plain .tmp one, because prefix and suffix would have to share its dot; the
  // .bak one; one with another prefix; and one whose suffix does not end the name.
  for (const char* name : {"QVF_Inverse.ini.12.tmp", "QVF_Inverse.ini.tmp", "QVF_Inverse.ini.bak",
                           "QVF_Inverse.ini.3.tmp", "Other.ini.4.tmp", "QVF_Inverse.ini.5.tmpx"}) {
    ASSERT_TRUE(putFile(path(name), bytesOf("x")));
  }
  // A folder that matches the pattern must not be listed, since only files count.
  ASSERT_TRUE(CreateDirectoryA(path("QVF_Inverse.ini.6.tmp").c_str(), nullptr));
  // Bare names come back, not full paths, in no set order; the sort makes the comparison
  // independent of order.
  std::vector<std::string> names = os_.listFiles(folder_, "QVF_Inverse.ini.", ".tmp");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"QVF_Inverse.ini.12.tmp", "QVF_Inverse.ini.3.tmp"}));
  // A missing folder gives an empty list.
  EXPECT_TRUE(os_.listFiles(path("absent\\"), "x", ".tmp").empty());
}

// --- removeFile, createDirectory, sleepMs ----------------------------------

TEST_F(SettingsOsFiles, RemoveFileDeletesAFileAndReportsWhatItCouldNot) {
  const std::string file = path("gone.tmp");
  ASSERT_TRUE(putFile(file, bytesOf("x")));
  EXPECT_TRUE(os_.removeFile(file));
  EXPECT_FALSE(isFile(file));
  // Removing the same file again reports false.
  EXPECT_FALSE(os_.removeFile(file));

  const std::string folder = path("folder");
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  // removeFile does not delete folders, and it reports that as false.
  EXPECT_FALSE(os_.removeFile(folder));
  EXPECT_TRUE(isFolder(folder));
}

TEST_F(SettingsOsFiles, CreateDirectoryCreatesOnlyTheLastFolder) {
  // The argument ends with a backslash; a folder that already exists causes no error.
  os_.createDirectory(path("Plugins\\"));
  EXPECT_TRUE(isFolder(path("Plugins")));
  os_.createDirectory(path("Plugins\\"));  // already there: nothing happens
  EXPECT_TRUE(isFolder(path("Plugins")));

  // With the parent folders missing nothing is made, not even the first level.
  os_.createDirectory(path("Instances\\5\\Plugins\\"));
  EXPECT_FALSE(isFolder(path("Instances")));
}

// --- processes -------------------------------------------------------------

// A child process of this program that sleeps for the given time.
class Sleeper {
 public:
  explicit Sleeper(DWORD ms) {
    // The quotes keep a path containing spaces as one argument; main handles the --sleep switch
    // and sleeps for the given number of milliseconds.
    const std::string line = "\"" + win32::WindowsSettingsOs().hostExePath() + "\" " + kSleep + " " + std::to_string(ms);
    // CreateProcessA may write into the command-line buffer, so it gets a NUL-terminated copy it
    // can change.
    std::vector<char> mutableLine(line.begin(), line.end());
    mutableLine.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(nullptr, mutableLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
      // On failure process_ stays null, so started() is false and the destructor does nothing.
      return;
    }
    // Only the process handle is needed, for terminating and waiting.
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    pid_ = info.dwProcessId;
  }
  ~Sleeper() {
    if (process_ == nullptr) return;
    // Ends the child even when an assertion aborts the test early, so no 60-second sleepers are
    // left running.
    TerminateProcess(process_, 0);
    WaitForSingleObject(process_, 10000);
    CloseHandle(process_);
  }
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;
  bool started() const { return process_ != nullptr; }
  uint32_t pid() const { return pid_; }
  void end() {
    TerminateProcess(process_, 0);
    // Waits, for up to 10 seconds, so the process has exited before the next check; the handle
    // stays open until the destructor.
    WaitForSingleObject(process_, 10000);
  }

 private:
  HANDLE process_ = nullptr;
  uint32_t pid_ = 0;
};

// A temporary file's writer is alive while its process runs, and only when
// that process started before the file was written (ids are reused).
TEST_F(SettingsOsFiles, WriterAliveTellsARunningWriterFromAnEndedOrNewerOne) {
  EXPECT_EQ(os_.currentProcessId(), GetCurrentProcessId());
  const std::string file = path("QVF_Inverse.ini.1.tmp");
  Sleeper before(60000);
  ASSERT_TRUE(before.started());
  // The 50 ms pauses put the start of before, the file's write time and the start of after clearly
  // apart in time.
  Sleep(50);
  ASSERT_TRUE(putFile(file, bytesOf("half")));
  Sleep(50);
  Sleeper after(60000);
  ASSERT_TRUE(after.started());
  EXPECT_TRUE(os_.writerAlive(before.pid(), file));
  // This process started before it wrote the file, so it counts as a live writer of it.
  EXPECT_TRUE(os_.writerAlive(os_.currentProcessId(), file));
  EXPECT_FALSE(os_.writerAlive(after.pid(), file)) << "started after the file was written";
  // Whether a process runs, whatever a file's time says.
  EXPECT_TRUE(os_.processRunning(after.pid()));
  EXPECT_TRUE(os_.processRunning(before.pid()));
  before.end();
  EXPECT_FALSE(os_.writerAlive(before.pid(), file)) << "has ended";
  EXPECT_FALSE(os_.processRunning(before.pid())) << "has ended";
  EXPECT_FALSE(os_.writerAlive(0x7FFFFFF0u, file)) << "no such process";
  EXPECT_FALSE(os_.processRunning(0x7FFFFFF0u)) << "no such process";
}

// --- wide paths ------------------------------------------------------------

// Every file operation works in a folder whose name no ANSI code page holds.
TEST_F(SettingsOsFiles, FilesInAFolderNamedOutsideTheAnsiCodePage) {
  // The folder name is given as UTF-8 bytes and must reach the system unchanged through the
  // wide-character calls.
  const std::string folder = folder_ + "\xE6\x8F\x92\xE4\xBB\xB6 \xC3\xBC \xD0\xAF\\";  // "插件 ü Я"
  os_.createDirectory(folder);
  const std::wstring wideFolder = win32::toWide(folder);
  const DWORD attributes = GetFileAttributesW(wideFolder.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(win32::toUtf8(wideFolder), folder);

  const std::string file = folder + "QVF_Inverse.ini";
  std::vector<uint8_t> out;
  // The missing file is created empty; the rewrite that follows gives it contents, so the replace
  // below makes a backup that removeFile then finds.
  EXPECT_EQ(os_.readWholeFile(file, out), FileRead::Ok);  // created empty
  ASSERT_EQ(os_.rewriteInPlace(file, bytesOf("old")), 0u);  // a version worth a backup
  const std::string temp = file + ".42.tmp";
  EXPECT_EQ(os_.writeNewFile(temp, bytesOf("new")), 0u);
  EXPECT_EQ(os_.listFiles(folder, "QVF_Inverse.ini.", ".tmp"), (std::vector<std::string>{"QVF_Inverse.ini.42.tmp"}));
  EXPECT_TRUE(os_.writerAlive(os_.currentProcessId(), temp));
  EXPECT_EQ(os_.replaceFile(temp, file, file + ".bak"), 0u);
  EXPECT_EQ(os_.readWholeFile(file, out), FileRead::Ok);
  EXPECT_TRUE(out == bytesOf("new"));
  EXPECT_EQ(os_.rewriteInPlace(file, bytesOf("newer")), 0u);
  EXPECT_EQ(os_.readWholeFile(file, out), FileRead::Ok);
  EXPECT_TRUE(out == bytesOf("newer"));
  EXPECT_EQ(os_.resolveLinks(file), file);
  EXPECT_TRUE(os_.removeFile(file + ".bak"));
  EXPECT_TRUE(os_.removeFile(file));
  // RemoveDirectoryW succeeds only on an empty folder, which proves the operations left no stray
  // files.
  EXPECT_TRUE(RemoveDirectoryW(wideFolder.c_str()));
}

TEST(SettingsOsText, Utf8AndUtf16RoundTrip) {
  // The text includes a character that takes two UTF-16 units, so conversion must handle more than
  // one unit per character.
  const std::string utf8 = "C:\\\xE6\x8F\x92\xE4\xBB\xB6\\\xF0\x9F\x93\xBA \xC3\xBC.ini";
  const std::wstring wide = L"C:\\\x63D2\x4EF6\\\xD83D\xDCFA \x00FC.ini";
  EXPECT_EQ(win32::toWide(utf8), wide);
  EXPECT_EQ(win32::toUtf8(wide), utf8);
  // Empty text converts to empty text in both directions.
  EXPECT_EQ(win32::toWide(""), L"");
  EXPECT_EQ(win32::toUtf8(L""), "");
}

TEST_F(SettingsOsFiles, SleepMsWaitsAtLeastAboutThatLong) {
  // Subtracting unsigned tick values still gives the elapsed time if the counter wraps.
  const DWORD start = GetTickCount();
  os_.sleepMs(60);
  // The tick counter's granularity is coarse; the call must not return at once.
  EXPECT_GE(GetTickCount() - start, 30u);
}

// --- version, folders, command line ----------------------------------------

TEST(SettingsOsSystem, GetVersionFillsTheRecordForBothRecordSizes) {
  win32::WindowsSettingsOs os;
  OsVersion extended;
  // The test calls 156 the extended record size and 148 the plain one.
  ASSERT_TRUE(os.getVersion(extended, 156));
  EXPECT_EQ(extended.platformId, static_cast<uint32_t>(VER_PLATFORM_WIN32_NT));
  EXPECT_GE(extended.majorVersion, 5u);
  // The last element of csdVersion must be NUL, so the service-pack text is terminated even at
  // full length.
  EXPECT_EQ(extended.csdVersion[sizeof(extended.csdVersion) - 1], '\0');

  OsVersion plain;
  // The plain size must give the same values as the extended one for every field the two share.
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
  // Sizes just beside the two accepted ones, plus 0, 4 and 4096, must all fail.
  for (uint32_t size : {0u, 4u, 147u, 149u, 155u, 157u, 4096u}) {
    OsVersion version;
    version.majorVersion = 77;
    EXPECT_FALSE(os.getVersion(version, size)) << size;
    // A failed call leaves the record untouched; the 77 planted before the call is still there.
    EXPECT_EQ(version.majorVersion, 77u) << size;
  }
}

TEST(SettingsOsSystem, AppDataFolderIsTheUsersRoamingFolder) {
  win32::WindowsSettingsOs os;
  std::string folder;
  ASSERT_TRUE(os.getAppDataFolder(folder));
  ASSERT_FALSE(folder.empty());
  // The folder comes back with no trailing backslash.
  EXPECT_NE(folder.back(), '\\');
  EXPECT_TRUE(isFolder(folder)) << folder;
  char fromEnvironment[MAX_PATH] = {};
  DWORD n = GetEnvironmentVariableA("APPDATA", fromEnvironment, MAX_PATH);
  // The comparison only runs when APPDATA is set and fits, since 0 means unset and a value of
  // MAX_PATH or more means the buffer was too small.
  if (n > 0 && n < MAX_PATH) {
    EXPECT_EQ(lstrcmpiA(folder.c_str(), fromEnvironment), 0) << folder;
  }
}

TEST(SettingsOsSystem, HostExePathIsThisProgramsFullPath) {
  win32::WindowsSettingsOs os;
  const std::string exe = os.hostExePath();
  ASSERT_GT(exe.size(), 3u);
  // A drive-letter path: the second and third characters are a colon and a backslash.
  EXPECT_EQ(exe.substr(1, 2), ":\\") << exe;
  const std::string name = "\\settings_os_test.exe";
  ASSERT_GT(exe.size(), name.size());
  // The executable name is compared without regard to case, as the file system treats it.
  EXPECT_EQ(lstrcmpiA(exe.substr(exe.size() - name.size()).c_str(), name.c_str()), 0) << exe;
  EXPECT_TRUE(isFile(exe)) << exe;
}

// A child process started with a known command line reports exactly that
// line: the instance switches pass through as typed, case and all.
TEST(SettingsOsSystem, CommandLineIsTheLineAsTyped) {
  win32::WindowsSettingsOs os;
  const std::string exe = os.hostExePath();
  // The double space, the mixed-case switches and the quoted argument must all come back exactly
  // as typed.
  std::string line = "\"" + exe + "\" " + kPrintCommandLine + "  -INST:a /inst:5 \"two words\"";

  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
  // Only the write end is inherited; the child gets no copy of the read end.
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
  // The parent closes its copy of the write end, even when the start failed; then the read loop
  // ends once the child exits and its copy of the write end is closed.
  CloseHandle(writeEnd);
  ASSERT_TRUE(started) << GetLastError();
  std::string output;
  char chunk[512];
  DWORD got = 0;
  while (ReadFile(readEnd, chunk, sizeof(chunk), &got, nullptr) && got > 0) output.append(chunk, got);
  // Reading until end of pipe already means the child is done; the wait, of up to 30 seconds, only
  // reaps it before the handles are closed.
  WaitForSingleObject(process.hProcess, 30000);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CloseHandle(readEnd);
  // The brackets printed by main show any leading or trailing spaces in the reported line.
  EXPECT_EQ(output, "[" + line + "]");
}

}  // namespace
}  // namespace qvf::test

int main(int argc, char** argv) {
  // The helper modes are checked before InitGoogleTest, so a child started with them never runs
  // the tests.
  if (argc == 3 && std::string(argv[1]) == qvf::test::kSleep) {
    Sleep(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
    return 0;
  }
  if (argc >= 2 && std::string(argv[1]) == qvf::test::kPrintCommandLine) {
    qvf::win32::WindowsSettingsOs os;
    // Prints the line between brackets and flushes, so all of it reaches the pipe before the
    // process returns.
    std::printf("[%s]", os.commandLine().c_str());
    std::fflush(stdout);
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
