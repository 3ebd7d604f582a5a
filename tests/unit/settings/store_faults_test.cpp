// The store under failures: a save that cannot complete leaves the old file
// as it was; an unreadable file is never overwritten.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "unit/settings/store_fixture.h"

namespace qvf::test {
namespace {

const std::string kOldFile = crlf(
    "[DIALOG]\nDlgWndPosX=1\nDlgWndPosY=2\n[SETTINGS]\nCommon=0\n"
    "[COMMON]\nHMirror=0\nVMirror=0\nInvColor=0\n"
    "[5]\nHMirror=1\nVMirror=1\nInvColor=1\n");

// Loads the old file and changes one value, so a save must write.
class SaveFaultTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    withFile(kOldFile);
    load();
    store.selectChannel(5);
    store.setSlot(kSlotVMirror, 0);
    os.calls.clear();
  }
  std::string newFile() const {
    return crlf(
        "[DIALOG]\nDlgWndPosX=1\nDlgWndPosY=2\n[SETTINGS]\nCommon=0\n"
        "[COMMON]\nHMirror=0\nVMirror=0\nInvColor=0\n"
        "[5]\nHMirror=1\nVMirror=0\nInvColor=1\n");
  }
};

TEST_F(SaveFaultTest, WritesATemporaryFileAndReplacesTheOldOneKeepingItAsBackup) {
  store.saveSettings();
  EXPECT_EQ(fileText(), newFile());
  EXPECT_EQ(os.fileText(kBackupPath), kOldFile);
  EXPECT_FALSE(os.exists(kTempPath));
  // The file is read again first: another host may have saved since.
  EXPECT_EQ(os.calls, (std::vector<std::string>{
                          std::string("readWholeFile ") + kSettingsPath,
                          std::string("resolveLinks ") + kSettingsPath, std::string("isReadOnlyFile ") + kSettingsPath,
                          std::string("writeNewFile ") + kTempPath,
                          std::string("replaceFile ") + kTempPath + " -> " + kSettingsPath + " (" + kBackupPath + ")"}));
}

// A file the store understood nothing of is replaced at Done, but not lost.
TEST_F(StoreTest, AFileOfUnknownBytesSurvivesAsTheBackup) {
  const std::string utf16 = std::string("\xFF\xFE[\0D\0I\0A\0L\0O\0G\0]\0\r\0\n\0", 22);
  withFile(utf16);
  load();
  store.saveSettings();
  EXPECT_EQ(headersOf(fileText()), (std::vector<std::string>{"[DIALOG]", "[SETTINGS]", "[COMMON]"}));
  EXPECT_EQ(os.fileText(kBackupPath), utf16);
  // The next save keeps the plug-in's own previous version instead.
  const std::string first = fileText();
  store.setDialogPos(5, 5);
  store.saveSettings();
  EXPECT_EQ(os.fileText(kBackupPath), first);
}

struct ReplaceCase {
  const char* name;
  std::deque<uint32_t> errors;  // successive replaceFile results before the fake's own
  uint32_t alwaysFails;
  bool replaced;
  int replaceCalls;
  int sleeps;
  bool inPlace = false;  // replaced by rewriting the file in place
};
void PrintTo(const ReplaceCase& c, std::ostream* out) { *out << c.name; }

