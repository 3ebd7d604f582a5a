// The command lines, schedules, frame sizes and text conversions of qvf-host,
// parsed as the program parses them (natively, and for i686 under wine).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "abi/host_records.h"
#include "harness/vector_sets.h"
#include "host/bench/bench_options.h"
#include "host/check/check_options.h"
#include "host/common/args.h"
#include "host/common/frame_format.h"
#include "host/common/text.h"
#include "host/run/run_options.h"
#include "host/run/schedule.h"
#include "transforms/frame_layout.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace qvf::host {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The pixel formats of the host contract and the kernels' layouts are one
// fact: the codes and the bytes per pixel agree.
using transforms::PixelLayout;
// Checked at compile time, so renumbering a pixel format on either side, or changing its bytes per
// pixel, stops the build instead of failing a run; bytesPerPixel must be usable in a constant
// expression for these lines to compile.
static_assert(static_cast<int32_t>(PixelLayout::Yuy2) == kPixelFormatYuy2);
static_assert(static_cast<int32_t>(PixelLayout::Rgb24) == kPixelFormatRgb24);
static_assert(transforms::bytesPerPixel(PixelLayout::Yuy2) == kBytesPerPixelYuy2);
static_assert(transforms::bytesPerPixel(PixelLayout::Rgb24) == kBytesPerPixelRgb24);

// One command line that a parser must refuse, with text that must appear somewhere in its error;
// the tests match with HasSubstr, so the message can be any part of the reason.
struct Refused {
  std::vector<std::string> args;
  std::string message;  // a part of the one-line reason
};

