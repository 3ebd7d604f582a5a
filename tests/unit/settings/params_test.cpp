// Typed values: the decimal parses, the write forms and the parameter table.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "settings/params.h"
#include "unit/settings/fake_os.h"

namespace qvf::test {
namespace {

using test::crlf;
using test::toBytes;
using test::toText;

struct Parse32Case {
  const char* text;
  int32_t value;
};
// Shows the input text and the expected value, because these cases have no names.
void PrintTo(const Parse32Case& c, std::ostream* out) { *out << '"' << c.text << "\" -> " << c.value; }

class ParseInt32Test : public ::testing::TestWithParam<Parse32Case> {};

TEST_P(ParseInt32Test, ParsesLikeAtoi) { EXPECT_EQ(parseInt32(GetParam().text), GetParam().value); }

// The cases show atoi-style parsing: leading C white space, at most one sign, digits up to the
// first non-digit, and 0 when no digit follows. Values out of range wrap modulo 2^32: 2147483648
// becomes INT32_MIN, 4294967296 becomes 0, -4294967295 becomes 1, and 99999999999 minus 23 ×
// 4294967296 leaves 1215752191.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseInt32Test,
    ::testing::Values(Parse32Case{"", 0}, Parse32Case{"0", 0}, Parse32Case{"123", 123}, Parse32Case{"007", 7},
                      Parse32Case{" 1", 1}, Parse32Case{"\t\n\v\f\r 42", 42}, Parse32Case{"1abc", 1},
                      Parse32Case{"123abc", 123}, Parse32Case{"12 34", 12}, Parse32Case{"+5", 5},
                      Parse32Case{"-7", -7}, Parse32Case{"  -100", -100}, Parse32Case{"abc", 0},
                      Parse32Case{"- 5", 0}, Parse32Case{"--5", 0}, Parse32Case{"+-5", 0}, Parse32Case{"-", 0},
                      Parse32Case{"\xA0" "5", 0},  // not white space in this text
                      Parse32Case{"2147483647", 2147483647},
                      Parse32Case{"-2147483648", std::numeric_limits<int32_t>::min()},
                      // Beyond the signed range: modulo 2^32, so "%u" forms read back.
                      Parse32Case{"2147483648", std::numeric_limits<int32_t>::min()},
                      Parse32Case{"4294967295", -1}, Parse32Case{"4294967296", 0},
                      Parse32Case{"-4294967295", 1}, Parse32Case{"99999999999", 1215752191},
                      Parse32Case{"100000000000000000000000000000", -1610612736}));

struct Parse64Case {
  const char* text;
  int64_t value;
};
void PrintTo(const Parse64Case& c, std::ostream* out) { *out << '"' << c.text << "\" -> " << c.value; }

class ParseInt64Test : public ::testing::TestWithParam<Parse64Case> {};

TEST_P(ParseInt64Test, ParsesLikeAtoi64) { EXPECT_EQ(parseInt64(GetParam().text), GetParam().value); }

// The same rules at 64 bits, wrapping modulo 2^64, so 18446744073709551617 reads as 1 and
// 9223372036854775808 as INT64_MIN.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseInt64Test,
    ::testing::Values(Parse64Case{"", 0}, Parse64Case{"123abc", 123}, Parse64Case{" -7", -7},
                      Parse64Case{"abc", 0}, Parse64Case{"0", 0}, Parse64Case{"4294967297", 4294967297LL},
                      Parse64Case{"9223372036854775807", std::numeric_limits<int64_t>::max()},
                      Parse64Case{"-9223372036854775808", std::numeric_limits<int64_t>::min()},
                      Parse64Case{"9223372036854775808", std::numeric_limits<int64_t>::min()},
                      Parse64Case{"18446744073709551615", -1}, Parse64Case{"18446744073709551616", 0},
                      Parse64Case{"18446744073709551617", 1}));

