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

#include <algorithm>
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
  uint32_t pid() const { return process_ != nullptr ? GetProcessId(process_) : 0; }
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

// The id of a process that has ended (a child started and waited for).
uint32_t endedProcessId() {
  const std::string marker = hostFolder() + "holder.txt";
  if (!writeFileText(marker, "x")) return 0;
  LockHolder ended(marker, 60000);
  const uint32_t pid = ended.pid();
  ended.release();
  return pid;
}

// Sets a file's last-write time to January 1st of year.
bool setLastWriteYear(const std::string& path, WORD year) {
  SYSTEMTIME time{};
  time.wYear = year;
  time.wMonth = 1;
  time.wDay = 1;
  FILETIME written{};
  if (!SystemTimeToFileTime(&time, &written)) return false;
  HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool set = SetFileTime(file, nullptr, nullptr, &written) != 0;
  return CloseHandle(file) && set;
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

// ---------------------------------------------------------------- kept and replaced files

std::string backupPath() { return settingsFilePath() + ".bak"; }

// A lock that another process lets go of within a moment at Init (a scanner,
// another instance's Init): the read is retried and the file is used.
TEST_F(Faults, FileHeldBrieflyAtInitIsRead) {
  ASSERT_TRUE(writeSettingsFile(oldSettingsText()));
  LockHolder holder(settingsFilePath(), 150);
  ASSERT_TRUE(holder.locked());
  PluginSession session;
  ASSERT_TRUE(session.ready());
  framesWithOldSettings(session);
  session.finish();
  holder.join();
  EXPECT_EQ(settings(), savedAfterFrames());
  EXPECT_EQ(joined(strayFiles()), "");
}

// An editor's UTF-8 byte order mark: the file is read as if it were not there;
// a save writes the file without one and keeps the marked one as the backup.
TEST_F(Faults, ByteOrderMarkIsSkipped) {
  const std::string marked = "\xEF\xBB\xBF" + oldSettingsText();
  ASSERT_TRUE(writeSettingsFile(marked));
  PluginSession session;
  ASSERT_TRUE(session.ready());
  framesWithOldSettings(session);
  session.finish();
  EXPECT_EQ(settings(), savedAfterFrames());
  EXPECT_EQ(readFileOrEmpty(backupPath()), marked);
}

// DEFAULT written by hand seeds new channels in every run, not just the first.
TEST_F(Faults, DefaultSectionIsKeptAcrossRuns) {
  ASSERT_TRUE(writeSettingsFile(oldSettingsText()));
  for (int64_t channel : {77, 78}) {
    faultKnownChannels().insert(channel);
    PluginSession session;
    ASSERT_TRUE(session.ready());
    EXPECT_TRUE(session.frameTransformedAs(105, {1, 0, 1}));
    EXPECT_TRUE(session.frameTransformedAs(channel, {0, 1, 0})) << "channel " << channel << " from DEFAULT";
  }
  EXPECT_EQ(settings(), savedAfterFrames() + settingsSection("78", {0, 1, 0}));
  EXPECT_EQ(readFileOrEmpty(backupPath()), savedAfterFrames());
}

// Files the plug-in understands nothing of are replaced by its own at Done,
// and wait whole in the backup.
TEST_F(Faults, UnknownFilesSurviveInTheBackup) {
  std::string utf16 = "\xFF\xFE";
  for (char c : oldSettingsText()) utf16 += std::string{c, '\0'};
  std::string random(4096, '\0');
  uint32_t state = 99;
  for (char& c : random) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 16);
  }
  for (const std::string& unknown : {utf16, random}) {
    cleanUp();
    ASSERT_TRUE(writeSettingsFile(unknown));
    {
      PluginSession session;
      ASSERT_TRUE(session.ready());
      EXPECT_TRUE(session.frameTransformedAs(105, {0, 0, 0})) << "defaults";
    }
    EXPECT_EQ(settings(), settingsHeader(-100, -100, 1) + settingsSection("COMMON", {}) + settingsSection("105", {}));
    EXPECT_TRUE(readFileOrEmpty(backupPath()) == unknown);
    EXPECT_EQ(joined(strayFiles()), "");
  }
}

