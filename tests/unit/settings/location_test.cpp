// Where the settings file lives, resolved against the fake OS.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/location.h"
#include "unit/settings/fake_os.h"

namespace qvf::test {
namespace {

using test::FakeOs;
using test::makeVersion;

struct ClassCase {
  // Version record fields handed to makeVersion.
  uint32_t platform, major, minor;
  // Text whose character at index 1, not index 0, decides some of the classes.
  const char* csd;
  // Expected result of osClass.
  int osClass;
};
// These cases carry no names, so every field is printed to tell a failing one apart.
void PrintTo(const ClassCase& c, std::ostream* out) {
  *out << c.platform << " " << c.major << "." << c.minor << " '" << c.csd << "' -> " << c.osClass;
}

class OsClassTest : public ::testing::TestWithParam<ClassCase> {};

TEST_P(OsClassTest, ClassifiesTheVersionRecord) {
  const ClassCase& c = GetParam();
  EXPECT_EQ(osClass(makeVersion(c.platform, c.major, c.minor, c.csd)), c.osClass)
      << c.platform << " " << c.major << "." << c.minor << " '" << c.csd << "'";
}

// The cases show that platform 0 gives 1, and platforms 3 and 99 give 0. For platform 1 with major
// 4, minor 0 gives 3 when the character at index 1 is B or C and 2 otherwise, and minor 10 gives 5
// for A or B and 4 otherwise. Minor 90 gives 6, and minor 3 or major 5 give 2. Platform 2 maps
// 5.0, 5.1, 5.2, 6.0 and 6.1 to 8 through 12, and the other listed pairs to 7.
INSTANTIATE_TEST_SUITE_P(
    Versions, OsClassTest,
    ::testing::Values(ClassCase{0, 3, 10, "", 1}, ClassCase{0, 0, 0, " B", 1},
                      ClassCase{1, 4, 0, " B", 3}, ClassCase{1, 4, 0, " C", 3}, ClassCase{1, 4, 0, " A", 2},
                      ClassCase{1, 4, 0, "", 2}, ClassCase{1, 4, 0, "B", 2},  // index 1, not 0
                      ClassCase{1, 4, 10, " A", 5}, ClassCase{1, 4, 10, " B", 5}, ClassCase{1, 4, 10, " C", 4},
                      ClassCase{1, 4, 10, "", 4}, ClassCase{1, 4, 90, " A", 6}, ClassCase{1, 4, 3, "", 2},
                      ClassCase{1, 5, 0, "", 2}, ClassCase{2, 5, 0, "", 8}, ClassCase{2, 5, 1, "", 9},
                      ClassCase{2, 5, 2, "", 10}, ClassCase{2, 5, 3, "", 7}, ClassCase{2, 6, 0, "", 11},
                      ClassCase{2, 6, 1, "", 12}, ClassCase{2, 6, 2, "", 7}, ClassCase{2, 4, 0, "", 7},
                      ClassCase{2, 10, 0, "", 7}, ClassCase{3, 6, 1, "", 0}, ClassCase{99, 0, 0, "", 0}));

struct InstanceCase {
  // Full command line, program path included.
  const char* commandLine;
  // Expected instance name; empty means no instance.
  const char* instance;
};
void PrintTo(const InstanceCase& c, std::ostream* out) { *out << c.commandLine; }

class InstanceTest : public ::testing::TestWithParam<InstanceCase> {};

TEST_P(InstanceTest, TakesOneCharacterAfterTheSwitch) {
  EXPECT_EQ(instanceFromCommandLine(GetParam().commandLine), GetParam().instance) << GetParam().commandLine;
}

// Both "-inst:" and "/inst:" are matched regardless of case, but "inst:" alone is not. The slash
// form outranks the dash form in either order, and of two dash forms the first counts. The name is
// the single character after the colon, with ASCII letters lowered. A switch with nothing after it
// gives an empty name, even when it overrides an earlier dash switch, and a quoted path with
// blanks does not disturb the scan.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, InstanceTest,
    ::testing::Values(InstanceCase{"host.exe", ""}, InstanceCase{"host.exe -inst:3", "3"},
                      InstanceCase{"host.exe -inst:3 /inst:5", "5"}, InstanceCase{"host.exe /inst:5 -inst:3", "5"},
                      InstanceCase{"host.exe -INST:A", "a"}, InstanceCase{"host.exe /Inst:B", "b"},
                      InstanceCase{"host.exe -inst:12", "1"}, InstanceCase{"host.exe -inst:7 -x /inst:", ""},
                      InstanceCase{"host.exe -inst:", ""}, InstanceCase{"host.exe -inst:4 -inst:6", "4"},
                      InstanceCase{"host.exe inst:4", ""}, InstanceCase{"\"C:\\TV HOST\\host.exe\" -inst:z", "z"},
                      // UTF-8: one character is its whole sequence; only ASCII letters are lowered.
                      InstanceCase{"host.exe -inst:\xD0\xAF" "1", "\xD0\xAF"},
                      InstanceCase{"host.exe -inst:\xE6\x8F\x92x", "\xE6\x8F\x92"},
                      InstanceCase{"host.exe -inst:\xF0\x9F\x93\xBA", "\xF0\x9F\x93\xBA"},
                      InstanceCase{"host.exe -inst:\xD0", "\xD0"}));

struct LocationCase {
  const char* name;
  OsVersion version;
  // Value the fake OS reports for the per-user storage setting; any nonzero value selects the
  // per-user folder on versions that honor it.
  uint32_t storeInUsersFolder;
  // Whether the per-user folder lookup succeeds; when it fails, the host folder is used.
  bool appDataWorks;
  const char* commandLine;
  const char* module;
  const char* path;
  const char* instance;
};
void PrintTo(const LocationCase& c, std::ostream* out) { *out << c.name; }

class ResolveTest : public ::testing::TestWithParam<LocationCase> {};

// Besides the path, this checks how it splits into a folder and the module name plus ".ini", that
// the folder ends in "Plugins\\", and that the only directory created is that folder, as the last
// OS call.
TEST_P(ResolveTest, BuildsThePathAndCreatesTheLastFolder) {
  const LocationCase& c = GetParam();
  FakeOs os;
  os.version = c.version;
  os.storeInUsersFolder = c.storeInUsersFolder;
  os.appDataWorks = c.appDataWorks;
  os.commandLineText = c.commandLine;
  SettingsLocation location;
  ASSERT_TRUE(resolveSettingsPath(os, c.module, location));
  EXPECT_EQ(location.settingsPath, c.path);
  EXPECT_EQ(location.instanceName, c.instance);
  EXPECT_EQ(location.moduleName, c.module);
  EXPECT_EQ(location.settingsFileName, std::string(c.module) + ".ini");
  EXPECT_EQ(location.settingsDir + location.settingsFileName, location.settingsPath);
  ASSERT_GE(location.settingsDir.size(), 8u);
  EXPECT_EQ(location.settingsDir.substr(location.settingsDir.size() - 8), "Plugins\\");
  // Exactly one folder is asked for: the settings directory itself.
  EXPECT_EQ(os.callsNamed("createDirectory"), 1);
  EXPECT_EQ(os.calls.back(), "createDirectory " + location.settingsDir);
}

// Version records shared by the cases below; they differ only in platform, major, minor and text.
const OsVersion kSeven = makeVersion(2, 6, 1);
const OsVersion kXp = makeVersion(2, 5, 1);
const OsVersion kNt4 = makeVersion(2, 4, 0);
const OsVersion kMe = makeVersion(1, 4, 90);
const OsVersion k98 = makeVersion(1, 4, 10, " A");

// The per-user setting is honored for the platform-2 records and ignored for the platform-0 and
// platform-1 ones, and a failed per-user lookup falls back to the host folder. An instance name
// adds "Instances\\<name>\\" before "Plugins\\" in either base, and an empty name adds nothing.
INSTANTIATE_TEST_SUITE_P(
    Locations, ResolveTest,
    ::testing::Values(
        LocationCase{"HostFolder", kSeven, 0, true, "host.exe", "QVF_Inverse",
                     "C:\\Host\\Plugins\\QVF_Inverse.ini", ""},
        LocationCase{"PerUser", kSeven, 1, true, "host.exe", "QVF_Inverse",
                     "C:\\Users\\tv\\AppData\\Roaming\\Quorvane\\Plugins\\QVF_Inverse.ini", ""},
        LocationCase{"PerUserAnyNonzero", kXp, 0x100, true, "host.exe", "QVF_Inverse",
                     "C:\\Users\\tv\\AppData\\Roaming\\Quorvane\\Plugins\\QVF_Inverse.ini", ""},
        LocationCase{"PerUserNt4", kNt4, 1, true, "host.exe", "QVF_Inverse",
                     "C:\\Users\\tv\\AppData\\Roaming\\Quorvane\\Plugins\\QVF_Inverse.ini", ""},
        LocationCase{"WindowsMeIgnoresRegistry", kMe, 1, true, "host.exe", "QVF_Inverse",
                     "C:\\Host\\Plugins\\QVF_Inverse.ini", ""},
        LocationCase{"Windows98IgnoresRegistry", k98, 1, true, "host.exe", "QVF_Inverse",
                     "C:\\Host\\Plugins\\QVF_Inverse.ini", ""},
        LocationCase{"Win32sIgnoresRegistry", makeVersion(0, 3, 1), 1, true, "host.exe", "QVF_Inverse",
                     "C:\\Host\\Plugins\\QVF_Inverse.ini", ""},
        LocationCase{"FailedPerUserLookupUsesHostFolder", kSeven, 1, false, "host.exe", "QVF_Inverse",
                     "C:\\Host\\Plugins\\QVF_Inverse.ini", ""},
        LocationCase{"Instance", kSeven, 0, true, "host.exe -inst:5", "QVF_Inverse",
                     "C:\\Host\\Instances\\5\\Plugins\\QVF_Inverse.ini", "5"},
        LocationCase{"BothSwitchesSlashWins", kSeven, 0, true, "host.exe -inst:3 /inst:5", "QVF_Inverse",
                     "C:\\Host\\Instances\\5\\Plugins\\QVF_Inverse.ini", "5"},
        LocationCase{"UpperCaseSwitch", kSeven, 0, true, "HOST.EXE -INST:A", "QVF_Inverse",
                     "C:\\Host\\Instances\\a\\Plugins\\QVF_Inverse.ini", "a"},
        LocationCase{"TwoDigits", kSeven, 0, true, "host.exe -inst:12", "QVF_Inverse",
                     "C:\\Host\\Instances\\1\\Plugins\\QVF_Inverse.ini", "1"},
        LocationCase{"TrailingSlashSwitchClears", kSeven, 0, true, "host.exe -inst:7 /inst:", "QVF_Inverse",
                     "C:\\Host\\Plugins\\QVF_Inverse.ini", ""},
        LocationCase{"SwitchAtEnd", kSeven, 0, true, "host.exe -inst:", "QVF_Inverse",
                     "C:\\Host\\Plugins\\QVF_Inverse.ini", ""},
        LocationCase{"PerUserInstance", kSeven, 1, true, "host.exe /inst:2", "QVF_Inverse",
                     "C:\\Users\\tv\\AppData\\Roaming\\Quorvane\\Instances\\2\\Plugins\\QVF_Inverse.ini", "2"},
        LocationCase{"OtherModuleName", kSeven, 0, true, "host.exe", "QVF_Other",
                     "C:\\Host\\Plugins\\QVF_Other.ini", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// When the extended request fails, a second request with size 148 follows the one with size 156,
// and the per-user path is still produced.
TEST(LocationTest, FallsBackToThePlainVersionRecord) {
  FakeOs os;
  os.extendedVersionWorks = false;
  os.storeInUsersFolder = 1;
  SettingsLocation location;
  ASSERT_TRUE(resolveSettingsPath(os, "QVF_Inverse", location));
  EXPECT_EQ(os.versionSizes, (std::vector<uint32_t>{156, 148}));
  EXPECT_EQ(location.settingsPath, "C:\\Users\\tv\\AppData\\Roaming\\Quorvane\\Plugins\\QVF_Inverse.ini");
}

// With both version requests failing, resolveSettingsPath returns false after exactly those two
// calls and writes no field of the location.
TEST(LocationTest, NoVersionNoChange) {
  FakeOs os;
  os.extendedVersionWorks = false;
  os.plainVersionWorks = false;
  SettingsLocation location;
  location.settingsPath = "unchanged";
  EXPECT_FALSE(resolveSettingsPath(os, "QVF_Inverse", location));
  EXPECT_EQ(location.settingsPath, "unchanged");
  EXPECT_TRUE(location.settingsDir.empty());
  EXPECT_EQ(os.calls, (std::vector<std::string>{"getVersion 156", "getVersion 148"}));
}

// resolveSettingsPath still returns true when the final folder cannot be made, so its result does
// not depend on createDirectory succeeding.
TEST(LocationTest, OnlyTheLastFolderIsCreated) {
  FakeOs os;
  os.commandLineText = "host.exe -inst:5";
  SettingsLocation location;
  ASSERT_TRUE(resolveSettingsPath(os, "QVF_Inverse", location));
  // C:\Host\Instances\5 does not exist, so Plugins cannot be made inside it,
  // and nothing above it is made either.
  EXPECT_EQ(os.folders.count("C:\\Host\\Instances"), 0u);
  EXPECT_EQ(os.folders.count("C:\\Host\\Instances\\5\\Plugins"), 0u);

  // A fresh fake OS without the switch yields the host's own Plugins folder, whose parent exists,
  // so that folder is made.
  FakeOs plain;
  ASSERT_TRUE(resolveSettingsPath(plain, "QVF_Inverse", location));
  EXPECT_EQ(plain.folders.count("C:\\Host\\Plugins"), 1u);
}

}  // namespace
}  // namespace qvf::test
