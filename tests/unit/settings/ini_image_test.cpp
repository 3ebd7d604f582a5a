// IniImage: line splitting, section search from the mark, the forward
// section scan and key lookup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/ini_file.h"
#include "unit/settings/fake_os.h"

namespace qvf::test {
namespace {

using test::toBytes;

// Loads test text into a fresh image and returns it by value, so each test owns its own copy with
// the mark and the cursor at 0, since setImage resets both.
IniImage imageOf(const std::string& text) {
  IniImage image;
  // The vector is sized exactly, so AddressSanitizer flags any read past the end.
  image.setImage(toBytes(text));
  return image;
}

// Returns the byte offset of the nth occurrence, counting from zero, where each later occurrence
// is searched from one byte past the previous one. A miss fails the current test through EXPECT_NE
// but does not stop it.
int32_t offsetOf(const std::string& text, const std::string& what, int nth = 0) {
  size_t at = text.find(what);
  for (int i = 0; i < nth; ++i) at = text.find(what, at + 1);
  EXPECT_NE(at, std::string::npos) << what;
  return static_cast<int32_t>(at);
}

// ---------------------------------------------------------------- readLine

struct LineCase {
  const char* name;
  std::string text;
  // Expected lines in order, without their terminators.
  std::vector<std::string> lines;
};
// Lets gtest name a failing parameter by its case name instead of printing the struct's raw bytes.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class ReadLineTest : public ::testing::TestWithParam<LineCase> {};

// Reads until readLine returns false, then checks where the cursor ended and that a further read
// still fails.
TEST_P(ReadLineTest, SplitsLinesAndStopsAtTheEnd) {
  const LineCase& c = GetParam();
  IniImage image = imageOf(c.text);
  std::vector<std::string> lines;
  std::string_view line;
  while (image.readLine(line)) lines.emplace_back(line);
  EXPECT_EQ(lines, c.lines);
  // Terminators of the last line are consumed too, so the cursor reaches size even when the text
  // ends in a lone CR or LF.
  EXPECT_EQ(image.cursor(), image.size());
  EXPECT_FALSE(image.readLine(line));
  // A failed read empties the view rather than leaving the previous line in it.
  EXPECT_TRUE(line.empty());
}

// The cases show that a terminator is one CR or LF plus at most one more CR or LF straight after
// it. So "\n\n" ends a single line, while "\r\n\r\n" and "\n\n\n" leave one empty line between. A
// last line without a terminator is still delivered, blanks inside a line are kept, and an empty
// image yields no line at all.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, ReadLineTest,
    ::testing::Values(
        LineCase{"Empty", "", {}},
        LineCase{"CrLf", "a\r\nb\r\n", {"a", "b"}},
        LineCase{"LfCr", "a\n\rb\n\r", {"a", "b"}},
        LineCase{"CrCr", "a\r\rb\r\r", {"a", "b"}},
        LineCase{"LfOnlyHidesEmptyLine", "a\n\nb\n", {"a", "b"}},
        LineCase{"CrLfKeepsEmptyLine", "a\r\n\r\nb\r\n", {"a", "", "b"}},
        LineCase{"ThreeLfs", "a\n\n\nb", {"a", "", "b"}},
        LineCase{"UnterminatedLastLineDelivered", "a\r\nlast", {"a", "last"}},
        LineCase{"OnlyUnterminated", "abc", {"abc"}},
        LineCase{"LastByteCr", "a\r\nb\r", {"a", "b"}},
        LineCase{"LastByteLf", "a\r\nb\n", {"a", "b"}},
        LineCase{"SingleCr", "\r", {""}},
        LineCase{"SingleLf", "\n", {""}},
        LineCase{"CrLfOnly", "\r\n", {""}},
        LineCase{"BlanksKept", " x = y \r\n", {" x = y "}}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs twice, on a never-loaded image and on one loaded with zero bytes. Every query must fail and
// the size must stay 0 in both states.
TEST(IniImageTest, EmptyImageAnswersNothing) {
  for (bool loaded : {false, true}) {
    IniImage image;
    if (loaded) image.setImage({});
    std::string_view out;
    EXPECT_FALSE(image.readLine(out));
    EXPECT_FALSE(image.findSection("DIALOG"));
    EXPECT_FALSE(image.nextSection(out));
    EXPECT_FALSE(image.readValue("DIALOG", "DlgWndPosX", out));
    EXPECT_FALSE(image.readValueAtMark("DlgWndPosX", out));
    EXPECT_EQ(image.size(), 0);
  }
}

TEST(IniImageTest, ResetReleasesAndSetStartsAtTheTop) {
  IniImage image = imageOf("[A]\r\nk=1\r\n[B]\r\nk=2\r\n");
  ASSERT_TRUE(image.findSection("B"));
  // Finding B moves the mark past the first section, so the checks that follow prove that setImage
  // brings it back.
  EXPECT_GT(image.mark(), 0);
  image.setImage(toBytes("[C]\r\n"));
  EXPECT_EQ(image.mark(), 0);
  EXPECT_EQ(image.cursor(), 0);
  // "[C]\r\n" is 5 bytes.
  EXPECT_EQ(image.size(), 5);
  image.resetImage();
  EXPECT_EQ(image.size(), 0);
  EXPECT_EQ(image.mark(), 0);
  EXPECT_EQ(image.cursor(), 0);
  EXPECT_TRUE(image.bytes().empty());
}

// ---------------------------------------------------------------- findSection

struct FindCase {
  const char* name;
  std::string text;
  // The name handed to findSection, which some cases pad to test trimming.
  std::string section;
  // Whether the search must succeed; when false, headerAt is not used.
  bool found;
  std::string headerAt;  // the header text the mark must stand on
};
void PrintTo(const FindCase& c, std::ostream* out) { *out << c.name; }

class FindSectionTest : public ::testing::TestWithParam<FindCase> {};

// On success the mark must be the start of the header's line, which lies before the '[' when
// blanks precede it, and the cursor must be on the next line, which every found case makes "k=1".
// On failure both stay at 0, because each case starts from a fresh image.
TEST_P(FindSectionTest, FindsTheHeaderByItsTrimmedName) {
  const FindCase& c = GetParam();
  IniImage image = imageOf(c.text);
  EXPECT_EQ(image.findSection(c.section), c.found);
  if (c.found) {
    const int32_t header = offsetOf(c.text, c.headerAt);
    // The mark stands at the start of the header's line.
    int32_t lineStart = header;
    while (lineStart > 0 && c.text[lineStart - 1] != '\n' && c.text[lineStart - 1] != '\r') --lineStart;
    EXPECT_EQ(image.mark(), lineStart);
    std::string_view next;
    ASSERT_TRUE(image.readLine(next));
    EXPECT_EQ(next, "k=1") << "cursor stands on the line after the header";
  } else {
    EXPECT_EQ(image.mark(), 0);
    EXPECT_EQ(image.cursor(), 0);
  }
}

// Blanks and tabs outside the brackets are allowed and the searched name is trimmed, but the text
// between the brackets must match exactly, case and inner blanks included. A line without the
// closing bracket is no header, and "[]" is found by an empty name.
INSTANTIATE_TEST_SUITE_P(
    Headers, FindSectionTest,
    ::testing::Values(
        FindCase{"Plain", "[A]\r\nk=0\r\n[S]\r\nk=1\r\n", "S", true, "[S]"},
        FindCase{"BlanksAroundHeader", "[A]\r\n \t[S]  \r\nk=1\r\n", "S", true, "[S]"},
        FindCase{"NameTrimmed", "[A]\r\n[S]\r\nk=1\r\n", "  S ", true, "[S]"},
        FindCase{"BlanksInsideBracketsNotFound", "[A]\r\n[ S ]\r\nk=1\r\n", "S", false, ""},
        FindCase{"LowerCaseNotFound", "[A]\r\n[s]\r\nk=1\r\n", "S", false, ""},
        FindCase{"UnterminatedBracketNoHeader", "[A]\r\n[S\r\nk=1\r\n", "S", false, ""},
        FindCase{"EmptyName", "[A]\r\n[]\r\nk=1\r\n", "", true, "[]"},
        FindCase{"FirstLine", "[S]\r\nk=1\r\n", "S", true, "[S]"}),
    [](const auto& info) { return std::string(info.param.name); });

// "[A]\r\nx=2\r\n" takes 10 bytes, so the last header starts at 10, and with nothing after it the
// cursor lands at the end of the image.
TEST(IniImageTest, HeaderOnTheUnterminatedLastLine) {
  IniImage image = imageOf("[A]\r\nx=2\r\n[S]");
  ASSERT_TRUE(image.findSection("S"));
  EXPECT_EQ(image.mark(), 10);
  EXPECT_EQ(image.cursor(), image.size());
}

// findSection searches from the mark onward, the header at the mark included, and wraps to the top
// when it reaches the end. readValue moves the mark the same way.
TEST(IniImageTest, DuplicateHeadersAreFoundCyclicallyFromTheMark) {
  const std::string text = "[A]\r\nk=1\r\n[B]\r\nk=2\r\n[A]\r\nk=3\r\n";
  IniImage image = imageOf(text);
  const int32_t firstA = offsetOf(text, "[A]", 0);
  const int32_t secondA = offsetOf(text, "[A]", 1);
  const int32_t b = offsetOf(text, "[B]");
  std::string_view value;

  // The first search on a fresh image starts at mark 0 and so finds the first A.
  ASSERT_TRUE(image.findSection("A"));
  EXPECT_EQ(image.mark(), firstA);
  ASSERT_TRUE(image.findSection("B"));
  EXPECT_EQ(image.mark(), b);
  // From B on, the next A is the second one.
  ASSERT_TRUE(image.readValue("A", "k", value));
  EXPECT_EQ(value, "3");
  // readValue leaves the mark on the header of the section it read from.
  EXPECT_EQ(image.mark(), secondA);
  // The header at the mark is examined first.
  ASSERT_TRUE(image.findSection("A"));
  EXPECT_EQ(image.mark(), secondA);
  // B lies behind the end: the search wraps to the top.
  ASSERT_TRUE(image.readValue("B", "k", value));
  EXPECT_EQ(value, "2");
  EXPECT_EQ(image.mark(), b);
  // A failed search leaves the mark and puts the cursor on it.
  EXPECT_FALSE(image.findSection("C"));
  EXPECT_EQ(image.mark(), b);
  EXPECT_EQ(image.cursor(), b);
}

// ---------------------------------------------------------------- nextSection

TEST(IniImageTest, NextSectionScansForwardAndSkipsTheLineAtTheMark) {
  // Mixes a header with inner blanks, an empty header, a line without its closing bracket, and an
  // indented header with a trailing tab, to show which lines count as headers.
  const std::string text =
      "[FIRST]\r\na=1\r\n[ 5 ]\r\nb=2\r\n[]\r\n[unterminated\r\n  [LAST]\t\r\nc=3\r\n";
  IniImage image = imageOf(text);
  std::vector<std::string> names;
  std::vector<int32_t> marks;
  std::string_view name;
  // Each call starts at the line after the mark and stops at the next header line, moving the mark
  // to the start of that line. It returns the text between the brackets untouched, so " 5 " keeps
  // its blanks.
  while (image.nextSection(name)) {
    names.emplace_back(name);
    marks.push_back(image.mark());
  }
  // FIRST is the line at mark 0 right after the load: skipped.
  EXPECT_EQ(names, (std::vector<std::string>{" 5 ", "", "LAST"}));
  // The "[unterminated" line is never reported, and the indented header's mark is the start of its
  // line, before the two blanks.
  EXPECT_EQ(marks, (std::vector<int32_t>{offsetOf(text, "[ 5 ]"), offsetOf(text, "[]"), offsetOf(text, "  [LAST]")}));
  // At the end the mark stays on the last header found.
  EXPECT_EQ(image.mark(), offsetOf(text, "  [LAST]"));
  EXPECT_FALSE(image.nextSection(name));
  EXPECT_EQ(image.mark(), offsetOf(text, "  [LAST]"));
}

// After findSection the mark is on B, so the forward scan begins below it, and unlike findSection
// it stops at the end instead of wrapping.
TEST(IniImageTest, NextSectionContinuesFromTheLastLookup) {
  const std::string text = "[A]\r\n[B]\r\n[C]\r\n[D]\r\n";
  IniImage image = imageOf(text);
  ASSERT_TRUE(image.findSection("B"));
  std::string_view name;
  ASSERT_TRUE(image.nextSection(name));
  EXPECT_EQ(name, "C");
  ASSERT_TRUE(image.nextSection(name));
  EXPECT_EQ(name, "D");
  EXPECT_FALSE(image.nextSection(name));  // no wrap-around
}

// With no header anywhere the scan fails and the mark stays at 0.
TEST(IniImageTest, NextSectionOnAFileWithoutHeaders) {
  IniImage image = imageOf("a=1\r\nb=2");
  std::string_view name;
  EXPECT_FALSE(image.nextSection(name));
  EXPECT_EQ(image.mark(), 0);
}

// ---------------------------------------------------------------- readValue

struct ValueCase {
  const char* name;
  std::string text;
  // The key as passed; some cases pad it with blanks to test trimming.
  std::string key;
  bool found;
  // Expected value; it is empty whenever found is false, because the output view is compared in
  // those cases too.
  std::string value;
};
void PrintTo(const ValueCase& c, std::ostream* out) { *out << c.name; }

class ReadValueTest : public ::testing::TestWithParam<ValueCase> {};

// Every case reads from section "S", so cases that must miss use another section name, another
// case, or text placed outside "S".
TEST_P(ReadValueTest, FirstKeyLineDecides) {
  const ValueCase& c = GetParam();
  IniImage image = imageOf(c.text);
  std::string_view value;
  EXPECT_EQ(image.readValue("S", c.key, value), c.found);
  EXPECT_EQ(std::string(value), c.value);
}

// The text before '=' is trimmed and compared case-sensitively, while the value is everything
// after the first '=', blanks included; ';' has no comment meaning. The first line with the key
// decides, and an empty value counts as absent without looking further. Any line whose first
// non-blank is '[' ends the section. Lines above the first header belong to no section, and the
// three-byte mark is skipped only when it is complete and at the very start.
INSTANTIATE_TEST_SUITE_P(
    Keys, ReadValueTest,
    ::testing::Values(
        ValueCase{"Plain", "[S]\r\nkey=v\r\n", "key", true, "v"},
        ValueCase{"BlanksAroundEqualsStayInValue", "[S]\r\n \tkey \t=  v  \r\n", "key", true, "  v  "},
        ValueCase{"KeyTrimmed", "[S]\r\nkey=v\r\n", " key\t", true, "v"},
        ValueCase{"EmptyValueIsAbsent", "[S]\r\nkey=\r\n", "key", false, ""},
        ValueCase{"EmptyValueEndsTheSearch", "[S]\r\nkey=\r\nkey=2\r\n", "key", false, ""},
        ValueCase{"FirstOfTwoWins", "[S]\r\nkey=1\r\nkey=2\r\n", "key", true, "1"},
        ValueCase{"FurtherEqualsKept", "[S]\r\nkey=a=b=\r\n", "key", true, "a=b="},
        ValueCase{"EmptyAndPlainLinesSkipped", "[S]\r\n\r\n  \r\nnoequals\r\nkey=1\r\n", "key", true, "1"},
        ValueCase{"KeyIsCaseSensitive", "[S]\r\nKEY=1\r\n", "key", false, ""},
        ValueCase{"SemicolonIsNoComment", "[S]\r\n;key=1\r\n", ";key", true, "1"},
        ValueCase{"CommentedKeyNotMatched", "[S]\r\n;key=1\r\n", "key", false, ""},
        ValueCase{"NextHeaderEndsSection", "[S]\r\n[T]\r\nkey=1\r\n", "key", false, ""},
        ValueCase{"UnterminatedBracketEndsSection", "[S]\r\n[T\r\nkey=1\r\n", "key", false, ""},
        ValueCase{"IndentedBracketEndsSection", "[S]\r\n  [x=1\r\nkey=1\r\n", "key", false, ""},
        ValueCase{"KeysAboveFirstHeaderNeverFound", "key=1\r\n[S]\r\n", "key", false, ""},
        ValueCase{"LfOnly", "[S]\nkey=1\n", "key", true, "1"},
        ValueCase{"LastByteCr", "[S]\r\nkey=1\r", "key", true, "1"},
        ValueCase{"LastByteLf", "[S]\r\nkey=1\n", "key", true, "1"},
        ValueCase{"UnterminatedLastLine", "[S]\r\nkey=12", "key", true, "12"},
        ValueCase{"SectionMissing", "[T]\r\nkey=1\r\n", "key", false, ""},
        ValueCase{"LowerCaseSection", "[s]\r\nkey=1\r\n", "key", false, ""},
        ValueCase{"ByteOrderMarkAtTheStartIsSkipped", "\xEF\xBB\xBF[S]\r\nkey=1\r\n", "key", true, "1"},
        ValueCase{"ByteOrderMarkLaterIsText", "[T]\r\n\xEF\xBB\xBF[S]\r\nkey=1\r\n", "key", false, ""},
        ValueCase{"PartOfAByteOrderMarkIsText", "\xEF\xBB[S]\r\nkey=1\r\n", "key", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// "[ 5 ]" can only be reached by position. nextSection yields " 5 ", and readValue trims that to
// "5", which matches the later "[5]" header instead. readValueAtMark reads the section at the mark
// with no name search, and it leaves the mark there whether or not the key is found.
TEST(IniImageTest, ReadValueAtMarkReadsTheSectionWhereItStands) {
  const std::string text = "[COMMON]\r\n[ 5 ]\r\nk=1\r\n[5]\r\nk=2\r\n";
  IniImage image = imageOf(text);
  ASSERT_TRUE(image.findSection("COMMON"));
  std::string_view name;
  ASSERT_TRUE(image.nextSection(name));
  EXPECT_EQ(name, " 5 ");
  std::string_view value;
  // By name, the header with blanks does not match, and the other "5" is read.
  ASSERT_TRUE(image.readValue(name, "k", value));
  EXPECT_EQ(value, "2");
  // Back to the blank header: read where it stands.
  image = imageOf(text);
  ASSERT_TRUE(image.findSection("COMMON"));
  ASSERT_TRUE(image.nextSection(name));
  ASSERT_TRUE(image.readValueAtMark("k", value));
  EXPECT_EQ(value, "1");
  EXPECT_EQ(image.mark(), offsetOf(text, "[ 5 ]"));
  EXPECT_FALSE(image.readValueAtMark("missing", value));
  EXPECT_EQ(image.mark(), offsetOf(text, "[ 5 ]"));
}

}  // namespace
}  // namespace qvf::test