// The hidden and system attributes a user gave the file stay after a save.
TEST_F(Faults, AttributesOfTheFileAreKept) {
  ASSERT_TRUE(writeSettingsFile(oldSettingsText()));
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  ASSERT_TRUE(SetFileAttributesA(settingsFilePath().c_str(), kept));
  {
    PluginSession session;
    ASSERT_TRUE(session.ready());
    framesWithOldSettings(session);
  }
  EXPECT_EQ(settings(), savedAfterFrames());
  EXPECT_EQ(GetFileAttributesA(settingsFilePath().c_str()) & kept, kept);
  EXPECT_EQ(readFileOrEmpty(backupPath()), oldSettingsText());
  SetFileAttributesA(settingsFilePath().c_str(), FILE_ATTRIBUTE_NORMAL);
  SetFileAttributesA(backupPath().c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A read-only file ends the save at once: no waiting for a lock that is not
// there. Done stays well under 50 ms.
TEST_F(Faults, ReadOnlyFileEndsDoneAtOnce) {
  ASSERT_TRUE(writeSettingsFile(oldSettingsText()));
  ASSERT_TRUE(SetFileAttributesA(settingsFilePath().c_str(), FILE_ATTRIBUTE_READONLY));
  PluginSession session;
  ASSERT_TRUE(session.ready());
  framesWithOldSettings(session);
  const double ms = session.finishTimed();
  std::printf("Done on a read-only settings file: %.2f ms\n", ms);
  EXPECT_LT(ms, 50.0);
  EXPECT_EQ(settings(), oldSettingsText());
  EXPECT_EQ(joined(strayFiles()), "");
  SetFileAttributesA(settingsFilePath().c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Init removes a temporary file whose writer has ended, and keeps one whose
// writer still runs (another host saving right now).
TEST_F(Faults, InitRemovesOnlyTemporaryFilesWhoseWriterIsGone) {
  ASSERT_TRUE(writeSettingsFile(oldSettingsText()));
  const std::string marker = hostFolder() + "holder.txt";
  ASSERT_TRUE(writeFileText(marker, "x"));
  uint32_t endedPid = 0;
  {
    LockHolder ended(marker, 60000);
    ASSERT_TRUE(ended.locked());
    endedPid = ended.pid();
  }
  LockHolder running(marker, 60000);
  ASSERT_TRUE(running.locked());
  const std::string live = settingsFilePath() + "." + std::to_string(running.pid()) + ".tmp";
  const std::string dead = settingsFilePath() + "." + std::to_string(endedPid) + ".tmp";
  // The running writer's second name of the old file, which keeps the old
  // file's time: earlier than that writer's start.
  const std::string liveSecond = live + ".bak", deadSecond = dead + ".bak";
  ASSERT_NE(running.pid(), endedPid);
  ASSERT_TRUE(writeFileText(live, "a save in progress"));
  ASSERT_TRUE(writeFileText(dead, "a killed save"));
  ASSERT_TRUE(writeFileText(liveSecond, oldSettingsText()));
  ASSERT_TRUE(writeFileText(deadSecond, oldSettingsText()));
  ASSERT_TRUE(setLastWriteYear(liveSecond, 2001));
  ASSERT_TRUE(setLastWriteYear(deadSecond, 2001));
  {
    PluginSession session;
    ASSERT_TRUE(session.ready());
    EXPECT_TRUE(fileExists(live)) << "the running writer's file stays";
    EXPECT_TRUE(fileExists(liveSecond)) << "the running writer's second name stays";
    EXPECT_FALSE(fileExists(dead)) << "the ended writer's file goes";
    EXPECT_FALSE(fileExists(deadSecond)) << "the ended writer's second name goes";
    framesWithOldSettings(session);
  }
  EXPECT_EQ(settings(), savedAfterFrames());
  EXPECT_EQ(readFileOrEmpty(live), "a save in progress");
  EXPECT_EQ(readFileOrEmpty(liveSecond), oldSettingsText());
  running.release();
  PluginSession after;
  ASSERT_TRUE(after.ready());
  EXPECT_FALSE(fileExists(live)) << "its writer has ended now";
  EXPECT_FALSE(fileExists(liveSecond)) << "its writer has ended now";
  after.finish();
  EXPECT_EQ(joined(strayFiles()), "");
}

// A save cut between removing the old file and naming the new one (a FAT
// disk that lost power, a pulled USB stick) leaves no settings file, the new
// text under the writer's temporary name and the old file under its second
// name. The next Init takes the settings from them (the new text when whole,
// else the old file) and Done puts the file back and removes them.
TEST_F(Faults, ASaveCutOffBetweenRemoveAndRenameIsRecovered) {
  const std::string newText = settingsHeader(40, 50, 0) + settingsSection("DEFAULT", {0, 1, 0}) +
                              settingsSection("COMMON", {0, 0, 1}) + settingsSection("105", {0, 1, 1});
  struct Layout {
    const char* name;
    std::string temp;
    Switches expected105;
  };
  const Layout layouts[] = {
      {"whole new text", newText, {0, 1, 1}},
      {"new text cut off", newText.substr(0, newText.size() - 7), {1, 0, 1}},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    cleanUp();
    ASSERT_TRUE(CreateDirectoryA(pluginsFolder().c_str(), nullptr));
    const std::string temp = settingsFilePath() + "." + std::to_string(endedProcessId()) + ".tmp";
    ASSERT_TRUE(writeFileText(temp, layout.temp));
    ASSERT_TRUE(writeFileText(temp + ".bak", oldSettingsText()));
    {
      PluginSession session;
      ASSERT_TRUE(session.ready());
      EXPECT_TRUE(session.frameTransformedAs(105, layout.expected105)) << "the recovered switches are in force";
    }
    EXPECT_EQ(settings(), settingsHeader(40, 50, 0) + settingsSection("DEFAULT", {0, 1, 0}) +
                              settingsSection("COMMON", {0, 0, 1}) + settingsSection("105", layout.expected105));
    EXPECT_EQ(joined(strayFiles()), "");
  }
}

// A fresh install: Init creates an empty file, Done writes the first
// settings. An empty file is no version to go back to: no backup of it.
TEST_F(Faults, TheFirstSaveKeepsNoBackupOfTheEmptyFile) {
  {
    PluginSession session;
    ASSERT_TRUE(session.ready());
    EXPECT_TRUE(fileExists(settingsFilePath()));
    EXPECT_TRUE(session.frameTransformedAs(105, {}));
  }
  EXPECT_EQ(settings(), settingsHeader(-100, -100, 1) + settingsSection("COMMON", {}) + settingsSection("105", {}));
  EXPECT_FALSE(fileExists(backupPath())) << "backup of " << readFileOrEmpty(backupPath()).size() << " bytes";
}

// ---------------------------------------------------------------- two hosts

constexpr int64_t kHostChannels[2] = {11, 22};

std::string twoHostsBase() { return settingsHeader(-100, -100, 1) + settingsSection("COMMON", {}); }
std::string twoHostsVersion(int host) {
  return twoHostsBase() + settingsSection(std::to_string(kHostChannels[host]), {});
}

// One host of a pair; it knows only its own channel. Without DONE ("-"): Init
// and a frame, READY, then Done once GO is set. With DONE: Init once GO is
// set (while the other host saves), a frame, READY, then Done once DONE is set.
int twoHostsChild(int host, const char* readyName, const char* goName, const char* doneName) {
  faultKnownChannels() = {kHostChannels[host]};
  const bool initAtGo = std::strcmp(doneName, "-") != 0;
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, readyName);
  HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, goName);
  HANDLE done = initAtGo ? OpenEventA(SYNCHRONIZE, FALSE, doneName) : nullptr;
  if (ready == nullptr || go == nullptr || (initAtGo && done == nullptr)) return 3;
  if (initAtGo) WaitForSingleObject(go, 20000);
  PluginSession session;
  if (!session.ready()) return 4;
  session.touchChannels(kHostChannels[host], 1);
  SetEvent(ready);
  WaitForSingleObject(initAtGo ? done : go, 20000);
  session.finish();
  return 0;
}

// The pair of host processes of one round, and the events that pace them.
class HostPair {
 public:
  // initAtGo: the second host starts its Init when the first one's Done starts.
  // doneInTurn: each host calls Done when its own go(host) comes.
  HostPair(int round, bool initAtGo, bool doneInTurn = false) {
    const std::string tag = std::to_string(GetCurrentProcessId()) + "_" + std::to_string(round);
    const std::string goName = "qvf_two_go_" + tag, doneName = "qvf_two_done_" + tag;
    go_ = CreateEventA(nullptr, TRUE, FALSE, goName.c_str());
    done_ = CreateEventA(nullptr, TRUE, FALSE, doneName.c_str());
    if (doneInTurn) {
      for (int host = 0; host < 2; ++host) {
        ownGo_[host] = CreateEventA(nullptr, TRUE, FALSE, (goName + "_" + std::to_string(host)).c_str());
      }
    }
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    for (int host = 0; host < 2; ++host) {
      const std::string readyName = "qvf_two_ready_" + tag + "_" + std::to_string(host);
      ready_[host] = CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
      const bool late = initAtGo && host == 1;
      const std::string hostGo = doneInTurn ? goName + "_" + std::to_string(host) : goName;
      std::string command = "\"" + std::string(self) + "\" --two-hosts-child " + std::to_string(host) + " " +
                            readyName + " " + hostGo + " " + (late ? doneName : "-");
      std::vector<char> line(command.begin(), command.end());
      line.push_back('\0');
      STARTUPINFOA startup{};
      startup.cb = sizeof(startup);
      PROCESS_INFORMATION info{};
      if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        CloseHandle(info.hThread);
        process_[host] = info.hProcess;
      }
    }
  }
  ~HostPair() {
    for (HANDLE handle : {go_, done_, ownGo_[0], ownGo_[1], ready_[0], ready_[1], process_[0], process_[1]}) {
      if (handle != nullptr) CloseHandle(handle);
    }
  }
  HostPair(const HostPair&) = delete;
  HostPair& operator=(const HostPair&) = delete;

  bool started() const { return process_[0] != nullptr && process_[1] != nullptr; }
  bool waitReady(int host) { return WaitForSingleObject(ready_[host], 20000) == WAIT_OBJECT_0; }
  bool waitExit(int host) { return WaitForSingleObject(process_[host], 30000) == WAIT_OBJECT_0; }
  void go() { SetEvent(go_); }
  void go(int host) { SetEvent(ownGo_[host]); }
  void done() { SetEvent(done_); }
  DWORD exitCode(int host) {
    DWORD code = 99;
    GetExitCodeProcess(process_[host], &code);
    return code;
  }

 private:
  HANDLE go_ = nullptr, done_ = nullptr;
  HANDLE ownGo_[2] = {};
  HANDLE ready_[2] = {};
  HANDLE process_[2] = {};
};

// Two hosts without -inst: share one file. One host's Init runs while the
// other one saves: the save in progress lands whole (its temporary file is
// not taken for a killed host's), so the file then holds the second host's
// version (with the first host's channel too when the second read the file
// before the first save landed: its own save takes that channel over) and
// the backup the first one's.
TEST_F(Faults, InitOfAnotherHostDuringASaveLosesNothing) {
  for (int round = 0; round < 8; ++round) {
    ASSERT_TRUE(writeSettingsFile(twoHostsBase()));
    HostPair pair(round, true);
    ASSERT_TRUE(pair.started());
    ASSERT_TRUE(pair.waitReady(0));
    pair.go();
    ASSERT_TRUE(pair.waitReady(1));
    ASSERT_TRUE(pair.waitExit(0));
    pair.done();
    ASSERT_TRUE(pair.waitExit(1));
    EXPECT_EQ(pair.exitCode(0), 0u);
    EXPECT_EQ(pair.exitCode(1), 0u);
    const std::string file = settings();
    EXPECT_TRUE(file == twoHostsVersion(1) ||
                file == twoHostsVersion(1) + settingsSection(std::to_string(kHostChannels[0]), {}))
        << "round " << round << ":\n" << file;
    EXPECT_EQ(readFileOrEmpty(backupPath()), twoHostsVersion(0)) << "round " << round << ": the first save is lost";
    EXPECT_EQ(joined(strayFiles()), "") << "round " << round;
  }
}

// Both hosts call Done at the same moment: each save completes whole (the
// file is one host's version, or the later save's merge of both when it read
// the file after the other's save; the backup the starting file or such a
// version), neither host hangs, and no temporary file stays.
TEST_F(Faults, TwoHostsSavingAtOnceLeaveOneWholeVersion) {
  const std::string own[2] = {settingsSection(std::to_string(kHostChannels[0]), {}),
                              settingsSection(std::to_string(kHostChannels[1]), {})};
  const std::string versions[] = {twoHostsBase(), twoHostsVersion(0), twoHostsVersion(1),
                                  twoHostsBase() + own[0] + own[1], twoHostsBase() + own[1] + own[0]};
  const auto isVersion = [&](const std::string& text, size_t from) {
    return std::find(std::begin(versions) + from, std::end(versions), text) != std::end(versions);
  };
  int merged = 0;
  constexpr int kRounds = 12;
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_TRUE(writeSettingsFile(twoHostsBase()));
    HostPair pair(round, false);
    ASSERT_TRUE(pair.started());
    ASSERT_TRUE(pair.waitReady(0));
    ASSERT_TRUE(pair.waitReady(1));
    pair.go();
    ASSERT_TRUE(pair.waitExit(0));
    ASSERT_TRUE(pair.waitExit(1));
    EXPECT_EQ(pair.exitCode(0), 0u);
    EXPECT_EQ(pair.exitCode(1), 0u);
    const std::string file = settings(), backup = readFileOrEmpty(backupPath());
    EXPECT_TRUE(isVersion(file, 1)) << "round " << round << ":\n" << file;
    EXPECT_TRUE(isVersion(backup, 0)) << "round " << round << ":\n" << backup;
    merged += isVersion(file, 3) ? 1 : 0;
    EXPECT_EQ(joined(strayFiles()), "") << "round " << round;
  }
  std::printf("%d rounds: the last save held both hosts' channels %d times\n", kRounds, merged);
}

