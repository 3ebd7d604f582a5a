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

TEST_F(SaveFaultTest, WritesATemporaryFileAndReplacesTheOldOne) {
  store.saveSettings();
  EXPECT_EQ(fileText(), newFile());
  EXPECT_FALSE(os.exists(kTempPath));
  EXPECT_EQ(os.calls, (std::vector<std::string>{std::string("writeNewFile ") + kTempPath,
                                                std::string("replaceFile ") + kTempPath + " -> " + kSettingsPath}));
}

struct ReplaceCase {
  const char* name;
  std::deque<uint32_t> errors;  // successive replaceFile results before the fake's own
  uint32_t alwaysFails;
  bool replaced;
  int replaceCalls;
  int sleeps;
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
  EXPECT_EQ(tempRemovals, c.replaced ? 0 : 1);
  for (const std::string& call : os.calls) EXPECT_NE(call, std::string("removeFile ") + kSettingsPath);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ReplaceFaultTest,
    ::testing::Values(
        ReplaceCase{"SharingThenAccessThenDone", {32, 5}, 0, true, 3, 2},
        ReplaceCase{"AccessDeniedForever", {}, 5, false, SettingsStore::kReplaceAttempts,
                    SettingsStore::kReplaceAttempts - 1},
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
}

TEST_F(StoreTest, StaleTemporaryFileIsRemovedAtLoad) {
  withFile(kOldFile);
  os.files[kTempPath] = toBytes("half a file from a killed host");
  load();
  EXPECT_FALSE(os.exists(kTempPath));
  EXPECT_EQ(records().size(), 2u);
  EXPECT_EQ(fileText(), kOldFile);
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

TEST_F(StoreTest, MissingFolderWritesNothingAndCrashesNothing) {
  os.folders.erase("C:\\Host\\Plugins");
  os.folders.erase("C:\\Host");  // the Plugins folder cannot be created either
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
