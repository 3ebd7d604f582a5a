// The settings store: loading sections into records, following channels,
// Common mode, snapshots and the saved file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/settings/store_fixture.h"

namespace qvf::test {
namespace {

const std::string kExample = crlf(
    "[DIALOG]\nDlgWndPosX=200\nDlgWndPosY=150\n"
    "[SETTINGS]\nCommon=1\n"
    "[COMMON]\nHMirror=0\nVMirror=0\nInvColor=0\n"
    "[105]\nHMirror=1\nVMirror=0\nInvColor=1\n"
    "[-7]\nHMirror=0\nVMirror=1\nInvColor=0\n");

// Starting from no file, each channel record is created by selecting it with Common mode off, so
// the switch edits land in the records of channels 105 and -7 rather than in COMMON's. Common mode
// is turned back on only before saving, and the saved text must then equal kExample byte for byte.
TEST_F(StoreTest, SavesTheExampleFileByteForByte) {
  load();
  EXPECT_EQ(store.settingsPath(), kSettingsPath);
  store.setCommonMode(0);
  EXPECT_EQ(store.selectChannel(105), 1);
  setSwitches(1, 0, 1);
  EXPECT_EQ(store.selectChannel(-7), 1);
  setSwitches(0, 1, 0);
  store.setCommonMode(1);
  store.setDialogPos(200, 150);
  store.saveSettings();
  EXPECT_EQ(fileText(), kExample);
  EXPECT_TRUE(os.temporaryFiles().empty());
  // The save leaves the working record alone: in Common mode it is COMMON's,
  // not the last record written (channel -7's).
  const SettingsRecord working = store.currentRecordCopy();
  EXPECT_EQ(working.key, 0);
  EXPECT_EQ(switches(), (Switches{0, 0, 0}));
}

TEST_F(StoreTest, AnUnchangedRunLeavesTheFileUntouched) {
  withFile(kExample);
  load();
  // Each Rec reads as key, then HMirror, VMirror and InvColor. COMMON is the key-0 record at the
  // front, and the channel records follow in file order.
  EXPECT_EQ(records(), (std::vector<Rec>{{0, 0, 0, 0}, {105, 1, 0, 1}, {-7, 0, 1, 0}}));
  int32_t x = 0, y = 0;
  store.getDialogPos(x, y);
  EXPECT_EQ(x, 200);
  EXPECT_EQ(y, 150);
  EXPECT_EQ(store.isCommonMode(), 1);
  // Switching channels and taking and restoring a snapshot change no stored value, so the save
  // finds identical text and calls neither the new-file write nor the replace.
  for (int64_t channel : {105, -7, 105, 105}) store.selectChannel(channel);
  store.takeSnapshot();
  store.restoreSnapshot();
  store.saveSettings();
  EXPECT_EQ(os.writeNewFileCalls, 0);
  EXPECT_EQ(os.replaceFileCalls, 0);
  EXPECT_EQ(fileText(), kExample);
}

TEST_F(StoreTest, SameValuesInOtherLineEndsAreRewritten) {
  std::string lfOnly = kExample;
  std::erase(lfOnly, '\r');
  withFile(lfOnly);
  load();
  store.saveSettings();
  // Only the line ends differ from what the store writes, so the texts do not match and the file
  // is written once in CRLF form.
  EXPECT_EQ(os.writeNewFileCalls, 1);
  EXPECT_EQ(fileText(), kExample);
}

TEST_F(StoreTest, MissingFileIsCreatedEmptyAtLoadAndFilledAtSave) {
  load();
  ASSERT_TRUE(os.exists(kSettingsPath));
  EXPECT_EQ(fileText(), "");
  EXPECT_EQ(store.isCommonMode(), 1);
  int32_t x = 0, y = 0;
  store.getDialogPos(x, y);
  // With no DIALOG section the position defaults to -100, -100, and with no SETTINGS section
  // Common mode is on.
  EXPECT_EQ(x, -100);
  EXPECT_EQ(y, -100);
  // -1 means that no channel has been selected since the load.
  EXPECT_EQ(store.currentIndex(), -1);
  EXPECT_EQ(store.selectChannel(9), 1);
  EXPECT_EQ(switches(), (Switches{0, 0, 0}));
  // The host callback reports only channel 9, and 9 lies outside 1 to 4, so this is what keeps its
  // section at save.
  HostChannels::all = false;
  HostChannels::known = {9};
  store.saveSettings();
  EXPECT_EQ(fileText(), crlf("[DIALOG]\nDlgWndPosX=-100\nDlgWndPosY=-100\n[SETTINGS]\nCommon=1\n"
                             "[COMMON]\nHMirror=0\nVMirror=0\nInvColor=0\n"
                             "[9]\nHMirror=0\nVMirror=0\nInvColor=0\n"));
}

TEST_F(StoreTest, DefaultSeedsNewChannelsAndIsWrittenBackBeforeCommon) {
  withFile(crlf("[DIALOG]\nDlgWndPosX=10\nDlgWndPosY=20\n"
                "[DEFAULT]\nHMirror=1\nVMirror=1\n"
                "[SETTINGS]\nCommon=0\n"
                "[COMMON]\nInvColor=1\nUnknown=5\n"
                "[9]\nHMirror=1\n"));
  load();
  // The channel section lacks VMirror: 0, not DEFAULT's 1.
  EXPECT_EQ(store.selectChannel(9), 1);
  // A channel section read from the file takes only its own keys, and a missing key reads 0.
  EXPECT_EQ(switches(), (Switches{1, 0, 0}));
  // A channel first seen takes the DEFAULT values.
  EXPECT_EQ(store.selectChannel(20), 1);
  EXPECT_EQ(switches(), (Switches{1, 1, 0}));
  store.saveSettings();
  // DEFAULT is written after SETTINGS and before COMMON with all three keys, although the source
  // put it first and gave no InvColor. COMMON's unknown key is not written back.
  const std::string saved = crlf(
      "[DIALOG]\nDlgWndPosX=10\nDlgWndPosY=20\n[SETTINGS]\nCommon=0\n"
      "[DEFAULT]\nHMirror=1\nVMirror=1\nInvColor=0\n"
      "[COMMON]\nHMirror=0\nVMirror=0\nInvColor=1\n"
      "[9]\nHMirror=1\nVMirror=0\nInvColor=0\n"
      "[20]\nHMirror=1\nVMirror=1\nInvColor=0\n");
  EXPECT_EQ(fileText(), saved);
  // Loaded again, the DEFAULT values still seed new channels, DEFAULT is no
  // channel, and a second save writes it the same way.
  SettingsStore again;
  // A second store loads with module name QVF_Inverse and reads the file just saved, as its keys
  // show.
  again.loadSettings(os, 0, "QVF_Inverse", 0, &HostChannels::exists);
  std::vector<int64_t> keys;
  for (const SettingsRecord& r : again.recordList()) keys.push_back(r.key);
  // DEFAULT does not appear in the record list: only COMMON (key 0) and the two channels do.
  EXPECT_EQ(keys, (std::vector<int64_t>{0, 9, 20}));
  again.setCommonMode(0);
  again.selectChannel(30);
  EXPECT_EQ(again.slot(kSlotHMirror), 1u);
  EXPECT_EQ(again.slot(kSlotVMirror), 1u);
  again.saveSettings();
  EXPECT_EQ(headersOf(fileText()),
            (std::vector<std::string>{"[DIALOG]", "[SETTINGS]", "[DEFAULT]", "[COMMON]", "[9]", "[20]", "[30]"}));
  // Everything before the first channel section, including DEFAULT, comes out of the second save
  // unchanged.
  EXPECT_EQ(fileText().substr(0, saved.find("[9]")), saved.substr(0, saved.find("[9]")));
}

// A source without DEFAULT is saved without one, even after channel 5 is added.
TEST_F(StoreTest, AFileWithoutDefaultIsWrittenWithoutOne) {
  withFile(crlf("[COMMON]\nHMirror=1\n"));
  load();
  store.selectChannel(5);
  store.saveSettings();
  EXPECT_EQ(headersOf(fileText()), (std::vector<std::string>{"[DIALOG]", "[SETTINGS]", "[COMMON]", "[5]"}));
}

// One loading case holds the text before line-end conversion, the records expected after the load
// and the section headers expected after a save.
struct LoadCase {
  const char* name;
  std::string text;
  std::vector<Rec> records;
  std::vector<std::string> savedHeaders;
};
// gtest prints a parameter through PrintTo, so a failing case is shown by its name.
void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

class StoreLoadTest : public StoreTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(StoreLoadTest, ReadsTheChannelSectionsAfterTheMark) {
  const LoadCase& c = GetParam();
  withFile(crlf(c.text));
  load();
  EXPECT_EQ(records(), c.records);
  store.saveSettings();
  EXPECT_EQ(headersOf(fileText()), c.savedHeaders);
}

// These headers head every saved file, whatever the source held.
const std::vector<std::string> kFixed = {"[DIALOG]", "[SETTINGS]", "[COMMON]"};
std::vector<std::string> fixedAnd(std::vector<std::string> channels) {
  std::vector<std::string> all = kFixed;
  all.insert(all.end(), channels.begin(), channels.end());
  return all;
}

INSTANTIATE_TEST_SUITE_P(
    Files, StoreLoadTest,
    ::testing::Values(
        LoadCase{"NamesParsedAsNumbers",
                 "[COMMON]\n[123abc]\nHMirror=1\n[-7]\nVMirror=1\n[abc]\nHMirror=1\n[0]\nInvColor=1\n",
                 {{0, 0, 0, 0}, {123, 1, 0, 0}, {-7, 0, 1, 0}},
                 fixedAnd({"[123]", "[-7]"})},
        LoadCase{"SectionsBeforeCommonDropped",
                 "[5]\nHMirror=1\n[COMMON]\nVMirror=1\n[6]\nInvColor=1\n",
                 {{0, 0, 1, 0}, {6, 0, 0, 1}},
                 fixedAnd({"[6]"})},
        LoadCase{"ChannelSectionsOnlyFirstLineSkipped",
                 "[5]\nHMirror=1\n[6]\nHMirror=1\n[7]\n",
                 {{0, 0, 0, 0}, {6, 1, 0, 0}, {7, 0, 0, 0}},
                 fixedAnd({"[6]", "[7]"})},
        LoadCase{"FirstLineNoHeader",
                 "junk\n[5]\nHMirror=1\n[6]\n",
                 {{0, 0, 0, 0}, {5, 1, 0, 0}, {6, 0, 0, 0}},
                 fixedAnd({"[5]", "[6]"})},
        LoadCase{"ScanAfterSettingsWithoutCommon",
                 "[2]\nHMirror=1\n[SETTINGS]\nCommon=0\n[3]\nVMirror=1\n",
                 {{0, 0, 0, 0}, {3, 0, 1, 0}},
                 fixedAnd({"[3]"})},
        LoadCase{"ScanAfterDialogOnly",
                 "[2]\n[DIALOG]\nDlgWndPosX=1\n[3]\n",
                 {{0, 0, 0, 0}, {3, 0, 0, 0}},
                 fixedAnd({"[3]"})},
        LoadCase{"CommonFoundAfterWrapping",
                 "[COMMON]\nHMirror=1\n[DEFAULT]\nVMirror=1\n[5]\n",
                 {{0, 1, 0, 0}, {5, 0, 0, 0}},
                 {"[DIALOG]", "[SETTINGS]", "[DEFAULT]", "[COMMON]", "[5]"}},
        LoadCase{"DuplicateChannelSections",
                 "[COMMON]\n[5]\nHMirror=1\n[5]\nVMirror=1\n",
                 {{0, 0, 0, 0}, {5, 1, 0, 0}, {5, 0, 1, 0}},
                 fixedAnd({"[5]", "[5]"})},
        LoadCase{"BlanksInsideBracketsReadWhereTheyStand",
                 "[COMMON]\n[ 5 ]\nHMirror=1\n[6]\nHMirror=1\n[5]\nVMirror=1\n",
                 {{0, 0, 0, 0}, {5, 1, 0, 0}, {6, 1, 0, 0}, {5, 0, 1, 0}},
                 fixedAnd({"[5]", "[6]", "[5]"})},
        LoadCase{"BlankHeaderWhoseNumberComesEarlierEnds",
                 "[5]\nHMirror=1\n[COMMON]\n[ 5]\nVMirror=1\n",
                 {{0, 0, 0, 0}, {5, 0, 1, 0}},
                 fixedAnd({"[5]"})},
        LoadCase{"NumberBeyond64BitsWraps",
                 "[COMMON]\n[99999999999999999999]\nHMirror=1\n",
                 {{0, 0, 0, 0}, {7766279631452241919LL, 1, 0, 0}},
                 fixedAnd({"[7766279631452241919]"})},
        LoadCase{"UnknownKeysDropped",
                 "[COMMON]\nHMirror=1\nColor=red\n[Extra]\nA=1\n[8]\nInvColor=1\nX=y\n",
                 {{0, 1, 0, 0}, {8, 0, 0, 1}},
                 fixedAnd({"[8]"})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreTest, DuplicateSectionsSelectTheFirst) {
  withFile(crlf("[SETTINGS]\nCommon=0\n[COMMON]\n[5]\nHMirror=1\n[5]\nVMirror=1\n"));
  load();
  EXPECT_EQ(store.selectChannel(5), 1);
  // Of the two [5] records the first, at index 1, is selected, so HMirror is set and VMirror is
  // not.
  EXPECT_EQ(store.currentIndex(), 1);
  EXPECT_EQ(switches(), (Switches{1, 0, 0}));
}

// Channel 0 selects COMMON at index 0 even with Common mode off. An edit made there stays in
// COMMON after moving to channel 5 and back.
TEST_F(StoreTest, ChannelZeroSelectsTheCommonRecord) {
  withFile(crlf("[SETTINGS]\nCommon=0\n[COMMON]\nHMirror=1\n[5]\nInvColor=1\n"));
  load();
  EXPECT_EQ(store.selectChannel(0), 1);
  EXPECT_EQ(store.currentIndex(), 0);
  EXPECT_EQ(switches(), (Switches{1, 0, 0}));
  store.setSlot(kSlotVMirror, 1);
  EXPECT_EQ(store.selectChannel(5), 1);
  EXPECT_EQ(switches(), (Switches{0, 0, 1}));
  EXPECT_EQ(store.selectChannel(0), 1);
  EXPECT_EQ(switches(), (Switches{1, 1, 0}));
  EXPECT_EQ(records(), (std::vector<Rec>{{0, 1, 1, 0}, {5, 0, 0, 1}}));
}

struct FilterCase {
  const char* name;
  bool withCallback;
  bool all;
  std::set<int64_t> known;
  std::vector<std::string> channels;
};
void PrintTo(const FilterCase& c, std::ostream* out) { *out << c.name; }

class StoreFilterTest : public StoreTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(StoreFilterTest, KeepsChannelsTheHostKnowsAndOneToFour) {
  const FilterCase& c = GetParam();
  // [0] makes no record, so the channel records are 1, 2, 3, 4, 5, -1, 4294967297 and 6.
  withFile(crlf("[COMMON]\n[1]\n[2]\n[3]\n[4]\n[5]\n[-1]\n[4294967297]\n[0]\n[6]\n"));
  load(c.withCallback ? &HostChannels::exists : nullptr);
  HostChannels::all = c.all;
  HostChannels::known = c.known;
  store.saveSettings();
  EXPECT_EQ(headersOf(fileText()), fixedAnd(c.channels));
  if (c.withCallback) {
    // Asked once for every channel record, in list order.
    EXPECT_EQ(HostChannels::asked, (std::vector<int64_t>{1, 2, 3, 4, 5, -1, 4294967297LL, 6}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, StoreFilterTest,
    ::testing::Values(
        FilterCase{"HostKnowsNone", true, false, {}, {"[1]", "[2]", "[3]", "[4]"}},
        FilterCase{"HostKnowsSome", true, false, {5, 4294967297LL}, {"[1]", "[2]", "[3]", "[4]", "[5]", "[4294967297]"}},
        FilterCase{"HostKnowsAll", true, true, {}, {"[1]", "[2]", "[3]", "[4]", "[5]", "[-1]", "[4294967297]", "[6]"}},
        FilterCase{"NoCallbackKeepsAll", false, false, {}, {"[1]", "[2]", "[3]", "[4]", "[5]", "[-1]", "[4294967297]", "[6]"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreTest, SelectReportsChangesAlsoInCommonMode) {
  withFile(crlf("[COMMON]\nHMirror=1\n[5]\nVMirror=1\n[6]\nInvColor=1\n"));
  load();
  ASSERT_EQ(store.isCommonMode(), 1);
  EXPECT_EQ(store.selectChannel(5), 1);
  // selectChannel returns 1 when the selected channel changes and 0 when it stays the same, in
  // Common mode too. Meanwhile the switches keep showing COMMON's values.
  EXPECT_EQ(store.selectChannel(5), 0);
  EXPECT_EQ(switches(), (Switches{1, 0, 0}));  // COMMON's values
  EXPECT_EQ(store.selectChannel(6), 1);
  EXPECT_EQ(switches(), (Switches{1, 0, 0}));
  EXPECT_EQ(store.selectChannel(6), 0);
  EXPECT_EQ(store.selectChannel(5), 1);
  // The index follows the channel even in Common mode: channel 5 is record 1.
  EXPECT_EQ(store.currentIndex(), 1);
}

TEST_F(StoreTest, CommonModeBackAndForth) {
  withFile(crlf("[SETTINGS]\nCommon=0\n[COMMON]\nHMirror=1\n[5]\nVMirror=1\n"));
  load();
  store.selectChannel(5);
  EXPECT_EQ(switches(), (Switches{0, 1, 0}));
  store.setSlot(kSlotInvColor, 1);  // edit the channel's own record
  store.setCommonMode(1);
  EXPECT_EQ(store.isCommonMode(), 1);
  // Turning Common mode on shows COMMON's values, while the InvColor edit made just before stays
  // in channel 5's record.
  EXPECT_EQ(switches(), (Switches{1, 0, 0}));
  store.setSlot(kSlotHMirror, 0);  // edits now go to COMMON
  store.setSlot(kSlotVMirror, 1);
  store.setCommonMode(0);
  // With Common mode off again, channel 5's record shows its VMirror from the file and the earlier
  // InvColor edit. COMMON keeps the two edits made while Common mode was on.
  EXPECT_EQ(switches(), (Switches{0, 1, 1}));
  store.setCommonMode(1);
  EXPECT_EQ(switches(), (Switches{0, 1, 0}));
  EXPECT_EQ(records(), (std::vector<Rec>{{0, 0, 1, 0}, {5, 0, 1, 1}}));
  // The flag is stored unchanged.
  store.setCommonMode(7);
  EXPECT_EQ(store.isCommonMode(), 7);
}

TEST_F(StoreTest, ChannelFirstSeenInCommonModeGetsTheDefaults) {
  withFile(crlf("[DEFAULT]\nInvColor=1\n[COMMON]\nHMirror=1\n"));
  load();
  // Channel 42 is new, so its record is seeded from DEFAULT even while Common mode shows COMMON's
  // switches. The seeded values appear once Common mode is off.
  EXPECT_EQ(store.selectChannel(42), 1);
  EXPECT_EQ(switches(), (Switches{1, 0, 0}));
  store.setCommonMode(0);
  EXPECT_EQ(switches(), (Switches{0, 0, 1}));
  EXPECT_EQ(records(), (std::vector<Rec>{{0, 1, 0, 0}, {42, 0, 0, 1}}));
}

TEST_F(StoreTest, RestoreSnapshotUndoesEditsButKeepsCommonMode) {
  withFile(crlf("[DIALOG]\nDlgWndPosX=1\nDlgWndPosY=2\n[DEFAULT]\nVMirror=1\n[SETTINGS]\nCommon=0\n"
                "[COMMON]\nHMirror=1\n[5]\nInvColor=1\n"));
  load();
  store.selectChannel(5);
  store.setSlot(kSlotHMirror, 1);  // made before opening: kept
  // The snapshot holds the records as they stand at this point, including the HMirror edit on
  // channel 5.
  store.takeSnapshot();
  // While the window is open: edits, a new channel, a mode switch.
  store.setSlot(kSlotInvColor, 0);
  // Channel 77 is new and takes DEFAULT's VMirror.
  store.selectChannel(77);
  EXPECT_EQ(switches(), (Switches{0, 1, 0}));
  store.setSlot(kSlotHMirror, 1);
  store.setCommonMode(1);
  store.setSlot(kSlotInvColor, 1);  // into COMMON
  store.setDialogPos(300, 400);
  // Restoring puts back the record values but neither the Common mode flag nor the dialog position
  // set afterwards.
  store.restoreSnapshot();
  EXPECT_EQ(store.isCommonMode(), 1);
  EXPECT_EQ(switches(), (Switches{1, 0, 0}));
  // The channel met while the window was open keeps its DEFAULT record.
  EXPECT_EQ(records(), (std::vector<Rec>{{0, 1, 0, 0}, {5, 1, 0, 1}, {77, 0, 1, 0}}));
  int32_t x = 0, y = 0;
  store.getDialogPos(x, y);
  EXPECT_EQ(x, 300);
  EXPECT_EQ(y, 400);
  store.setCommonMode(0);
  // Channel 77 stays selected at index 2, and the HMirror edit made on it after the snapshot is
  // gone.
  EXPECT_EQ(store.currentIndex(), 2);
  EXPECT_EQ(switches(), (Switches{0, 1, 0}));
}

TEST_F(StoreTest, RestoreWithoutSnapshotChangesNothing) {
  withFile(crlf("[SETTINGS]\nCommon=0\n[COMMON]\n[5]\nInvColor=1\n"));
  load();
  store.selectChannel(5);
  store.selectChannel(6);  // appended to the (never taken) snapshot as well
  store.setSlot(kSlotHMirror, 1);
  // With no snapshot ever taken, restoring leaves both the HMirror edit and channel 6 in place.
  store.restoreSnapshot();
  EXPECT_EQ(switches(), (Switches{1, 0, 0}));
  EXPECT_EQ(records(), (std::vector<Rec>{{0, 0, 0, 0}, {5, 0, 0, 1}, {6, 0, 0, 0}}));
}

TEST_F(StoreTest, EditsBeforeTheFirstFrameAreNotKeptWithoutCommonMode) {
  withFile(crlf("[SETTINGS]\nCommon=0\n[COMMON]\n[5]\nInvColor=1\n[6]\nVMirror=1\n"));
  load();
  // No channel selected: the working record holds the last record read.
  EXPECT_EQ(store.currentIndex(), -1);
  EXPECT_EQ(switches(), (Switches{0, 1, 0}));
  // With no channel selected and Common mode off, this edit goes to no stored record and is lost
  // at the next select.
  store.setSlot(kSlotHMirror, 1);
  store.selectChannel(5);
  EXPECT_EQ(switches(), (Switches{0, 0, 1}));
  EXPECT_EQ(records(), (std::vector<Rec>{{0, 0, 0, 0}, {5, 0, 0, 1}, {6, 0, 1, 0}}));
}

TEST_F(StoreTest, SlotThreeAndOutOfRangeIndexes) {
  load();
  // Index 3 lies within the record's four slots, yet setSlot leaves it at 0. Indexes outside 0 to
  // 3 write nothing and read back 0.
  store.setSlot(3, 9);
  store.setSlot(-1, 9);
  store.setSlot(4, 9);
  EXPECT_EQ(store.slot(3), 0u);
  EXPECT_EQ(store.slot(-1), 0u);
  EXPECT_EQ(store.slot(4), 0u);
  EXPECT_EQ(store.currentRecordCopy().slots[3], 0u);
}

TEST_F(StoreTest, TheHostWordAndInstanceAreKeptWithoutEffect) {
  withFile(kExample);
  // A nonzero host word and an all-ones instance still produce the same file, so the save writes
  // nothing.
  store.loadSettings(os, 0xDEADBEEFu, "QVF_Inverse", 0xFFFFFFFFu, &HostChannels::exists);
  store.saveSettings();
  EXPECT_EQ(os.writeNewFileCalls, 0);
}

TEST_F(StoreTest, OtherModuleNameUsesItsOwnFile) {
  store.loadSettings(os, 0, "QVF_Other", 0, &HostChannels::exists);
  // The path is the plugin folder plus the module name and .ini, and the load creates an empty
  // file there.
  EXPECT_EQ(store.settingsPath(), "C:\\Host\\Plugins\\QVF_Other.ini");
  EXPECT_TRUE(os.exists("C:\\Host\\Plugins\\QVF_Other.ini"));
}

TEST_F(StoreTest, ASecondLoadStartsFromTheFileAlone) {
  withFile(kExample);
  load();
  store.selectChannel(999);
  load();
  // Loading again rebuilds the list from the file alone, dropping channel 999 and resetting the
  // selection to -1.
  EXPECT_EQ(records(), (std::vector<Rec>{{0, 0, 0, 0}, {105, 1, 0, 1}, {-7, 0, 1, 0}}));
  EXPECT_EQ(store.currentIndex(), -1);
}

// Done leaves the store as it found it: the frame after a save uses the
// selected channel's switches, and a second save writes the same file. Channel
// 7 is met last, so the last record written is not the selected channel's.
struct AfterSaveCase {
  const char* name;
  int32_t common;
  int64_t nextChannel;  // the channel of the first frame after the save
  // How many times the first-frame check runs; the file is saved again between runs.
  int saves;
  Switches expected;  // the switches that frame uses
};
void PrintTo(const AfterSaveCase& c, std::ostream* out) { *out << c.name; }

class StoreAfterSaveTest : public StoreTest, public ::testing::WithParamInterface<AfterSaveCase> {};

TEST_P(StoreAfterSaveTest, TheSelectedChannelKeepsItsRecord) {
  const AfterSaveCase& c = GetParam();
  // DEFAULT sets all three switches, so channel 7, met first after the load, gets {1, 1, 1}.
  withFile(crlf("[DEFAULT]\nHMirror=1\nVMirror=1\nInvColor=1\n[SETTINGS]\nCommon=" + std::to_string(c.common) +
                "\n[COMMON]\nHMirror=1\n[5]\nVMirror=1\n[6]\nInvColor=1\n"));
  load();
  const std::vector<Rec> seen = {{0, 1, 0, 0}, {5, 0, 1, 0}, {6, 0, 0, 1}, {7, 1, 1, 1}};
  store.selectChannel(7);
  store.selectChannel(5);
  store.saveSettings();
  const std::string saved = fileText();
  ASSERT_EQ(headersOf(saved),
            (std::vector<std::string>{"[DIALOG]", "[SETTINGS]", "[DEFAULT]", "[COMMON]", "[5]", "[6]", "[7]"}));
  for (int save = 1; save <= c.saves; ++save) {
    SCOPED_TRACE("after save " + std::to_string(save));
    // Only the first check with a channel other than 5 reports a change, which shows that the save
    // kept channel 5 selected. By the second check the new channel is already selected.
    EXPECT_EQ(store.selectChannel(c.nextChannel), save == 1 && c.nextChannel != 5 ? 1 : 0);
    // In Common mode every case sees COMMON's {1, 0, 0}; otherwise each case sees the channel's
    // own record.
    EXPECT_EQ(switches(), c.expected);
    EXPECT_EQ(records(), seen);
    if (save < c.saves) {
      store.saveSettings();
      // A repeated save yields exactly the text of the first.
      EXPECT_EQ(fileText(), saved);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Saves, StoreAfterSaveTest,
    ::testing::Values(AfterSaveCase{"CommonSameChannelOnce", 1, 5, 1, {1, 0, 0}},
                      AfterSaveCase{"CommonSameChannelTwice", 1, 5, 2, {1, 0, 0}},
                      AfterSaveCase{"CommonOtherChannelOnce", 1, 6, 1, {1, 0, 0}},
                      AfterSaveCase{"CommonOtherChannelTwice", 1, 6, 2, {1, 0, 0}},
                      AfterSaveCase{"OwnSameChannelOnce", 0, 5, 1, {0, 1, 0}},
                      AfterSaveCase{"OwnSameChannelTwice", 0, 5, 2, {0, 1, 0}},
                      AfterSaveCase{"OwnOtherChannelOnce", 0, 6, 1, {0, 0, 1}},
                      AfterSaveCase{"OwnOtherChannelTwice", 0, 6, 2, {0, 0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvf::test