// Two hosts on one file, each meeting a channel the other never sees; the
// host started first saves last. Its save takes over what the other one
// saved since: both channels are in the file.
TEST_F(Faults, TwoHostsSavingInTurnKeepEachOthersChannels) {
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(writeSettingsFile(twoHostsBase()));
    HostPair pair(100 + round, false, true);
    ASSERT_TRUE(pair.started());
    ASSERT_TRUE(pair.waitReady(0));
    ASSERT_TRUE(pair.waitReady(1));
    const int first = round == 0 ? 1 : 0;  // the later host saves first, then the other way round
    pair.go(first);
    ASSERT_TRUE(pair.waitExit(first));
    pair.go(1 - first);
    ASSERT_TRUE(pair.waitExit(1 - first));
    EXPECT_EQ(pair.exitCode(0), 0u);
    EXPECT_EQ(pair.exitCode(1), 0u);
    const std::string lastOwn = settingsSection(std::to_string(kHostChannels[1 - first]), {});
    const std::string firstOwn = settingsSection(std::to_string(kHostChannels[first]), {});
    EXPECT_EQ(settings(), twoHostsBase() + lastOwn + firstOwn) << "round " << round;
    EXPECT_EQ(joined(strayFiles()), "") << "round " << round;
  }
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

// Where the settings go when the host's folder takes no file: the user's
// application-data folder + "\\Quorvane\\Plugins\\".
std::string perUserSettingsPath() {
  char buffer[MAX_PATH] = {};
  const DWORD n = GetEnvironmentVariableA("APPDATA", buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::string();
  return std::string(buffer, n) + "\\Quorvane\\Plugins\\QVF_Inverse.ini";
}

// The settings text of a fresh install after frames of these channels.
std::string freshSettingsWith(const std::vector<int64_t>& channels) {
  std::string text = settingsHeader(-100, -100, 1) + settingsSection("COMMON", {});
  for (int64_t id : channels) text += settingsSection(std::to_string(id), {});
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
  if (name == "per-user-first" || name == "per-user-again") {
    // Run by a user who may not write the host's Plugins folder, which holds
    // no settings file: the first session's settings go to the per-user
    // folder, the second one reads them from there and adds its channel.
    const bool again = name == "per-user-again";
    const std::vector<int64_t> shown = again ? std::vector<int64_t>{88} : std::vector<int64_t>{105, 77};
    faultKnownChannels() = {105, 77, 88};
    {
      PluginSession session;
      if (!session.ready()) return report(false, "load the DLL");
      for (int64_t id : shown) session.touchChannels(id, 1);
    }
    const std::string expected = freshSettingsWith(again ? std::vector<int64_t>{105, 77, 88} : shown);
    int failures = report(readFileOrEmpty(perUserSettingsPath()) == expected,
                          "the settings in " + perUserSettingsPath() + ":\n" + readFileOrEmpty(perUserSettingsPath()));
    failures += report(!fileExists(settingsFilePath()), "no settings file in the host's folder");
    return failures != 0 ? 1 : 0;
  }
  if (name == "through-link" || name == "unicode-folder" || name == "replace-denied") {
    // The settings file is a symbolic link (faults.sh made it), or the host
    // runs from a folder no ANSI code page can name (faults.sh compares the
    // files there, which this program's ANSI helpers cannot reach): the old
    // settings are read and the new ones written.
    faultKnownChannels() = {105, 77};
    int failures = 0;
    {
      PluginSession session;
      if (!session.ready()) return report(false, "load the DLL");
      failures += report(session.frameTransformedAs(105, {1, 0, 1}), "channel 105 with its stored switches");
      failures += report(session.frameTransformedAs(77, {0, 1, 0}), "a new channel with the DEFAULT switches");
    }
    const std::string saved = settingsHeader(40, 50, 0) + settingsSection("DEFAULT", {0, 1, 0}) +
                              settingsSection("COMMON", {0, 0, 1}) + settingsSection("105", {1, 0, 1}) +
                              settingsSection("77", {0, 1, 0});
    if (name == "through-link") failures += report(readFileOrEmpty(settingsFilePath()) == saved, "new settings through the link");
    if (name == "replace-denied") {
      // The user may write the file but not rename over it: written in place.
      failures += report(readFileOrEmpty(settingsFilePath()) == saved,
                         "the new settings written:\n" + readFileOrEmpty(settingsFilePath()));
      failures += report(strayFiles().empty(), "no stray file in Plugins: " + joined(strayFiles()));
    }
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
    // The settings went to the per-user folder instead.
    failures += report(readFileOrEmpty(perUserSettingsPath()) == freshSettingsWith({105}),
                       "the settings in " + perUserSettingsPath() + ":\n" + readFileOrEmpty(perUserSettingsPath()));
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
  if (argc == 6 && std::strcmp(argv[1], "--two-hosts-child") == 0) {
    return twoHostsChild(std::atoi(argv[2]) != 0 ? 1 : 0, argv[3], argv[4], argv[5]);
  }
  if (argc == 3 && std::strcmp(argv[1], "--kill-final") == 0) return killFinal(std::strtol(argv[2], nullptr, 10));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