// The arguments after "run"; the plug-in and a valid format come first.
std::vector<std::string> runArgs(std::vector<std::string> more) {
  // The base line already parses: the format is known, and 16 is an even width as YUY2 needs. So a
  // case built on it fails only because of the options it adds.
  std::vector<std::string> args = {"plugin.dll", "--format", "yuy2", "--size", "16x4"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Each case must make parseRunOptions return false with an error that holds the message. The
// message is also streamed into EXPECT_FALSE, so a case that wrongly parses is named in the
// failure.
TEST(RunOptions, RefusesWhatNoRunCanUseWithTheReason) {
  // 16385x2 fails the per-side range, while 16384x16384 passes it and is refused by a separate "at
  // most" limit on the whole frame. "-inst:" and "/INST:" count as one option, whatever the prefix
  // and case. --fps is refused without --settings, and 0 and 1001 are refused with it.
  const Refused cases[] = {
      {{"plugin.dll", "--format", "nv12", "--size", "16x4"}, "--format nv12: unknown format"},
      {{"plugin.dll", "--size", "16x4"}, "--format is required"},
      {{"plugin.dll", "--format", "yuy2"}, "--size is required"},
      {{"--format", "yuy2", "--size", "16x4"}, "no plug-in DLL named"},
      {{"plugin.dll", "--format", "yuy2", "--size", "16by4"}, "--size 16by4: expected WIDTHxHEIGHT"},
      {{"plugin.dll", "--format", "yuy2", "--size", "17x4"}, "YUY2 frames need an even width"},
      {{"plugin.dll", "--format", "rgb24", "--size", "0x0"}, "out of range"},
      {{"plugin.dll", "--format", "rgb24", "--size", "16385x2"}, "out of range"},
      {{"plugin.dll", "--format", "rgb24", "--size", "16384x16384"}, "at most"},
      {{"plugin.dll", "--format", "yuy2", "--size"}, "--size needs a value"},
      {runArgs({"--size=8x4"}), "--size is given twice"},
      {runArgs({"--trace", "--trace"}), "--trace is given twice"},
      {runArgs({"--trace=1"}), "--trace takes no value"},
      {runArgs({"-inst:a", "/INST:b"}), "-inst: is given twice"},
      {runArgs({"--in", "a.raw", "--in", "b.raw"}), "--in is given twice"},
      {runArgs({"--in", ""}), "--in needs a file name"},
      {runArgs({"--fps", "30"}), "--fps paces the frames of --settings"},
      {runArgs({"--settings", "--fps", "0"}), "--fps 0"},
      {runArgs({"--settings", "--fps", "1001"}), "--fps 1001"},
      {runArgs({"--channel", "one:x"}), "--channel wants ID:NAME"},
      {runArgs({"--channel", "12a"}), "--channel wants ID:NAME"},
      {runArgs({"--channel", "5:\xE6\x97\xA5"}), "code page 1251"},
      {runArgs({"--exists", "1,,2"}), "--exists wants"},
      {runArgs({"--exists", ""}), "--exists wants"},
      {runArgs({"--snapshot", "x.png"}), "--snapshot wants N:FILE.png"},
      {runArgs({"--snapshot", "-1:x.png"}), "--snapshot wants N:FILE.png"},
      {runArgs({"--snapshot", "3:"}), "--snapshot wants N:FILE.png"},
      {runArgs({"--frames", "-1"}), "--frames -1"},
      {runArgs({"--frames", "++1"}), "--frames ++1"},
      {runArgs({"--colour"}), "unknown option --colour"},
      {runArgs({"other.dll"}), "unexpected argument \"other.dll\""},
  };
  // The options and error are fresh for each case, so nothing left by one refusal can hide or
  // cause another.
  for (const Refused& c : cases) {
    RunOptions options;
    std::string error;
    EXPECT_FALSE(parseRunOptions(c.args, &options, &error)) << c.message;
    EXPECT_THAT(error, HasSubstr(c.message));
  }
}

// One command line uses each option, mixing "--opt=value" with "--opt value" and an upper-case
// format name and size separator. It also has a "+" on the frame count, a negative channel id and
// two snapshots.
TEST(RunOptions, TakesEveryOptionInBothSpellings) {
  RunOptions options;
  std::string error;
  ASSERT_TRUE(parseRunOptions({"p.dll", "--format=BGR24", "--size", "640X360", "--in=-", "--out", "o.raw",
                               "--frames", "+12", "--channel", "-7:\xD0\x9F\xD0\xB5\xD1\x80\xD0\xB2\xD1\x8B\xD0\xB9",
                               "--schedule", "s.txt", "--exists", "3,-4", "--settings", "--fps=12.5", "--snapshot",
                               "2:a.PNG", "--snapshot", "5:b", "--trace", "-INST:Q"},
                              &options, &error))
      << error;
  EXPECT_EQ(options.pluginPath, "p.dll");
  // The host keeps BGR24 as its own format, while the plug-in is told the RGB24 code; both have 3
  // bytes per pixel.
  EXPECT_EQ(options.geometry.format, HostFormat::kBgr24);
  EXPECT_EQ(options.geometry.pluginFormat(), kPixelFormatRgb24);
  EXPECT_EQ(options.geometry.width, 640);
  EXPECT_EQ(options.geometry.height, 360);
  // 640 × 360 × 3 = 691200 bytes.
  EXPECT_EQ(options.geometry.frameBytes(), 640u * 360u * 3u);
  EXPECT_EQ(options.inPath, "-");
  EXPECT_EQ(options.outPath, "o.raw");
  EXPECT_EQ(options.frames, 12);
  EXPECT_EQ(options.channel.id, -7);
  // The UTF-8 name from the command line is stored converted to code page 1251.
  EXPECT_EQ(options.channel.name, "\xCF\xE5\xF0\xE2\xFB\xE9");  // "Первый" in code page 1251
  EXPECT_EQ(options.schedulePath, "s.txt");
  // With --exists, only the listed ids exist: 3 and -4 do, 1 does not.
  EXPECT_TRUE(options.exists.exists(3));
  EXPECT_TRUE(options.exists.exists(-4));
  EXPECT_FALSE(options.exists.exists(1));
  EXPECT_TRUE(options.settingsWindow);
  EXPECT_DOUBLE_EQ(options.fps, 12.5);
  ASSERT_EQ(options.snapshots.size(), 2u);
  EXPECT_EQ(options.snapshots[0].frame, 2);
  // "a.PNG" loses its ".png" ending whatever its case, and "b" without the ending is accepted too.
  // Each snapshot derives a "-before" and an "-after" file from the name.
  EXPECT_EQ(options.snapshots[0].beforePath(), "a-before.png");
  EXPECT_EQ(options.snapshots[1].afterPath(), "b-after.png");
  EXPECT_TRUE(options.trace);
}

// "--channel 9" without ":NAME" leaves the name empty. With no --channel at all, the id is 1 and a
// default name is set.
TEST(RunOptions, DefaultsAreChannelOneAndEveryChannelExists) {
  RunOptions options;
  std::string error;
  ASSERT_TRUE(parseRunOptions(runArgs({"--channel", "9"}), &options, &error)) << error;
  EXPECT_EQ(options.channel.id, 9);
  EXPECT_EQ(options.channel.name, "");
  RunOptions plain;
  ASSERT_TRUE(parseRunOptions(runArgs({}), &plain, &error)) << error;
  EXPECT_EQ(plain.channel.id, 1);
  EXPECT_EQ(plain.channel.name, "\xCA\xE0\xED\xE0\xEB 1");  // "Канал 1"
  // -1 is what frames holds when --frames is not given.
  EXPECT_EQ(plain.frames, -1);
  // Without --exists every id exists, even one never mentioned; "--exists none" makes no id exist.
  EXPECT_TRUE(plain.exists.exists(123456789));
  RunOptions none;
  ASSERT_TRUE(parseRunOptions(runArgs({"--exists", "none"}), &none, &error)) << error;
  EXPECT_FALSE(none.exists.exists(1));
}

// The instance switch stays on the command line for the plug-in; the host
// notes its character as the plug-in takes it, to know where the settings
// file lies (anything but one ASCII character: a text it will not guess at).
TEST(RunOptions, InstanceSwitchGivesTheInstanceCharacter) {
  // The switch is accepted with '-' or '/' in any case. The instance is the value's first
  // character in lower case ("12" gives "1"). An empty value or a non-ASCII first character gives
  // "(other)".
  struct Row {
    const char* given;
    const char* instance;
  } rows[] = {{"-inst:c", "c"}, {"-INST:A", "a"}, {"/inst:12", "1"}, {"-inst:", "(other)"},
              {"-inst:\xD0\xAF", "(other)"}};
  for (const Row& row : rows) {
    RunOptions options;
    std::string error;
    ASSERT_TRUE(parseRunOptions(runArgs({row.given}), &options, &error)) << error;
    EXPECT_EQ(options.instance, row.instance) << row.given;
  }
  // With no switch the instance is empty, which differs from "(other)".
  RunOptions none;
  std::string error;
  ASSERT_TRUE(parseRunOptions(runArgs({}), &none, &error)) << error;
  EXPECT_EQ(none.instance, "");
}

// Bench shares the run base line but refuses the run-only --snapshot. --cpu names are matched
// exactly and case-sensitively, so "avx" and "AVX2" fail. --offset must be a whole number from 0
// to 63 with nothing after it.
TEST(BenchOptions, RefusesWithTheReasonAndReadsTheSwitches) {
  const Refused cases[] = {
      {runArgs({"--switches", "hx"}), "--switches hx"},
      {runArgs({"--switches", ""}), "--switches is empty"},
      {runArgs({"--seconds", "1", "--seconds", "2"}), "--seconds is given twice"},
      {runArgs({"--seconds", "0.05"}), "--seconds 0.05"},
      {runArgs({"--switches", "h", "--switches=v"}), "--switches is given twice"},
      {runArgs({"--snapshot", "1:x"}), "unknown option --snapshot"},
      {runArgs({"--cpu", "avx"}), "--cpu avx: expected one of sse2, ssse3, avx2, avx512"},
      {runArgs({"--cpu", "AVX2"}), "--cpu AVX2: expected one of"},
      {runArgs({"--cpu", ""}), "--cpu : expected one of"},
      {runArgs({"--cpu", "sse2", "--cpu", "avx2"}), "--cpu is given twice"},
      {runArgs({"--offset", "64"}), "--offset 64: expected 0 to 63"},
      {runArgs({"--offset", "-1"}), "--offset -1: expected 0 to 63"},
      {runArgs({"--offset", "8x"}), "--offset 8x: expected 0 to 63"},
      {runArgs({"--offset", ""}), "--offset : expected 0 to 63"},
  };
  for (const Refused& c : cases) {
    BenchOptions options;
    std::string error;
    EXPECT_FALSE(parseBenchOptions(c.args, &options, &error)) << c.message;
    EXPECT_THAT(error, HasSubstr(c.message));
  }
  // "none" and "-" both give empty switches, yet switchesGiven stays true. 0.5 seconds is accepted
  // where 0.05 was refused above. The untouched options keep their defaults: no CPU, offset 0, no
  // private instance.
  struct Read {
    const char* given;
    const char* switches;
  } reads[] = {{"hvi", "hvi"}, {"none", ""}, {"-", ""}, {"ih", "ih"}};
  for (const Read& r : reads) {
    BenchOptions options;
    std::string error;
    ASSERT_TRUE(parseBenchOptions(runArgs({"--switches", r.given, "--seconds=0.5"}), &options, &error)) << error;
    EXPECT_EQ(options.switches, r.switches) << r.given;
    EXPECT_TRUE(options.switchesGiven) << r.given;  // "none" too: the settings file is asked for
    EXPECT_DOUBLE_EQ(options.seconds, 0.5);
    EXPECT_FALSE(options.inPrivateInstance);
    EXPECT_EQ(options.cpu, "");
    EXPECT_EQ(options.offset, 0);
  }
  // Each of the four names listed in the --cpu error is accepted and stored as given.
  for (const char* cpu : {"sse2", "ssse3", "avx2", "avx512"}) {
    BenchOptions options;
    std::string error;
    ASSERT_TRUE(parseBenchOptions(runArgs({"--cpu", cpu}), &options, &error)) << error;
    EXPECT_EQ(options.cpu, cpu);
  }
  // Without --switches, switchesGiven stays false; 63 is the largest offset accepted.
  BenchOptions options;
  std::string error;
  ASSERT_TRUE(parseBenchOptions(runArgs({"--seconds=0.5", "--offset", "63"}), &options, &error)) << error;
  EXPECT_FALSE(options.switchesGiven);
  EXPECT_EQ(options.offset, 63);
}

// bench --cpu V sets one variable (the next wider set's) and removes the
// others, and measures against the pass of V's width; a set runs only where
// every narrower one does.
TEST(VectorSets, EachStopsTheNextWiderAndHasItsPassWidth) {
  // The rows go from narrow to wide. Each row names the variable of the next wider set, so avx512,
  // the widest, has none. Pass widths are 16 bytes for sse2 and ssse3, 32 for avx2 and 64 for
  // avx512.
  struct Row {
    const char* name;
    const char* stops;  // nullptr: none
    size_t passBytes;
  } rows[] = {{"sse2", "QVF_DISABLE_SSSE3", 16},
              {"ssse3", "QVF_DISABLE_AVX2", 16},
              {"avx2", "QVF_DISABLE_AVX512", 32},
              {"avx512", nullptr, 64}};
  // This holds whether the previous row's set runs on this CPU. It starts true, so sse2 may run or
  // not; after a set that does not run, no wider set may run.
  bool narrowerRuns = true;
  for (const Row& row : rows) {
    const harness::VectorSet* set = harness::findVectorSet(row.name);
    ASSERT_NE(set, nullptr) << row.name;
    const char* stops = harness::variableThatStopsAbove(*set);
    EXPECT_STREQ(stops, row.stops) << row.name;
    EXPECT_EQ(set->passBytes, row.passBytes) << row.name;
    const bool runs = harness::cpuRunsVectorSet(*set);
    EXPECT_TRUE(narrowerRuns || !runs) << row.name << " runs where a narrower set does not";
    narrowerRuns = runs;
  }
  // Lookup is by exact name: "avx" is no set. The names are joined in the same narrow-to-wide
  // order that the --cpu error lists.
  EXPECT_EQ(harness::findVectorSet("avx"), nullptr);
  EXPECT_EQ(harness::vectorSetNames(), "sse2, ssse3, avx2, avx512");
}

// --only splits on commas and refuses any empty item, including one from a trailing comma. Each
// option may appear only once, and a second bare argument is refused.
TEST(CheckOptions, EveryOptionOnceAndNoEmptyCheckName) {
  const Refused cases[] = {
      {{"p.dll", "--only", ""}, "an empty check name"},
      {{"p.dll", "--only", "frames,,speed"}, "an empty check name"},
      {{"p.dll", "--only", "frames,"}, "an empty check name"},
      {{"p.dll", "--only", "frames", "--only", "speed"}, "--only is given twice"},
      {{"p.dll", "--prepare", "a", "--prepare", "b"}, "--prepare is given twice"},
      {{"p.dll", "--json", "a.json", "--json=b.json"}, "--json is given twice"},
      {{"p.dll", "--prepare", ""}, "--prepare needs a folder"},
      {{"p.dll", "--json", ""}, "--json needs a file name"},
      {{"p.dll", "--json"}, "--json needs a value"},
      {{"p.dll", "other.dll"}, "unexpected argument \"other.dll\""},
      {{"p.dll", "--colour"}, "unknown option --colour"},
      {{"--only", "frames"}, "no plug-in DLL named"},
  };
  for (const Refused& c : cases) {
    CheckOptions options;
    std::string error;
    EXPECT_FALSE(parseCheckOptions(c.args, &options, &error)) << c.message;
    EXPECT_THAT(error, HasSubstr(c.message));
  }
  CheckOptions options;
  std::string error;
  // The plug-in path may come after options; "--only=" splits into two names, one holding a dot
  // and a hyphen.
  ASSERT_TRUE(parseCheckOptions({"--only=frames,lifecycle.done-twice", "p.dll", "--prepare", "prep", "--json", "r.json"},
                                &options, &error))
      << error;
  EXPECT_EQ(options.pluginPath, "p.dll");
  EXPECT_THAT(options.only, ElementsAre("frames", "lifecycle.done-twice"));
  EXPECT_EQ(options.prepareFolder, "prep");
  EXPECT_EQ(options.jsonPath, "r.json");
  // childCheck stays empty when only these options are given.
  EXPECT_EQ(options.childCheck, "");
}

// splitList never drops empty items: "" gives one empty item, and leading or trailing commas give
// empty items at the ends. CheckOptions refuses those empties itself, as the cases above show.
TEST(ArgScanner, CommaListsKeepEmptyItemsForTheCallerToJudge) {
  EXPECT_THAT(splitList(""), ElementsAre(""));
  EXPECT_THAT(splitList("a"), ElementsAre("a"));
  EXPECT_THAT(splitList("a,,b"), ElementsAre("a", "", "b"));
  EXPECT_THAT(splitList(",a,"), ElementsAre("", "a", ""));
}

// A BOM starts the text, and CR LF and LF line ends are mixed. Blank lines and comment lines,
// indented ones too, are skipped. Blanks or tabs separate the fields, and the name is the rest of
// the line with its inner blanks kept.
TEST(Schedule, ReadsLinesAndRefusesWithTheLineNumber) {
  std::vector<ScheduleEntry> entries;
  std::string error;
  ASSERT_TRUE(parseSchedule("\xEF\xBB\xBF# channels\r\n0 101 \xD0\x9F\xD0\xB5\xD1\x80\xD0\xB2\xD1\x8B\xD0\xB9  \xD0\xBA\xD0\xB0\xD0\xBD\xD0\xB0\xD0\xBB\r\n\r\n"
                            "   # indented comment\n50 -202\n75\t9223372036854775807\tlast one",
                            &entries, &error))
      << error;
  // Six lines give three entries, because the comment and blank lines add none.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].frame, 0);
  EXPECT_EQ(entries[0].channel.id, 101);
  EXPECT_EQ(entries[0].channel.name, "\xCF\xE5\xF0\xE2\xFB\xE9  \xEA\xE0\xED\xE0\xEB");  // blanks inside kept
  EXPECT_EQ(entries[1].frame, 50);
  EXPECT_EQ(entries[1].channel.id, -202);
  EXPECT_EQ(entries[1].channel.name, "");
  // The largest signed 64-bit value is accepted as an id; one more is refused below.
  EXPECT_EQ(entries[2].channel.id, INT64_C(9223372036854775807));
  EXPECT_EQ(entries[2].channel.name, "last one");

  // Line numbers count every line, blank and comment lines included, and a BOM does not shift
  // them. Frames must rise strictly, so a second frame 7 is refused, and a negative frame is
  // refused too. A name must be valid UTF-8 and also convertible to code page 1251.
  const struct {
    const char* text;
    const char* message;
  } bad[] = {
      {"0 1 One\n\n# fine so far\n5 x Two\n", "line 4: channel id \"x\" is not a signed 64-bit number"},
      {"-3 1 One\n", "line 1: frame number \"-3\""},
      {"0 1 One\n7 2 Two\n7 3 Three\n", "line 3: frame 7 does not come after frame 7"},
      {"\xEF\xBB\xBF" "0 1 One\n12\n", "line 2: expected \"FRAME ID NAME\""},
      {"0 1 \xE6\x97\xA5\xE6\x9C\xAC\n", "line 1: channel name"},
      {"0 1 ok\n1 2 \xFF\xFE\n", "line 2: channel name \"\xFF\xFE\" is not UTF-8"},
      {"0 9223372036854775808 big\n", "line 1: channel id"},
  };
  for (const auto& c : bad) {
    EXPECT_FALSE(parseSchedule(c.text, &entries, &error)) << c.message;
    EXPECT_THAT(error, HasSubstr(c.message));
  }
}

// parseFormat ignores case but takes no shortened name, and it refuses an empty one.
TEST(FrameFormat, NamesSizesAndLimits) {
  HostFormat format = HostFormat::kYuy2;
  EXPECT_TRUE(parseFormat("RGB24", &format));
  EXPECT_EQ(format, HostFormat::kRgb24);
  EXPECT_FALSE(parseFormat("rgb", &format));
  EXPECT_FALSE(parseFormat("", &format));
  // A size is two unsigned decimals joined by 'x' or 'X', with no blank, sign or third part.
  // 99999999999 overflows int32_t and is refused. Width and height are compared only for sizes
  // that parse.
  const struct {
    const char* text;
    bool ok;
    int32_t width, height;
  } sizes[] = {{"640x360", true, 640, 360}, {"1X1", true, 1, 1}, {"x4", false, 0, 0},     {"4x", false, 0, 0},
               {"4x4x4", false, 0, 0},      {"-4x4", false, 0, 0}, {" 4x4", false, 0, 0}, {"99999999999x1", false, 0, 0}};
  for (const auto& s : sizes) {
    int32_t width = 0, height = 0;
    EXPECT_EQ(parseSize(s.text, &width, &height), s.ok) << s.text;
    if (s.ok) {
      EXPECT_EQ(width, s.width) << s.text;
      EXPECT_EQ(height, s.height) << s.text;
    }
  }
  // 16384 is accepted on either side. A YUY2 frame 1 wide is refused for its odd width. YUY2 4x2
  // needs 4 × 2 × 2 = 16 bytes.
  std::string error;
  EXPECT_TRUE(checkGeometry({HostFormat::kYuy2, 16384, 2}, &error)) << error;
  EXPECT_TRUE(checkGeometry({HostFormat::kRgb24, 1, 16384}, &error)) << error;
  EXPECT_FALSE(checkGeometry({HostFormat::kYuy2, 1, 1}, &error));
  EXPECT_EQ(FrameGeometry({HostFormat::kYuy2, 4, 2}).pluginFormat(), kPixelFormatYuy2);
  EXPECT_EQ(FrameGeometry({HostFormat::kYuy2, 4, 2}).frameBytes(), 16u);
}

// Every one of the 256 bytes goes to UTF-8 and back to itself, so no two bytes share a UTF-8 form.
TEST(CodePage1251, EveryByteRoundTripsAndNothingElseConverts) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    std::string back;
    ASSERT_TRUE(utf8ToCp1251(cp1251ToUtf8(one), &back)) << byte;
    EXPECT_EQ(back, one) << byte;
  }
  // A successful conversion replaces the output, even for empty input: "stale" becomes "".
  std::string out = "stale";
  EXPECT_TRUE(utf8ToCp1251("", &out));
  EXPECT_EQ(out, "");
  // Malformed UTF-8 is refused, and so are valid code points that have no byte in the code page.
  const char* refused[] = {
      "\xC0\x80",          // overlong NUL
      "\xE0\x80\xAF",      // overlong '/'
      "\xED\xA0\x80",      // a surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xD0",              // cut short
      "\x80",              // a continuation byte alone
      "\xE2\x82",          // cut short before the end
      "\xC3\xA9",          // U+00E9: not in the code page
      "\xF0\x9F\x98\x80",  // outside the BMP
  };
  // printable escapes the bytes, so a failure report shows them without writing raw control bytes.
  for (const char* text : refused) EXPECT_FALSE(utf8ToCp1251(text, &out)) << printable(text);
}

