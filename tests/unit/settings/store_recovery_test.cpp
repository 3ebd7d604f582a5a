// The settings are never silently lost: a save cut off between removing the
// old file and naming the new one is recovered at the next load, a host
// folder that takes no file sends the settings to the per-user folder, and
// two hosts saving one file keep each other's changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/settings/store_fixture.h"

namespace qvf::test {
namespace {

const std::string kPlugins = "C:\\Host\\Plugins\\";

const std::string kOldText = crlf(
    "[DIALOG]\nDlgWndPosX=1\nDlgWndPosY=2\n[SETTINGS]\nCommon=0\n"
    "[COMMON]\nHMirror=0\nVMirror=0\nInvColor=0\n"
    "[5]\nHMirror=1\nVMirror=0\nInvColor=0\n");
const std::string kNewText = crlf(
    "[DIALOG]\nDlgWndPosX=7\nDlgWndPosY=8\n[SETTINGS]\nCommon=0\n"
    "[COMMON]\nHMirror=0\nVMirror=0\nInvColor=0\n"
    "[5]\nHMirror=0\nVMirror=1\nInvColor=0\n"
    "[6]\nHMirror=0\nVMirror=0\nInvColor=1\n");

// ---------------------------------------------------------------- a save cut off

// What a save cut between removing the old file and naming the new one (a
// file system without an atomic replace) leaves: no settings file, the new
// text under the writer's temporary name, the old file under its second name.
struct CutCase {
  const char* name;
  std::string newText;  // the writer's .tmp; empty: none
  std::string oldText;  // the writer's .tmp.bak; empty: none
  bool expectNew;       // the new text is the one restored
};
void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

class CutSaveTest : public StoreTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutSaveTest, SettingsComeBackFromTheFilesOfTheCutSave) {
  const CutCase& c = GetParam();
  const std::string temp = kPlugins + "QVF_Inverse.ini.977.tmp", second = temp + ".bak";
  if (!c.newText.empty()) os.files[temp] = toBytes(c.newText);
  if (!c.oldText.empty()) os.files[second] = toBytes(c.oldText);
  // Init twice, as when the first host after the cut ends before Done: the
  // files stay until a save has put the settings file back.
  for (int round = 0; round < 2; ++round) {
    SettingsStore again;
    again.loadSettings(os, 0, "QVF_Inverse", 0, &HostChannels::exists);
    int32_t x = 0, y = 0;
    again.getDialogPos(x, y);
    EXPECT_EQ(x, c.expectNew ? 7 : 1) << "round " << round;
    EXPECT_EQ(again.isCommonMode(), 0);
    EXPECT_FALSE(os.exists(kSettingsPath)) << "no empty file in its place before the save";
    EXPECT_EQ(os.exists(temp), !c.newText.empty());
    EXPECT_EQ(os.exists(second), !c.oldText.empty());
  }
  load();
  EXPECT_EQ(records().size(), c.expectNew ? 3u : 2u);
  // Nothing changed in this session, yet the file is put back.
  store.saveSettings();
  EXPECT_EQ(fileText(), c.expectNew ? kNewText : kOldText);
  EXPECT_FALSE(os.exists(temp));
  EXPECT_FALSE(os.exists(second));
  EXPECT_FALSE(os.exists(kTempPath));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, CutSaveTest,
    ::testing::Values(CutCase{"WholeNewTextAndOldFile", kNewText, kOldText, true},
                      CutCase{"WholeNewTextOnly", kNewText, "", true},
                      CutCase{"OldFileOnly", "", kOldText, false},
                      // The new text cut off, or its end never written (zeros
                      // on FAT): the old file is the one to trust.
                      CutCase{"NewTextCutOff", kNewText.substr(0, kNewText.size() - 5), kOldText, false},
                      CutCase{"NewTextEndsInZeros", kNewText.substr(0, 60) + std::string(40, '\0'), kOldText, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The same files while the settings file exists: the save completed, they go.
TEST_F(StoreTest, FilesOfAFinishedSaveGoWhenTheSettingsFileExists) {
  withFile(kNewText);
  os.files[kPlugins + "QVF_Inverse.ini.977.tmp"] = toBytes(kNewText);
  os.files[kPlugins + "QVF_Inverse.ini.977.tmp.bak"] = toBytes(kOldText);
  load();
  EXPECT_FALSE(os.exists(kPlugins + "QVF_Inverse.ini.977.tmp"));
  EXPECT_FALSE(os.exists(kPlugins + "QVF_Inverse.ini.977.tmp.bak"));
  EXPECT_EQ(records().size(), 3u);
}

// A running host's files are its save in progress, never a cut one.
TEST_F(StoreTest, ARunningWritersFilesAreNoCutSave) {
  os.files[kPlugins + "QVF_Inverse.ini.1000.tmp"] = toBytes(kNewText);
  os.files[kPlugins + "QVF_Inverse.ini.1000.tmp.bak"] = toBytes(kOldText);
  os.runningWriters = {1000};
  os.olderThanWriter = {kPlugins + "QVF_Inverse.ini.1000.tmp.bak"};
  load();
  EXPECT_EQ(records().size(), 1u) << "defaults";
  EXPECT_TRUE(os.exists(kPlugins + "QVF_Inverse.ini.1000.tmp"));
  EXPECT_TRUE(os.exists(kPlugins + "QVF_Inverse.ini.1000.tmp.bak"));
}

// ---------------------------------------------------------------- no room in the host's folder

const std::string kPerUserPath = "C:\\Users\\tv\\AppData\\Roaming\\Quorvane\\Plugins\\QVF_Inverse.ini";

class NoRoomTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    os.noCreateFolders.insert("C:\\Host\\Plugins");  // e.g. under Program Files
  }
};

TEST_F(NoRoomTest, SettingsGoToThePerUserFolderAndAreReadFromThere) {
  load();
  EXPECT_FALSE(os.exists(kSettingsPath));
  store.setCommonMode(0);
  store.selectChannel(5);
  setSwitches(1, 0, 1);
  store.saveSettings();
  EXPECT_FALSE(os.exists(kSettingsPath));
  EXPECT_EQ(headersOf(os.fileText(kPerUserPath)),
            (std::vector<std::string>{"[DIALOG]", "[SETTINGS]", "[COMMON]", "[5]"}));
  EXPECT_EQ(store.settingsPath(), kPerUserPath);
  EXPECT_TRUE(os.temporaryFiles().empty());

  SettingsStore next;
  next.loadSettings(os, 0, "QVF_Inverse", 0, &HostChannels::exists);
  EXPECT_EQ(next.settingsPath(), kPerUserPath);
  next.selectChannel(5);
  EXPECT_EQ(next.slot(kSlotHMirror), 1u);
  EXPECT_EQ(next.slot(kSlotInvColor), 1u);
  // A session that changes something writes there again, with a backup.
  next.selectChannel(6);
  next.saveSettings();
  EXPECT_EQ(headersOf(os.fileText(kPerUserPath)).size(), 5u);
  EXPECT_TRUE(os.exists(kPerUserPath + ".bak"));
  EXPECT_FALSE(os.exists(kSettingsPath));
}

// The per-user folder of an instance, made level by level.
TEST_F(NoRoomTest, AnInstanceGetsItsOwnPerUserFolder) {
  os.commandLineText = "host.exe -inst:3";
  os.folders.insert("C:\\Host\\Instances");
  os.folders.insert("C:\\Host\\Instances\\3");
  os.folders.insert("C:\\Host\\Instances\\3\\Plugins");
  os.noCreateFolders.insert("C:\\Host\\Instances\\3\\Plugins");
  os.folders.erase("C:\\Users\\tv\\AppData\\Roaming\\Quorvane");
  load();
  store.selectChannel(9);
  store.saveSettings();
  EXPECT_NE(os.fileText("C:\\Users\\tv\\AppData\\Roaming\\Quorvane\\Instances\\3\\Plugins\\QVF_Inverse.ini"), "");
  EXPECT_FALSE(os.exists(kPerUserPath));
}

// A save cut off in the per-user folder is recovered there as well.
TEST_F(NoRoomTest, ACutSaveInThePerUserFolderIsRecoveredThere) {
  os.folders.insert("C:\\Users\\tv\\AppData\\Roaming\\Quorvane\\Plugins");
  os.files[kPerUserPath + ".977.tmp"] = toBytes(kNewText);
  os.files[kPerUserPath + ".977.tmp.bak"] = toBytes(kOldText);
  load();
  EXPECT_EQ(store.settingsPath(), kPerUserPath);
  EXPECT_EQ(records().size(), 3u);
  store.saveSettings();
  EXPECT_EQ(os.fileText(kPerUserPath), kNewText);
  EXPECT_FALSE(os.exists(kPerUserPath + ".977.tmp"));
  EXPECT_FALSE(os.exists(kPerUserPath + ".977.tmp.bak"));
  EXPECT_FALSE(os.exists(kSettingsPath));
}

// A file in the host's folder keeps priority over one in the per-user folder.
TEST_F(NoRoomTest, AFileInTheHostsFolderKeepsPriority) {
  withFile(kOldText);
  os.files[kPerUserPath] = toBytes(kNewText);
  load();
  EXPECT_EQ(store.settingsPath(), kSettingsPath);
  EXPECT_EQ(records().size(), 2u);
  store.selectChannel(5);
  setSwitches(0, 0, 1);
  store.saveSettings();
  EXPECT_NE(fileText(), kOldText) << "rewritten in place";
  EXPECT_EQ(os.fileText(kPerUserPath), kNewText);
}

// A full disk is no forbidden folder: the settings stay where they are meant.
TEST_F(StoreTest, AFullDiskSendsNothingToThePerUserFolder) {
  os.readReportsAbsent = true;
  os.failWriteNewFile = true;
  load();
  store.selectChannel(5);
  store.saveSettings();
  EXPECT_FALSE(os.exists(kPerUserPath));
}

// ---------------------------------------------------------------- two hosts, one file

const std::string kSharedText = crlf(
    "[DIALOG]\nDlgWndPosX=1\nDlgWndPosY=2\n[SETTINGS]\nCommon=0\n"
    "[COMMON]\nHMirror=0\nVMirror=0\nInvColor=0\n"
    "[5]\nHMirror=1\nVMirror=0\nInvColor=0\n"
    "[7]\nHMirror=0\nVMirror=0\nInvColor=1\n");

class TwoHostsTest : public StoreTest {
 protected:
  SettingsStore later;  // the second host, started after the first
  void SetUp() override {
    StoreTest::SetUp();
    withFile(kSharedText);
    load();
    later.loadSettings(os, 0, "QVF_Inverse", 0, &HostChannels::exists);
  }
  static Switches switchesOf(SettingsStore& s, int64_t channel) {
    s.selectChannel(channel);
    return {s.slot(kSlotHMirror), s.slot(kSlotVMirror), s.slot(kSlotInvColor)};
  }
};

// Each host meets a channel the other never sees and changes something of its
// own; the host started first saves last: everything of both is in the file.
TEST_F(TwoHostsTest, TheEarlierHostSavingLastKeepsTheOthersChanges) {
  later.selectChannel(22);
  later.setSlot(kSlotVMirror, 1);
  later.selectChannel(7);
  later.setSlot(kSlotHMirror, 1);  // 7 becomes 1,0,1
  later.setDialogPos(300, 400);
  later.saveSettings();

  store.selectChannel(11);
  store.setSlot(kSlotInvColor, 1);
  store.selectChannel(5);
  store.setSlot(kSlotVMirror, 1);  // 5 becomes 1,1,0
  store.saveSettings();

  EXPECT_EQ(fileText(), crlf("[DIALOG]\nDlgWndPosX=300\nDlgWndPosY=400\n[SETTINGS]\nCommon=0\n"
                             "[COMMON]\nHMirror=0\nVMirror=0\nInvColor=0\n"
                             "[5]\nHMirror=1\nVMirror=1\nInvColor=0\n"
                             "[7]\nHMirror=1\nVMirror=0\nInvColor=1\n"
                             "[11]\nHMirror=0\nVMirror=0\nInvColor=1\n"
                             "[22]\nHMirror=0\nVMirror=1\nInvColor=0\n"));
}

// The same record, Common mode and the position changed by both: the later
// save wins for each.
TEST_F(TwoHostsTest, WhatBothChangedIsTheLaterSaves) {
  later.selectChannel(5);
  later.setSlot(kSlotInvColor, 1);
  later.setCommonMode(1);
  later.setDialogPos(300, 400);
  later.saveSettings();
  store.selectChannel(5);
  store.setSlot(kSlotHMirror, 0);
  store.setCommonMode(0);  // the same as loaded: no change of ours
  store.setDialogPos(10, 20);
  store.saveSettings();
  EXPECT_EQ(fileText(), crlf("[DIALOG]\nDlgWndPosX=10\nDlgWndPosY=20\n[SETTINGS]\nCommon=1\n"
                             "[COMMON]\nHMirror=0\nVMirror=0\nInvColor=0\n"
                             "[5]\nHMirror=0\nVMirror=0\nInvColor=0\n"
                             "[7]\nHMirror=0\nVMirror=0\nInvColor=1\n"));
}

// A host that changed nothing does not write, also after the other saved.
TEST_F(TwoHostsTest, AHostThatChangedNothingLeavesTheOthersFile) {
  later.selectChannel(5);
  later.setSlot(kSlotInvColor, 1);
  later.saveSettings();
  const std::string saved = fileText();
  const int writes = os.writeNewFileCalls;
  store.selectChannel(5);
  store.selectChannel(7);
  store.saveSettings();
  EXPECT_EQ(os.writeNewFileCalls, writes);
  EXPECT_EQ(fileText(), saved);
}

// A channel the saving host no longer knows is still dropped, and a DEFAULT
// section the other host's file has now is kept.
TEST_F(TwoHostsTest, TheHostFilterStillDropsItsOwnUnknownChannels) {
  os.files[kSettingsPath] = toBytes(crlf(
      "[DIALOG]\nDlgWndPosX=1\nDlgWndPosY=2\n[SETTINGS]\nCommon=0\n"
      "[DEFAULT]\nHMirror=0\nVMirror=1\nInvColor=0\n"
      "[COMMON]\nHMirror=0\nVMirror=0\nInvColor=0\n"
      "[5]\nHMirror=1\nVMirror=0\nInvColor=0\n"
      "[7]\nHMirror=0\nVMirror=0\nInvColor=1\n"
      "[22]\nHMirror=1\nVMirror=1\nInvColor=1\n"));
  HostChannels::all = false;
  HostChannels::known = {5, 11};
  store.selectChannel(11);
  store.saveSettings();
  EXPECT_EQ(fileText(), crlf("[DIALOG]\nDlgWndPosX=1\nDlgWndPosY=2\n[SETTINGS]\nCommon=0\n"
                             "[DEFAULT]\nHMirror=0\nVMirror=1\nInvColor=0\n"
                             "[COMMON]\nHMirror=0\nVMirror=0\nInvColor=0\n"
                             "[5]\nHMirror=1\nVMirror=0\nInvColor=0\n"
                             "[11]\nHMirror=0\nVMirror=0\nInvColor=0\n"
                             "[22]\nHMirror=1\nVMirror=1\nInvColor=1\n"));
}

}  // namespace
}  // namespace qvf::test
