// Faults around the settings file, through the real DLL and real files: the
// file locked by another process at Init and at Done, a directory in the
// file's place, and (driven by faults.sh, which mounts small file systems) a
// read-only settings folder, a full disk and a host killed while saving. In
// every case: no crash, no hang, the file holds the old settings or the new
// ones whole, and no temporary file stays behind.
//
// Without arguments the program runs its GoogleTest cases. With arguments it
// plays one part for faults.sh or for its own tests:
//   --hold-lock PATH READY RELEASE MS   hold PATH open without sharing until the
//                                       event RELEASE is set or MS have passed
//   --scenario NAME                     one step of a mounted-file-system case
//   --kill-loop FIRST                   save rounds FIRST, FIRST+1, ... until killed
//   --kill-check                        the file after a kill (see killCheck)
//   --kill-final ROUND                  one whole round, then no stray file
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "wine/faults/fault_support.h"

namespace qvf::test {
namespace {

// ---------------------------------------------------------------- lock holder

// A second process that holds the settings file open without sharing.
class LockHolder {
 public:
  // Starts the holder and waits until it has the file open; releases it by
  // itself after holdMs.
  LockHolder(const std::string& path, DWORD holdMs) {
    const std::string tag = std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++counter_);
    readyName_ = "qvf_lock_ready_" + tag;
    releaseName_ = "qvf_lock_release_" + tag;
    ready_ = CreateEventA(nullptr, TRUE, FALSE, readyName_.c_str());
    release_ = CreateEventA(nullptr, TRUE, FALSE, releaseName_.c_str());
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string command = "\"" + std::string(self) + "\" --hold-lock \"" + path + "\" " + readyName_ + " " +
                          releaseName_ + " " + std::to_string(holdMs);
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) return;
    process_ = info.hProcess;
    CloseHandle(info.hThread);
    HANDLE waits[2] = {ready_, process_};
    locked_ = WaitForMultipleObjects(2, waits, FALSE, 20000) == WAIT_OBJECT_0;
  }
  ~LockHolder() {
    release();
    if (ready_ != nullptr) CloseHandle(ready_);
    if (release_ != nullptr) CloseHandle(release_);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool locked() const { return locked_; }
  // Lets the holder close the file and waits for it to end.
  void release() {
    if (process_ == nullptr) return;
    SetEvent(release_);
    WaitForSingleObject(process_, 20000);
    CloseHandle(process_);
    process_ = nullptr;
  }
  // Waits for a holder that releases by itself.
  void join() { release(); }

 private:
  static inline int counter_ = 0;
  std::string readyName_, releaseName_;
  HANDLE ready_ = nullptr, release_ = nullptr, process_ = nullptr;
  bool locked_ = false;
};

int holdLock(const char* path, const char* readyName, const char* releaseName, const char* ms) {
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, readyName);
  HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, releaseName);
  if (ready == nullptr || release == nullptr) return 3;
  SetEvent(ready);
  WaitForSingleObject(release, static_cast<DWORD>(std::strtoul(ms, nullptr, 10)));
  CloseHandle(file);
  return 0;
}

// ---------------------------------------------------------------- GoogleTest cases

class Faults : public ::testing::Test {
 protected:
  void SetUp() override { cleanUp(); }
  void TearDown() override { cleanUp(); }
  static void cleanUp() {
    RemoveDirectoryA(settingsFilePath().c_str());
    clearPluginsFolder();
    faultKnownChannels() = {105, 77};
  }
  static std::string settings() { return readFileOrEmpty(settingsFilePath()); }
  // The old settings after a session that showed channels 105 and 77.
  static std::string savedAfterFrames() {
    return settingsHeader(40, 50, 0) + settingsSection("DEFAULT", {0, 1, 0}) + settingsSection("COMMON", {0, 0, 1}) +
           settingsSection("105", {1, 0, 1}) + settingsSection("77", {0, 1, 0});
  }
  // Frames of 105 (its own record) and of the new channel 77 (DEFAULT values).
  static void framesWithOldSettings(PluginSession& session) {
    EXPECT_TRUE(session.frameTransformedAs(105, {1, 0, 1}));
    EXPECT_TRUE(session.frameTransformedAs(77, {0, 1, 0}));
  }
};

// Another host instance holds the file at Init: the plug-in runs on the
// defaults and does not write them over the file at Done, although the lock
// is gone by then.
TEST_F(Faults, FileLockedByAnotherProcessAtInit) {
  ASSERT_TRUE(writeSettingsFile(oldSettingsText()));
  LockHolder holder(settingsFilePath(), 60000);
  ASSERT_TRUE(holder.locked());
  PluginSession session;
  ASSERT_TRUE(session.ready());
  holder.release();
  EXPECT_TRUE(session.frameTransformedAs(105, {0, 0, 0})) << "defaults in force";
  session.finish();
  EXPECT_EQ(settings(), oldSettingsText());
  EXPECT_EQ(joined(strayFiles()), "");
}