TEST(FormatTest, PlainDecimal) {
  // 21 bytes cover the 20 digits of the largest unsigned value, or a sign and 19 digits, with one
  // byte to spare.
  char buffer[21];
  EXPECT_EQ(formatInt64(0, buffer), "0");
  EXPECT_EQ(formatInt64(-7, buffer), "-7");
  EXPECT_EQ(formatInt64(105, buffer), "105");
  EXPECT_EQ(formatInt64(std::numeric_limits<int64_t>::min(), buffer), "-9223372036854775808");
  EXPECT_EQ(formatInt64(std::numeric_limits<int64_t>::max(), buffer), "9223372036854775807");
  EXPECT_EQ(formatUInt64(std::numeric_limits<uint64_t>::max(), buffer), "18446744073709551615");
  EXPECT_EQ(formatUInt64(4294967295u, buffer), "4294967295");
}

// One variable of every type, bound to one table.
struct Variables {
  uint8_t u8 = 0;
  int16_t i16 = 0;
  uint16_t u16 = 0;
  uint16_t u16b = 0;
  uint32_t u32 = 0;
  uint32_t u32b = 0;
  int32_t i32 = 0;
  uint32_t u32c = 0;
  int32_t i32b = 0;
  uint32_t u32d = 0;
  int64_t i64 = 0;
  uint64_t u64 = 0;
  std::string text;
  // Bound under code 13, which both readParams and writeParams pass over, so the 77 must survive.
  uint32_t skipped = 77;
};

// Binds each member of v to one entry with its key and default. The U8 and U16 defaults exceed
// their widths, to show that defaults are cut like parsed values (0x12345 becomes 0x2345).
std::vector<ParamDescriptor> tableFor(Variables& v) {
  return {
      makeIntParam(kParamUInt8, "U8", &v.u8, 0x1234),  // default cut to 0x34
      makeIntParam(kParamInt16, "I16", &v.i16, -2),
      makeIntParam(kParamUInt16, "U16", &v.u16, 0x12345),
      makeIntParam(kParamUInt16B, "U16B", &v.u16b, 3),
      makeIntParam(kParamUInt32, "U32", &v.u32, 4),
      makeIntParam(kParamUInt32B, "U32B", &v.u32b, 5),
      makeIntParam(kParamInt32, "I32", &v.i32, -6),
      makeIntParam(kParamUInt32C, "U32C", &v.u32c, 7),
      makeIntParam(kParamInt32B, "I32B", &v.i32b, -8),
      makeIntParam(kParamUInt32D, "U32D", &v.u32d, 9),
      makeIntParam(kParamInt64, "I64", &v.i64, -0x100000000LL),
      makeIntParam(kParamUInt64, "U64", &v.u64, 0x123456789LL),
      makeTextParam("Text", &v.text, "default text"),
      makeIntParam(13, "Skipped", &v.skipped, 1),
  };
}

IniImage imageOf(const std::string& text) {
  IniImage image;
  image.setImage(toBytes(text));
  return image;
}

