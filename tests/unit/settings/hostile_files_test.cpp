// The golden table of hostile settings files (tests/data/hostile/): each file
// loaded through the store must give the expected window position, Common mode
// and records; the next save must write exactly the expected bytes (or nothing
// when the file already is what the program writes); and that saved text must
// load back to the same records without being rewritten again.
#include <gtest/gtest.h>

#include <sstream>

#include "settings/settings_store.h"
#include "unit/data_files.h"
#include "unit/settings/fake_os.h"

namespace qvf::test {
namespace {

// Loaded puts each input file here, and the saved text is read back from the same path, so this
// must be the file the store uses for the arguments Loaded passes.
constexpr const char* kPath = "C:\\Host\\Plugins\\QVF_Inverse.ini";

// When a .records file says nothing, the dialog position and Common mode are 0, there are no
// records, and a rewrite is expected.
struct Expected {
  int32_t x = 0, y = 0, common = 0;
  std::vector<SettingsRecord> records;
  bool rewritten = true;
};

// The words "dialog X Y", "common N", "record KEY S0 S1 S2" and "rewritten F" may come in any
// order, and each record word adds one record. Any other word makes the parse fail. Only three
// slots are read, so the fourth stays zero from the value-initialised record.
bool parseExpected(const std::string& text, Expected& out) {
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    if (word == "dialog") {
      in >> out.x >> out.y;
    } else if (word == "common") {
      in >> out.common;
    } else if (word == "record") {
      SettingsRecord r{};
      in >> r.key >> r.slots[0] >> r.slots[1] >> r.slots[2];
      out.records.push_back(r);
    } else if (word == "rewritten") {
      int flag = 1;
      in >> flag;
      out.rewritten = flag != 0;
    } else {
      return false;
    }
    // A number that fails to read fails the whole parse, so a broken .records file is reported and
    // never half used.
    if (!in) return false;
  }
  return true;
}

// All four slots are rendered, so a nonzero fourth slot on either side shows in the failure text.
std::string show(const std::vector<SettingsRecord>& list) {
  std::string text;
  for (const SettingsRecord& r : list) {
    text += "{" + std::to_string(r.key) + ": " + std::to_string(r.slots[0]) + "," + std::to_string(r.slots[1]) + "," +
            std::to_string(r.slots[2]) + "," + std::to_string(r.slots[3]) + "} ";
  }
  return text;
}

// This is the channel test given to loadSettings; it answers 1 for any id.
int32_t everyChannelExists(int64_t) { return 1; }

// Each load gets a fresh FakeOs and store. The Plugins folder is added because the fake's
// writeNewFile fails when a file's parent folder is missing.
struct Loaded {
  FakeOs os;
  SettingsStore store;
  explicit Loaded(const std::vector<uint8_t>& file) {
    os.folders.insert("C:\\Host\\Plugins");
    os.files[kPath] = file;
    store.loadSettings(os, 0x10000000u, "QVF_Inverse", 0, &everyChannelExists);
  }
};

// getDialogPos takes no const store, hence the cast. Right after a load, no record is current, so
// the index is -1.
void expectState(const Loaded& loaded, const Expected& expected) {
  int32_t x = 0, y = 0;
  const_cast<SettingsStore&>(loaded.store).getDialogPos(x, y);
  EXPECT_EQ(x, expected.x);
  EXPECT_EQ(y, expected.y);
  EXPECT_EQ(loaded.store.isCommonMode(), expected.common);
  EXPECT_EQ(show(loaded.store.recordList()), show(expected.records));
  EXPECT_EQ(loaded.store.currentIndex(), -1);
}

struct HostileCase {
  const char* name;
  const char* shows;
};

const HostileCase kCases[] = {
    {"nul_line", "a line of one NUL byte is ignored and ends no section"},
    {"nul_only", "a file of one NUL byte gives the defaults"},
    {"bracket_last", "'[' as the last byte ends the section before it"},
    {"no_final_line_end", "the last line without a line end is read"},
    {"key_before_header", "key lines above the first header are never read"},
    {"long_lines", "lines and section names of tens of thousands of bytes"},
    {"key_limits", "channel ids at and beyond the signed 64-bit limits"},
    {"signs_and_blanks", "signs and blanks around numbers and inside brackets"},
    {"cr_only", "CR line ends, CR CR and CR CR CR"},
    {"lf_only", "LF line ends and LF LF"},
    {"mixed_line_ends", "CR LF, LF CR, CR, LF LF, CR CR LF in one file"},
    {"utf8_bom", "a UTF-8 byte-order mark at the start is skipped and not written"},
    {"utf8_bom_late", "a byte-order mark after the start makes its line no header"},
    {"default_kept", "a DEFAULT section is written back before COMMON, without comments"},
    {"default_as_written", "a DEFAULT section where the program writes it: not rewritten"},
    {"cp1251_names", "code page 1251 bytes in section names and keys"},
    {"empty", "an empty file gives the defaults"},
    {"all_blank", "a file of white space only gives the defaults"},
    {"as_written", "a file exactly as written is kept, not rewritten"},
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostileFiles : public ::testing::TestWithParam<HostileCase> {};

// The first load is checked, then saved. It must write once, or not at all when no rewrite is
// expected, leave exactly the .saved bytes and leave no .tmp file. The saved text is then loaded
// again and must give the same state and need no write.
TEST_P(HostileFiles, LoadSaveAndLoadAgain) {
  const std::string base = testDataDir() + "/hostile/" + GetParam().name;
  SCOPED_TRACE(GetParam().shows);
  std::vector<uint8_t> input, saved, expectedText;
  ASSERT_TRUE(readBytes(base + ".ini", input)) << base;
  ASSERT_TRUE(readBytes(base + ".saved", saved)) << base;
  ASSERT_TRUE(readBytes(base + ".records", expectedText)) << base;
  Expected expected;
  ASSERT_TRUE(parseExpected(toText(expectedText), expected)) << "bad " << base << ".records";

  Loaded first(input);
  expectState(first, expected);
  first.store.saveSettings();
  EXPECT_EQ(first.os.writeNewFileCalls, expected.rewritten ? 1 : 0);
  EXPECT_TRUE(first.os.fileText(kPath) == toText(saved)) << "saved:\n" << first.os.fileText(kPath);
  EXPECT_TRUE(first.os.temporaryFiles().empty());

  Loaded second(saved);
  expectState(second, expected);
  second.store.saveSettings();
  EXPECT_EQ(second.os.writeNewFileCalls, 0) << "the saved text must read back to itself";
}

// Each test is named after its case, so a failure names the data file.
INSTANTIATE_TEST_SUITE_P(Golden, HostileFiles, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvf::test