TEST_F(Faults, FileLockedByAnotherProcessFromInitToDone) {
  ASSERT_TRUE(writeSettingsFile(oldSettingsText()));
  LockHolder holder(settingsFilePath(), 60000);
  ASSERT_TRUE(holder.locked());
  {
    PluginSession session;
    ASSERT_TRUE(session.ready());
    EXPECT_TRUE(session.frameTransformedAs(77, {0, 0, 0}));
  }
  holder.release();
  EXPECT_EQ(settings(), oldSettingsText());
  EXPECT_EQ(joined(strayFiles()), "");
}

// Another process holds the file at Done: the replace is retried for a short
// bounded time, then given up; the old file stays whole and the temporary file
// is removed. The next session saves normally.
TEST_F(Faults, FileLockedByAnotherProcessAtDone) {
  ASSERT_TRUE(writeSettingsFile(oldSettingsText()));
  {
    PluginSession session;
    ASSERT_TRUE(session.ready());
    framesWithOldSettings(session);
    LockHolder holder(settingsFilePath(), 60000);
    ASSERT_TRUE(holder.locked());
    session.finish();
    holder.release();
  }
  EXPECT_EQ(settings(), oldSettingsText());
  EXPECT_EQ(joined(strayFiles()), "");

  PluginSession again;
  ASSERT_TRUE(again.ready());
  framesWithOldSettings(again);
  again.finish();
  EXPECT_EQ(settings(), savedAfterFrames());
  EXPECT_EQ(joined(strayFiles()), "");
}

// A lock that goes away while Done retries: the new settings land whole.
TEST_F(Faults, LockReleasedWhileDoneRetries) {
  ASSERT_TRUE(writeSettingsFile(oldSettingsText()));
  PluginSession session;
  ASSERT_TRUE(session.ready());
  framesWithOldSettings(session);
  LockHolder holder(settingsFilePath(), 150);
  ASSERT_TRUE(holder.locked());
  session.finish();
  holder.join();
  EXPECT_EQ(settings(), savedAfterFrames());
  EXPECT_EQ(joined(strayFiles()), "");
}

// A directory where the file belongs: nothing can be read or written; the
// session runs on the defaults, the directory stays, nothing is left behind.
TEST_F(Faults, DirectoryInPlaceOfTheFileAtInit) {
  CreateDirectoryA(pluginsFolder().c_str(), nullptr);
  ASSERT_TRUE(CreateDirectoryA(settingsFilePath().c_str(), nullptr));
  {
    PluginSession session;
    ASSERT_TRUE(session.ready());
    EXPECT_TRUE(session.frameTransformedAs(105, {0, 0, 0}));
  }
  EXPECT_TRUE(isDirectory(settingsFilePath()));
  EXPECT_EQ(joined(strayFiles()), "");
}

// The file replaced by a directory between Init and Done: the save fails
// after its bounded retries and removes its temporary file.
TEST_F(Faults, FileReplacedByDirectoryBeforeDone) {
  ASSERT_TRUE(writeSettingsFile(oldSettingsText()));
  PluginSession session;
  ASSERT_TRUE(session.ready());
  framesWithOldSettings(session);
  ASSERT_TRUE(DeleteFileA(settingsFilePath().c_str()));
  ASSERT_TRUE(CreateDirectoryA(settingsFilePath().c_str(), nullptr));
  session.finish();
  EXPECT_TRUE(isDirectory(settingsFilePath()));
  EXPECT_EQ(joined(strayFiles()), "");
}

// ---------------------------------------------------------------- steps for faults.sh

// Prints what failed and returns 1, or returns 0.
int report(bool ok, const std::string& what) {
  if (!ok) std::fprintf(stderr, "FAILED: %s\n", what.c_str());
  return ok ? 0 : 1;
}

constexpr int64_t kManyFirst = 2000;
constexpr int kManyCount = 600;

// The old settings after a session that showed 105 and the many channels.
std::string savedAfterManyChannels() {
  std::string text = settingsHeader(40, 50, 0) + settingsSection("DEFAULT", {0, 1, 0}) +
                     settingsSection("COMMON", {0, 0, 1}) + settingsSection("105", {1, 0, 1});
  for (int64_t id = kManyFirst; id < kManyFirst + kManyCount; ++id) text += settingsSection(std::to_string(id), {0, 1, 0});
  return text;
}