class ReplaceFaultTest : public SaveFaultTest, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplaceFaultTest, RetriesSharingErrorsBriefly) {
  const ReplaceCase& c = GetParam();
  os.replaceErrors = c.errors;
  os.replaceAlwaysFails = c.alwaysFails;
  store.saveSettings();
  EXPECT_EQ(fileText(), c.replaced ? newFile() : kOldFile);
  EXPECT_FALSE(os.exists(kTempPath)) << "the temporary file never stays";
  EXPECT_EQ(os.replaceFileCalls, c.replaceCalls);
  EXPECT_EQ(os.sleeps, c.sleeps);
  EXPECT_EQ(os.sleptMs, static_cast<uint32_t>(c.sleeps) * SettingsStore::kReplaceRetryMs);
  // The settings file itself is never deleted.
  int tempRemovals = 0;
  for (const std::string& call : os.calls) tempRemovals += call == std::string("removeFile ") + kTempPath ? 1 : 0;
  EXPECT_EQ(tempRemovals, c.replaced && !c.inPlace ? 0 : 1);
  EXPECT_EQ(os.rewriteInPlaceCalls, c.inPlace ? 1 : 0);
  EXPECT_EQ(os.fileText(kBackupPath), c.replaced && !c.inPlace ? kOldFile : "");
  for (const std::string& call : os.calls) EXPECT_NE(call, std::string("removeFile ") + kSettingsPath);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ReplaceFaultTest,
    ::testing::Values(
        ReplaceCase{"SharingTwiceThenDone", {32, 32}, 0, true, 3, 2},
        // A lasting denial of the replace (the user may write the file but
        // not rename over it): the file is rewritten in place at once.
        ReplaceCase{"AccessDeniedRewritesInPlace", {}, 5, true, 1, 0, true},
        ReplaceCase{"SharingThenAccessDenied", {32, 5}, 0, true, 2, 1, true},
        ReplaceCase{"SharingForever", {}, 32, false, SettingsStore::kReplaceAttempts,
                    SettingsStore::kReplaceAttempts - 1},
        ReplaceCase{"OtherErrorNoRetry", {}, 1392, false, 1, 0},
        ReplaceCase{"SharingThenOtherError", {32}, 112, false, 2, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaveFaultTest, FailedTemporaryWriteLeavesTheOldFile) {
  os.failWriteNewFile = true;  // a full disk
  store.saveSettings();
  EXPECT_EQ(fileText(), kOldFile);
  EXPECT_FALSE(os.exists(kTempPath));
  EXPECT_EQ(os.replaceFileCalls, 0);
  EXPECT_FALSE(os.exists(kBackupPath));
}

// Temporary files beside the settings file at load: those whose writer has
// ended (or is this process) are removed, another running host's save stays,
// and names that are no temporary file of this settings file are left alone.
TEST_F(StoreTest, OnlyTemporaryFilesWhoseWriterIsGoneAreRemovedAtLoad) {
  const std::string plugins = "C:\\Host\\Plugins\\";
  struct Stray {
    std::string name;
    bool removed;
  };
  const std::vector<Stray> strays = {
      {"QVF_Inverse.ini.tmp", true},          // an earlier version's one temporary name
      {"QVF_Inverse.ini.4242.tmp", true},     // this process: it is not saving now
      {"QVF_Inverse.ini.977.tmp", true},      // a host that was killed while saving
      {"QVF_Inverse.ini.1000.tmp", false},    // another host, saving right now
      {"QVF_Inverse.ini.977.tmp.bak", true},  // the killed host's second name of the old file
      // The running host's second name of the old file, which carries the old
      // file's time, earlier than that host's start.
      {"QVF_Inverse.ini.1000.tmp.bak", false},
      // A running process that started after the file was written only reuses
      // the id of a killed writer.
      {"QVF_Inverse.ini.1001.tmp", true},
      {"QVF_Inverse.ini.12x.tmp", false},     // no process id
      {"QVF_Inverse.ini..tmp", false},        // no process id
      {"QVF_Inverse.ini.99999999999.tmp", false},  // no 32-bit process id
      {"QVF_Other.ini.977.tmp", false},       // another module's settings
      {"QVF_Inverse.ini.bak", false},         // the backup
  };
  withFile(kOldFile);
  for (const Stray& stray : strays) os.files[plugins + stray.name] = toBytes("half a file");
  os.runningWriters = {1000, 1001};
  os.olderThanWriter = {plugins + "QVF_Inverse.ini.1000.tmp.bak", plugins + "QVF_Inverse.ini.1001.tmp"};
  load();
  for (const Stray& stray : strays) EXPECT_EQ(os.exists(plugins + stray.name), !stray.removed) << stray.name;
  EXPECT_EQ(records().size(), 2u);
  EXPECT_EQ(fileText(), kOldFile);
  // The running host's file is not taken for a writer of this process's save.
  store.selectChannel(5);
  store.setSlot(kSlotVMirror, 0);
  store.saveSettings();
  EXPECT_EQ(os.fileText(plugins + "QVF_Inverse.ini.1000.tmp"), "half a file");
  // Once that host has ended, the next load removes both of its files.
  os.runningWriters.clear();
  load();
  EXPECT_FALSE(os.exists(plugins + "QVF_Inverse.ini.1000.tmp"));
  EXPECT_FALSE(os.exists(plugins + "QVF_Inverse.ini.1000.tmp.bak"));
}

// Another process holds the file at Init for a moment: the read is retried as
// the replace at Done is, and the file is read.
TEST_F(StoreTest, AFileHeldBrieflyAtLoadIsReadAfterRetries) {
  withFile(kOldFile);
  os.lockedReads[kSettingsPath] = 3;
  load();
  EXPECT_EQ(os.callsNamed("readWholeFile"), 4);
  EXPECT_EQ(os.sleeps, 3);
  EXPECT_EQ(os.sleptMs, 3 * SettingsStore::kReplaceRetryMs);
  EXPECT_EQ(records().size(), 2u);
  EXPECT_EQ(store.isCommonMode(), 0);
}

// Held for longer than the retries last: defaults, and the file is never
// overwritten.
TEST_F(StoreTest, AFileHeldForLongAtLoadGivesDefaultsAndIsNeverWritten) {
  withFile(kOldFile);
  os.lockedReads[kSettingsPath] = -1;
  load();
  EXPECT_EQ(os.callsNamed("readWholeFile"), SettingsStore::kReplaceAttempts);
  EXPECT_EQ(os.sleeps, SettingsStore::kReplaceAttempts - 1);
  EXPECT_EQ(store.isCommonMode(), 1);
  store.selectChannel(5);
  store.saveSettings();
  EXPECT_EQ(os.writeNewFileCalls, 0);
  EXPECT_EQ(fileText(), kOldFile);
}

TEST_F(SaveFaultTest, AReadOnlyFileEndsTheSaveAtOnce) {
  os.readOnly.insert(kSettingsPath);
  store.saveSettings();
  EXPECT_EQ(fileText(), kOldFile);
  EXPECT_EQ(os.sleeps, 0);
  EXPECT_EQ(os.writeNewFileCalls, 0) << "nothing is written first";
  EXPECT_EQ(os.replaceFileCalls, 0);
  EXPECT_EQ(os.rewriteInPlaceCalls, 0);
  EXPECT_FALSE(os.exists(kTempPath));
  EXPECT_FALSE(os.exists(kBackupPath));
}

// A folder that forbids creating files, a file the user may write: the file
// is rewritten in place; no temporary file, no backup.
struct InPlaceCase {
  const char* name;
  std::deque<uint32_t> errors;  // successive rewriteInPlace results before the fake's own
  bool writeBreaksOff;
  bool readOnly;
  bool written;
  int calls;
  int sleeps;
};
void PrintTo(const InPlaceCase& c, std::ostream* out) { *out << c.name; }

class InPlaceTest : public SaveFaultTest, public ::testing::WithParamInterface<InPlaceCase> {};

TEST_P(InPlaceTest, RewritesTheFileWhereNoneCanBeCreated) {
  const InPlaceCase& c = GetParam();
  os.noCreateFolders.insert("C:\\Host\\Plugins");
  os.inPlaceErrors = c.errors;
  os.inPlaceWriteFails = c.writeBreaksOff;
  if (c.readOnly) os.readOnly.insert(kSettingsPath);
  store.saveSettings();
  EXPECT_EQ(fileText(), c.written ? newFile() : kOldFile);
  EXPECT_EQ(os.rewriteInPlaceCalls, c.calls);
  EXPECT_EQ(os.sleeps, c.sleeps);
  EXPECT_EQ(os.replaceFileCalls, 0);
  EXPECT_FALSE(os.exists(kTempPath));
  EXPECT_FALSE(os.exists(kBackupPath));
  if (c.writeBreaksOff) {
    EXPECT_NE(toText(os.inPlaceHalfWritten), kOldFile) << "the fake must break the file";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InPlaceTest,
    ::testing::Values(InPlaceCase{"Written", {}, false, false, true, 1, 0},
                      InPlaceCase{"HeldThenWritten", {32, 32}, false, false, true, 3, 2},
                      InPlaceCase{"HeldForever", {32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32}, false, false, false,
                                  SettingsStore::kReplaceAttempts, SettingsStore::kReplaceAttempts - 1},
                      InPlaceCase{"WriteBreaksOffOldBytesBack", {}, true, false, false, 1, 0},
                      InPlaceCase{"ReadOnlyFileAtOnce", {}, false, true, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A full disk is no refusal of the folder: no in-place write.
TEST_F(SaveFaultTest, AFullDiskDoesNotRewriteInPlace) {
  os.failWriteNewFile = true;
  store.saveSettings();
  EXPECT_EQ(os.rewriteInPlaceCalls, 0);
  EXPECT_EQ(fileText(), kOldFile);
}

// The settings file is a symbolic link: the file it names is replaced, with
// the temporary file and the backup beside it; the link stays.
TEST_F(StoreTest, ASymbolicLinkIsWrittenThrough) {
  const std::string real = "C:\\Users\\tv\\QVF_Inverse.ini";
  os.links[kSettingsPath] = real;
  os.files[real] = toBytes(kOldFile);
  load();
  store.selectChannel(5);
  store.setSlot(kSlotVMirror, 0);
  store.saveSettings();
  EXPECT_NE(os.fileText(real), kOldFile);
  EXPECT_EQ(os.fileText(real + ".bak"), kOldFile);
  EXPECT_FALSE(os.exists(kSettingsPath)) << "the link is no file of its own";
  EXPECT_EQ(os.links.at(kSettingsPath), real);
  EXPECT_EQ(os.callsNamed(std::string("writeNewFile ") + real + ".4242.tmp"), 1);
  EXPECT_FALSE(os.exists(real + ".4242.tmp"));
}

TEST_F(StoreTest, UnreadableFileIsNeverOverwritten) {
  withFile(kOldFile);
  os.unreadable.insert(kSettingsPath);  // locked by another host instance
  load();
  // Runs on defaults.
  EXPECT_EQ(store.isCommonMode(), 1);
  EXPECT_EQ(records().size(), 1u);
  store.setCommonMode(0);
  store.selectChannel(5);
  store.setSlot(kSlotHMirror, 1);
  store.setDialogPos(10, 10);
  store.saveSettings();
  EXPECT_EQ(os.writeNewFileCalls, 0);
  EXPECT_EQ(os.replaceFileCalls, 0);
  EXPECT_EQ(fileText(), kOldFile);
}

TEST_F(StoreTest, FileThatCouldNotBeCreatedIsWrittenAtSave) {
  os.readReportsAbsent = true;
  load();
  store.saveSettings();
  EXPECT_EQ(os.writeNewFileCalls, 1);
  EXPECT_EQ(headersOf(fileText()), (std::vector<std::string>{"[DIALOG]", "[SETTINGS]", "[COMMON]"}));
}

// No host folder to put the Plugins folder in, and no per-user folder
// either: nothing written anywhere, nothing crashes.
TEST_F(StoreTest, MissingFoldersWriteNothingAndCrashNothing) {
  os.folders.erase("C:\\Host\\Plugins");
  os.folders.erase("C:\\Host");  // the Plugins folder cannot be created either
  os.appDataWorks = false;
  load();
  EXPECT_FALSE(os.exists(kSettingsPath));
  store.selectChannel(3);
  store.saveSettings();
  EXPECT_EQ(os.writeNewFileCalls, 1);
  EXPECT_EQ(os.replaceFileCalls, 0);
  EXPECT_TRUE(os.files.empty());
}

TEST_F(StoreTest, NoVersionMeansNoPathAndNoFile) {
  os.extendedVersionWorks = false;
  os.plainVersionWorks = false;
  load();
  EXPECT_EQ(store.settingsPath(), "");
  EXPECT_EQ(os.callsNamed("readWholeFile"), 0);
  EXPECT_EQ(store.isCommonMode(), 1);
  store.selectChannel(3);
  store.saveSettings();
  EXPECT_EQ(os.writeNewFileCalls, 0);
  EXPECT_TRUE(os.files.empty());
}

// Fails every request above the first output buffer.
void* smallAllocator(void* /*context*/, void* block, size_t bytes) {
  if (bytes == 0) {
    std::free(block);
    return nullptr;
  }
  return bytes > 100000 ? nullptr : std::realloc(block, bytes);
}

std::string manyChannels(int count) {
  std::string text = "[SETTINGS]\nCommon=0\n[COMMON]\n";
  for (int i = 1; i <= count; ++i) text += "[" + std::to_string(1000 + i) + "]\nHMirror=1\nVMirror=0\nInvColor=1\n";
  return crlf(text);
}

TEST_F(StoreTest, OutputThatLostLinesIsNotWritten) {
  const std::string old = manyChannels(3000);  // renders to well over 100000 bytes
  withFile(old);
  load();
  store.setOutputReallocator(&smallAllocator, nullptr);
  store.selectChannel(1001);
  store.setSlot(kSlotHMirror, 0);
  store.saveSettings();
  EXPECT_EQ(os.writeNewFileCalls, 0);
  EXPECT_EQ(fileText(), old);
}

TEST_F(StoreTest, LargeFilesGrowTheOutputAndSurviveARoundTrip) {
  const std::string old = manyChannels(3000);
  ASSERT_GT(old.size(), 100000u);
  withFile(old);
  load();
  store.saveSettings();
  // The renderer's form: DIALOG added in front, so it is written once.
  EXPECT_EQ(os.writeNewFileCalls, 1);
  const std::string saved = fileText();
  EXPECT_GT(saved.size(), 100000u);
  SettingsStore again;
  again.loadSettings(os, 0, "QVF_Inverse", 0, &HostChannels::exists);
  EXPECT_EQ(again.recordList().size(), 3001u);
  again.saveSettings();
  EXPECT_EQ(os.writeNewFileCalls, 1) << "the second run changes nothing";
  EXPECT_EQ(fileText(), saved);
}

TEST_F(StoreTest, OperationsBeforeLoadDoNotCrash) {
  EXPECT_EQ(store.slot(kSlotHMirror), 0u);
  EXPECT_EQ(store.selectChannel(5), 1);
  EXPECT_EQ(store.selectChannel(5), 0);
  store.setCommonMode(1);
  store.takeSnapshot();
  store.restoreSnapshot();
  store.saveSettings();  // no OS yet: nothing to write to
  EXPECT_TRUE(os.calls.empty());
}

}  // namespace
}  // namespace qvf::test