// Values are parsed by the 32- or 64-bit rules and then cut to the field's width: 300 − 256 = 44,
// 70000 − 65536 = 4464, and -1 becomes 65535. Text without digits gives 0, not the default.
// Writing back emits one line per entry in table order, unsigned types as unsigned decimal and
// text unchanged, with no line for the skipped code.
TEST(ParamsTest, PresentValuesAreParsedAndCutToTheirWidth) {
  IniImage image = imageOf(crlf(
      "[P]\n"
      "U8=300\nI16=70000\nU16=-1\nU16B= 1\nU32=-1\nU32B=1abc\nI32=abc\nU32C=4294967295\nI32B=-2147483648\n"
      "U32D=123abc\nI64=-9223372036854775808\nU64=18446744073709551615\nText=  a b  \nSkipped=5\n"));
  Variables v;
  const auto table = tableFor(v);
  readParams(image, "P", table.data(), static_cast<int32_t>(table.size()));
  EXPECT_EQ(v.u8, 44);        // 300 into 8 bits
  EXPECT_EQ(v.i16, 4464);     // 70000 into 16 bits
  EXPECT_EQ(v.u16, 65535);    // -1 into unsigned 16 bits
  EXPECT_EQ(v.u16b, 1);       // blank-led
  EXPECT_EQ(v.u32, 4294967295u);
  EXPECT_EQ(v.u32b, 1u);      // trailing letters
  EXPECT_EQ(v.i32, 0);        // no digits: 0, not the default
  EXPECT_EQ(v.u32c, 4294967295u);
  EXPECT_EQ(v.i32b, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(v.u32d, 123u);
  EXPECT_EQ(v.i64, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(v.u64, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(v.text, "  a b  ");
  EXPECT_EQ(v.skipped, 77u);  // code 13: untouched

  IniOutput output;
  output.resetOutput();
  writeParams(output, table.data(), static_cast<int32_t>(table.size()));
  EXPECT_EQ(toText(output.bytes()),
            crlf("U8=44\nI16=4464\nU16=65535\nU16B=1\nU32=4294967295\nU32B=1\nI32=0\nU32C=4294967295\n"
                 "I32B=-2147483648\nU32D=123\nI64=-9223372036854775808\nU64=18446744073709551615\n"
                 "Text=  a b  \n"));
}

// The three texts are keys with nothing after '=', a section other than "P", and an empty image.
// Each must leave every bound variable at its table default, text included, and the skipped one at
// 77.
TEST(ParamsTest, MissingOrEmptyValuesTakeTheDefault) {
  // Keys with nothing after "=", and a section that lacks the others.
  for (const char* text : {"[P]\r\nU8=\r\nI16=\r\nText=\r\n", "[Q]\r\nU8=1\r\n", ""}) {
    IniImage image = imageOf(text);
    Variables v;
    v.text = "old";
    const auto table = tableFor(v);
    readParams(image, "P", table.data(), static_cast<int32_t>(table.size()));
    EXPECT_EQ(v.u8, 0x34) << text;
    EXPECT_EQ(v.i16, -2);
    EXPECT_EQ(v.u16, 0x2345);
    EXPECT_EQ(v.u16b, 3);
    EXPECT_EQ(v.u32, 4u);
    EXPECT_EQ(v.u32b, 5u);
    EXPECT_EQ(v.i32, -6);
    EXPECT_EQ(v.u32c, 7u);
    EXPECT_EQ(v.i32b, -8);
    EXPECT_EQ(v.u32d, 9u);
    EXPECT_EQ(v.i64, -0x100000000LL);
    EXPECT_EQ(v.u64, 0x123456789ULL);
    EXPECT_EQ(v.text, "default text");
    EXPECT_EQ(v.skipped, 77u);
  }
}

// A count of 0 or below must neither read nor write, so u8 keeps its preset 5 and the output stays
// empty.
TEST(ParamsTest, CountZeroOrLessDoesNothing) {
  IniImage image = imageOf("[P]\r\nU8=9\r\n");
  Variables v;
  v.u8 = 5;
  const auto table = tableFor(v);
  for (int32_t count : {0, -1}) {
    readParams(image, "P", table.data(), count);
    EXPECT_EQ(v.u8, 5);
    IniOutput output;
    output.resetOutput();
    writeParams(output, table.data(), count);
    EXPECT_EQ(output.length(), 0);
  }
}

// Codes 13 and 0xFFFFFFFF produce no line, so only entry C writes.
TEST(ParamsTest, SkippedCodeWritesNoLine) {
  uint32_t value = 3;
  const ParamDescriptor entries[] = {makeIntParam(13, "A", &value, 0),
                                     makeIntParam(0xFFFFFFFFu, "B", &value, 0),
                                     makeIntParam(kParamUInt32, "C", &value, 0)};
  IniOutput output;
  output.resetOutput();
  writeParams(output, entries, 3);
  EXPECT_EQ(toText(output.bytes()), "C=3\r\n");
}

// The table binds slots 0 to 2 to HMirror, VMirror and InvColor, and writes them in that order.
// Reading goes by key, not by line order: the empty HMirror falls back to its default 0, " 2"
// parses to 2, and slot 3 is in no entry, so it keeps 9.
TEST(ParamsTest, SettingsTableBindsTheThreeSlots) {
  SettingsRecord record{};
  record.slots[0] = 1;
  record.slots[1] = 0;
  record.slots[2] = 1;
  record.slots[3] = 9;  // in no table
  const auto table = makeSettingsTable(record);
  IniOutput output;
  output.resetOutput();
  writeParams(output, table.data(), kSettingsTableCount);
  EXPECT_EQ(toText(output.bytes()), crlf("HMirror=1\nVMirror=0\nInvColor=1\n"));

  IniImage image = imageOf(crlf("[S]\nInvColor=7\nHMirror=\nVMirror= 2\n"));
  readParams(image, "S", table.data(), kSettingsTableCount);
  EXPECT_EQ(record.slots[0], 0u);
  EXPECT_EQ(record.slots[1], 2u);
  EXPECT_EQ(record.slots[2], 7u);
  EXPECT_EQ(record.slots[3], 9u);

  // A section that does not exist: all three become 0.
  record.slots[0] = record.slots[1] = record.slots[2] = 1;
  readParams(image, "NONE", table.data(), kSettingsTableCount);
  EXPECT_EQ(record.slots[0], 0u);
  EXPECT_EQ(record.slots[1], 0u);
  EXPECT_EQ(record.slots[2], 0u);
}

struct IntCase {
  const char* name;
  std::string text;
  const char* section;
  const char* key;
  int32_t defaultValue;
  int32_t value;
};
void PrintTo(const IntCase& c, std::ostream* out) { *out << c.name; }

class ReadIntTest : public ::testing::TestWithParam<IntCase> {};

// Presetting 12345 shows that every case overwrites the value, with either the parsed number or
// the default.
TEST_P(ReadIntTest, ReadsOrDefaults) {
  const IntCase& c = GetParam();
  IniImage image = imageOf(c.text);
  int32_t value = 12345;
  readInt(image, c.section, c.key, value, c.defaultValue);
  EXPECT_EQ(value, c.value);
}

// An empty value or a missing section gives the default, while a word with no digits parses to 0
// instead.
INSTANTIATE_TEST_SUITE_P(
    Keys, ReadIntTest,
    ::testing::Values(IntCase{"Present", "[DIALOG]\r\nDlgWndPosX=-100\r\n", "DIALOG", "DlgWndPosX", 0, -100},
                      IntCase{"EmptyPos", "[DIALOG]\r\nDlgWndPosX=\r\n", "DIALOG", "DlgWndPosX", -100, -100},
                      IntCase{"EmptyCommon", "[SETTINGS]\r\nCommon=\r\n", "SETTINGS", "Common", 1, 1},
                      IntCase{"Word", "[SETTINGS]\r\nCommon=yes\r\n", "SETTINGS", "Common", 1, 0},
                      IntCase{"MissingSection", "", "SETTINGS", "Common", 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The value is written as signed decimal, so INT32_MIN appears with its sign and all 10 digits.
TEST(ParamsTest, WriteIntIsSignedDecimal) {
  IniOutput output;
  output.resetOutput();
  writeInt(output, "DlgWndPosX", -100);
  writeInt(output, "DlgWndPosY", std::numeric_limits<int32_t>::min());
  writeInt(output, "Common", 1);
  EXPECT_EQ(toText(output.bytes()), crlf("DlgWndPosX=-100\nDlgWndPosY=-2147483648\nCommon=1\n"));
}

}  // namespace
}  // namespace qvf::test