int scenario(const std::string& name) {
  faultKnownChannels() = {105};
  for (int64_t id = kManyFirst; id < kManyFirst + kManyCount; ++id) faultKnownChannels().insert(id);
  if (name == "prepare") {
    // The old settings, written before the folder is made read-only or full.
    return report(writeSettingsFile(oldSettingsText()), "write the old settings");
  }
  if (name == "readonly-plugins" || name == "disk-full" || name == "disk-freed") {
    int failures = 0;
    {
      PluginSession session;
      if (!session.ready()) return report(false, "load the DLL");
      failures += report(session.frameTransformedAs(105, {1, 0, 1}), "channel 105 with its stored switches");
      session.touchChannels(kManyFirst, kManyCount);
      failures += report(session.frameTransformedAs(kManyFirst, {0, 1, 0}), "a new channel with the DEFAULT switches");
    }
    const std::string expected = name == "disk-freed" ? savedAfterManyChannels() : oldSettingsText();
    const std::string now = readFileOrEmpty(settingsFilePath());
    failures += report(now == expected, name == "disk-freed" ? "the new settings written whole" : "old settings kept whole");
    failures += report(strayFiles().empty(), "no stray file in Plugins: " + joined(strayFiles()));
    return failures != 0 ? 1 : 0;
  }
  if (name == "readonly-fresh") {
    // The host folder itself is read-only and has no Plugins folder yet.
    int failures = 0;
    {
      PluginSession session;
      if (!session.ready()) return report(false, "load the DLL");
      failures += report(session.frameTransformedAs(105, {0, 0, 0}), "defaults in force");
    }
    failures += report(GetFileAttributesA(pluginsFolder().c_str()) == INVALID_FILE_ATTRIBUTES, "no Plugins folder");
    return failures != 0 ? 1 : 0;
  }
  std::fprintf(stderr, "unknown scenario %s\n", name.c_str());
  return 2;
}

// ---------------------------------------------------------------- killed host

// Round r of the kill test shows channels 1000+r .. 1000+r+(r mod 4), and the
// host knows only those: so each round's save drops the previous round's
// channels and writes a text of its own, of varying length.
int64_t roundFirstChannel(long round) { return 1000 + round; }
int roundChannelCount(long round) { return 1 + static_cast<int>(round % 4); }

std::string killVersion(long round) {
  std::string text = settingsHeader(-100, -100, 1) + settingsSection("COMMON", {0, 0, 0});
  for (int i = 0; i < roundChannelCount(round); ++i) text += settingsSection(std::to_string(roundFirstChannel(round) + i), {});
  return text;
}

std::string killLogPath() { return hostFolder() + "rounds.log"; }

// Appends the round's number to the log and makes it durable, before the
// round's Done starts.
void logRound(long round) {
  HANDLE log = CreateFileA(killLogPath().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (log == INVALID_HANDLE_VALUE) return;
  const std::string line = std::to_string(round) + "\r\n";
  DWORD written = 0;
  WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  FlushFileBuffers(log);
  CloseHandle(log);
}

void killRound(long round) {
  faultKnownChannels().clear();
  for (int i = 0; i < roundChannelCount(round); ++i) faultKnownChannels().insert(roundFirstChannel(round) + i);
  PluginSession session;
  if (!session.ready()) std::exit(3);
  session.touchChannels(roundFirstChannel(round), roundChannelCount(round));
  logRound(round);
  session.finish();
}

// The last round whose number reached the log whole.
long lastLoggedRound() {
  const std::string log = readFileOrEmpty(killLogPath());
  long last = -1;
  size_t at = 0;
  for (size_t end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2)
    last = std::strtol(log.c_str() + at, nullptr, 10);
  return last;
}

// After a kill: the file is the version of the last logged round or of the
// one before (the kill may have come before that round's save). Prints which,
// and whether a temporary file was left (the next Init removes it).
int killCheck() {
  const long last = lastLoggedRound();
  const std::string now = readFileOrEmpty(settingsFilePath());
  const bool isLast = now == killVersion(last);
  const bool isBefore = last > 0 && now == killVersion(last - 1);
  std::printf("round %ld: file is %s; stray: %s\n", last, isLast ? "its version" : isBefore ? "the previous version" : "NEITHER",
              joined(strayFiles()).c_str());
  if (!isLast && !isBefore) std::fprintf(stderr, "FAILED: file after a kill in round %ld:\n%s\n", last, now.c_str());
  return isLast || isBefore ? 0 : 1;
}

int killFinal(long round) {
  killRound(round);
  int failures = report(readFileOrEmpty(settingsFilePath()) == killVersion(round), "the last round's version written");
  failures += report(strayFiles().empty(), "no stray file after a whole round: " + joined(strayFiles()));
  return failures != 0 ? 1 : 0;
}

}  // namespace
}  // namespace qvf::test

int main(int argc, char** argv) {
  using namespace qvf::test;
  if (argc == 6 && std::strcmp(argv[1], "--hold-lock") == 0) return holdLock(argv[2], argv[3], argv[4], argv[5]);
  if (argc == 3 && std::strcmp(argv[1], "--scenario") == 0) return scenario(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--kill-loop") == 0) {
    for (long round = std::strtol(argv[2], nullptr, 10);; ++round) killRound(round);
  }
  if (argc == 2 && std::strcmp(argv[1], "--kill-check") == 0) return killCheck();
  if (argc == 3 && std::strcmp(argv[1], "--kill-final") == 0) return killFinal(std::strtol(argv[2], nullptr, 10));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