#ifdef _WIN32
// The portable conversion gives what Windows' own gives, for every byte and
// every code point of the basic plane.
TEST(CodePage1251, AgreesWithWindows) {
  // Each byte goes through Windows' code page 1251 to UTF-16 and then to UTF-8; the portable
  // result must match byte for byte.
  for (int byte = 0; byte < 256; ++byte) {
    const char in = static_cast<char>(byte);
    wchar_t wide = 0;
    ASSERT_EQ(MultiByteToWideChar(1251, 0, &in, 1, &wide, 1), 1);
    std::string utf8(4, '\0');
    int n = WideCharToMultiByte(CP_UTF8, 0, &wide, 1, utf8.data(), 4, nullptr, nullptr);
    // The conversion returns 0 on failure, and the clamp keeps the resize from taking a negative
    // size.
    utf8.resize(n > 0 ? n : 0);
    EXPECT_EQ(cp1251ToUtf8(std::string(1, in)), utf8) << byte;
  }
  // Code 0 and the surrogate range are skipped, since surrogates alone have no UTF-8 form.
  for (uint32_t code = 1; code < 0x10000; ++code) {
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    const wchar_t wide = static_cast<wchar_t>(code);
    char byte = 0;
    BOOL usedDefault = FALSE;
    // With WC_NO_BEST_FIT_CHARS and usedDefault, Windows counts a code point as convertible only
    // when it maps exactly, not to a look-alike or the default character. The portable conversion
    // must refuse exactly those.
    int n = WideCharToMultiByte(1251, WC_NO_BEST_FIT_CHARS, &wide, 1, &byte, 1, nullptr, &usedDefault);
    const bool windows = n == 1 && !usedDefault;
    std::string utf8(4, '\0');
    utf8.resize(WideCharToMultiByte(CP_UTF8, 0, &wide, 1, utf8.data(), 4, nullptr, nullptr));
    std::string ours;
    ASSERT_EQ(utf8ToCp1251(utf8, &ours), windows) << std::hex << code;
    if (windows) {
      EXPECT_EQ(ours, std::string(1, byte)) << std::hex << code;
    }
  }
}
#endif

TEST(Printable, EscapesControlsAndBrokenBytesOnly) {
  EXPECT_EQ(printable("yu\x1B[2J\ty2"), "yu\\x1B[2J\\x09y2");
  EXPECT_EQ(printable("\xC2\x9B" "31m"), "\\u009B31m");
  EXPECT_EQ(printable("\xFF\xFE"), "\\xFF\\xFE");
  EXPECT_EQ(printable("C:\\\xD0\x9A"), "C:\\\xD0\x9A");
  // splitLines gives no lines for "", ends lines at CR LF or LF, keeps an empty line in the
  // middle, and adds none after a text without a final line end.
  EXPECT_THAT(splitLines(""), IsEmpty());
  EXPECT_THAT(splitLines("a\r\nb\n\nc"), ElementsAre("a", "b", "", "c"));
}

}  // namespace
}  // namespace qvf::host
