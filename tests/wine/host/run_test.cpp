// qvf-host run: its frames set against the reference transforms, the
// built-in picture, channel schedules and the settings file they leave, the
// records and call order a plug-in sees, snapshots, and the refusals that
// need the program, its files and its streams.
#include "host_fixture.h"

#include <shlobj.h>

#include "png_decode.h"

namespace qvf::test {
namespace {

// ---------------------------------------------------------------- frames

TEST_F(HostTest, RunGivesWhatTheTransformsMustGive) {
  struct Case {
    const char* format;
    int32_t width, height, pixelFormat, bpp;
    const char* switches;
  } cases[] = {
      {"yuy2", 64, 36, 0, 2, "hvi"},  {"yuy2", 36, 20, 0, 2, "h"},   {"yuy2", 48, 290, 0, 2, "v"},
      {"rgb24", 64, 36, 1, 3, "hvi"}, {"rgb24", 33, 7, 1, 3, "hv"},  {"rgb24", 40, 289, 1, 3, "vi"},
      {"bgr24", 16, 4, 1, 3, "i"},    {"yuy2", 16, 2, 0, 2, ""},
      // Sizes below what this plug-in's kernels work on: the host passes
      // them, and the plug-in does what its reference does with them.
      {"rgb24", 2, 2, 1, 3, "hvi"},   {"rgb24", 1, 1, 1, 3, "hvi"}, {"rgb24", 16, 1, 1, 3, "hvi"},
      {"yuy2", 2, 2, 0, 2, "hvi"},    {"yuy2", 6, 3, 0, 2, "hvi"},  {"yuy2", 16, 1, 0, 2, "hvi"},
  };
  uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.switches);
    writeSettings(commonSettings(c.switches));
    const size_t frameBytes = static_cast<size_t>(c.width) * c.height * c.bpp;
    std::string input = randomBytes(frameBytes * 5, seed++);
    ASSERT_TRUE(writeFile(path("in.raw"), input));
    std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    ProcessResult r = host({"run", pluginDll(), "--format", c.format, "--size", size, "--in", path("in.raw"), "--out",
                            path("out.raw")});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_EQ(r.err, "");  // no progress line: stderr is a pipe
    std::string expected = expectedFrames(input, c.width, c.height, c.pixelFormat, c.switches, frameBytes);
    std::string output = readFile(path("out.raw"));
    EXPECT_EQ(output.size(), input.size());
    EXPECT_EQ(firstDifference(output, expected), -1);
  }
}

TEST_F(HostTest, RunThroughStandardStreams) {
  writeSettings(commonSettings("hi"));
  std::string input = randomBytes(32 * 8 * 2 * 3, 7);
  ProcessResult r = host({"run", pluginDll(), "--format", "yuy2", "--size", "32x8", "--in", "-", "--out", "-"}, input);
  ASSERT_EQ(r.exitCode, 0u) << r.err;
  EXPECT_EQ(firstDifference(r.out, expectedFrames(input, 32, 8, 0, "hi", 32 * 8 * 2)), -1);
}

TEST_F(HostTest, BuiltInPictureMovesAndIsTheSameEveryRun) {
  writeSettings(commonSettings(""));
  const size_t frameBytes = 96 * 54 * 3;
  ProcessResult first = host({"run", pluginDll(), "--format", "rgb24", "--size", "96x54", "--frames", "6", "--out", "-"});
  ProcessResult again = host({"run", pluginDll(), "--format", "rgb24", "--size", "96x54", "--frames", "6", "--out", "-"});
  ASSERT_EQ(first.exitCode, 0u) << first.err;
  ASSERT_EQ(first.out.size(), 6 * frameBytes);
  EXPECT_EQ(first.out, again.out);
  for (size_t i = 1; i < 6; ++i) {
    EXPECT_NE(first.out.substr(0, frameBytes), first.out.substr(i * frameBytes, frameBytes)) << "frame " << i;
  }
  // The picture is asymmetric both ways, so a mirror and a flip show.
  std::string frame = first.out.substr(0, frameBytes);
  std::string mirrored = expectedFrames(frame, 96, 54, 1, "h", frameBytes);
  std::string flipped = expectedFrames(frame, 96, 54, 1, "v", frameBytes);
  EXPECT_NE(frame, mirrored);
  EXPECT_NE(frame, flipped);
  EXPECT_NE(mirrored, flipped);

  ProcessResult byDefault = host({"run", pluginDll(), "--format", "yuy2", "--size", "16x4", "--out", "-"});
  ASSERT_EQ(byDefault.exitCode, 0u) << byDefault.err;
  EXPECT_EQ(byDefault.out.size(), 100u * 16 * 4 * 2);
}

// ---------------------------------------------------------------- channels

// Channel 101 mirrors, channel 202 inverts; the schedule shows 101 from
// frame 0 and 202 from frame 3 (names in UTF-8, handed over in code page 1251).
TEST_F(HostTest, ScheduleSwitchesChannelsAndTheSettingsFileKeepsThem) {
  const std::string twoChannels =
      "[SETTINGS]\r\nCommon=0\r\n[COMMON]\r\nHMirror=0\r\nVMirror=0\r\nInvColor=0\r\n"
      "[101]\r\nHMirror=1\r\nVMirror=0\r\nInvColor=0\r\n[202]\r\nHMirror=0\r\nVMirror=0\r\nInvColor=1\r\n";
  const std::string schedule =
      "# frame id name\n0 101 \xD0\x9F\xD0\xB5\xD1\x80\xD0\xB2\xD1\x8B\xD0\xB9\n\n3 202 \xD0\x92\xD1\x82\xD0\xBE\xD1\x80\xD0\xBE\xD0\xB9 "
      "HD\r\n";
  ASSERT_TRUE(writeFile(path("schedule.txt"), schedule));
  const size_t frameBytes = 32 * 6 * 3;
  std::string input = randomBytes(frameBytes * 6, 11);
  ASSERT_TRUE(writeFile(path("in.raw"), input));
  std::string expected = expectedFrames(input.substr(0, 3 * frameBytes), 32, 6, 1, "h", frameBytes) +
                         expectedFrames(input.substr(3 * frameBytes), 32, 6, 1, "i", frameBytes);

  struct Case {
    const char* exists;
    bool keeps101, keeps202;
  } cases[] = {{"all", true, true}, {"none", false, false}, {"202,7", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exists);
    writeSettings(twoChannels);
    ProcessResult r = host({"run", pluginDll(), "--format", "rgb24", "--size", "32x6", "--in", path("in.raw"), "--out",
                            path("out.raw"), "--schedule", path("schedule.txt"), "--exists", c.exists});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_EQ(firstDifference(readFile(path("out.raw")), expected), -1);
    std::string saved = readFile(settingsPath());
    EXPECT_EQ(saved.find("[101]\r\nHMirror=1\r\nVMirror=0\r\nInvColor=0\r\n") != std::string::npos, c.keeps101) << saved;
    EXPECT_EQ(saved.find("[202]\r\nHMirror=0\r\nVMirror=0\r\nInvColor=1\r\n") != std::string::npos, c.keeps202) << saved;
  }
}

// The instance switch reaches the plug-in: its settings move to the
// instance's folder and the host folder's settings stay as they were.
TEST_F(HostTest, InstanceSwitchIsLeftForThePlugin) {
  writeSettings(commonSettings("i"));
  const std::string hostSettings = readFile(settingsPath());
  ASSERT_TRUE(CreateDirectoryW(widenUtf8(path("Instances")).c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(widenUtf8(path("Instances\\7")).c_str(), nullptr));
  ProcessResult r = host({"run", pluginDll(), "--format", "rgb24", "--size", "16x4", "--frames", "1", "--out", "-",
                          "-INST:7"});
  ASSERT_EQ(r.exitCode, 0u) << r.err;
  // The instance has no settings yet, so its switches are all off; the host
  // folder's settings invert.
  ProcessResult plain = host({"run", pluginDll(), "--format", "rgb24", "--size", "16x4", "--frames", "1", "--out", "-"});
  ASSERT_EQ(plain.exitCode, 0u) << plain.err;
  EXPECT_EQ(plain.out, expectedFrames(r.out, 16, 4, 1, "i", 16 * 4 * 3));
  EXPECT_THAT(readFile(path("Instances\\7\\Plugins\\QVF_Inverse.ini")), HasSubstr("[COMMON]\r\nHMirror=0\r\nVMirror=0\r\nInvColor=0"));
  EXPECT_THAT(readFile(settingsPath()), HasSubstr("InvColor=1"));
}

// What a plug-in sees: the call order, the records and the host's answers.
TEST_F(HostTest, PluginSeesHostRecordsInTheHostsOrder) {
  ASSERT_TRUE(writeFile(path("schedule.txt"), "2 -5 \xD0\x9C\xD0\xB8\xD1\x80\n4 9000000000 \n"));
  std::string log = path("calls.log");
  ProcessResult r = host({"run", QVF_FAKE_PLUGIN_PATH, "--format", "yuy2", "--size", "16x4", "--frames", "6",
                          "--channel", "7:\xD0\x9A\xD0\xB0\xD0\xBD\xD0\xB0\xD0\xBB", "--schedule", path("schedule.txt"),
                          "--exists", "7,9000000000"},
                         {}, {"QVF_FAKE_LOG=" + log, "QVF_FAKE_ASK=7,-5,9000000000,1"});
  ASSERT_EQ(r.exitCode, 0u) << r.err;
  std::vector<std::string> calls = splitLines(readFile(log));
  ASSERT_EQ(calls.size(), 10u) << readFile(log);
  EXPECT_THAT(calls[0], StartsWith("Init hostWord=0 exists=1 thread="));
  EXPECT_EQ(calls[1], "SetFormat 16x4 format=0");
  // Names in code page 1251: "Канал", "Мир", and an empty one.
  EXPECT_THAT(calls[2], AllOf(StartsWith("Process frame=0 id=7 "), HasSubstr("name=CAE0EDE0EB")));
  EXPECT_THAT(calls[3], AllOf(StartsWith("Process frame=2 id=-5 "), HasSubstr("name=CCE8F0")));
  EXPECT_THAT(calls[4], AllOf(StartsWith("Process frame=4 id=9000000000 "), EndsWith("name=")));
  EXPECT_EQ(calls[5], "Exists 7 -> 1");
  EXPECT_EQ(calls[6], "Exists -5 -> 0");
  EXPECT_EQ(calls[7], "Exists 9000000000 -> 1");
  EXPECT_EQ(calls[8], "Exists 1 -> 0");
  EXPECT_THAT(calls[9], StartsWith("Done frames=6 thread="));
}

// A channel without a name, on the command line or in a schedule line, is
// handed over with an empty name.
TEST_F(HostTest, ChannelWithoutANameHasAnEmptyOne) {
  ASSERT_TRUE(writeFile(path("schedule.txt"), "2 8\n"));
  std::string log = path("calls.log");
  ProcessResult r = host({"run", QVF_FAKE_PLUGIN_PATH, "--format", "rgb24", "--size", "4x2", "--frames", "3", "--channel",
                          "-7", "--schedule", path("schedule.txt")},
                         {}, {"QVF_FAKE_LOG=" + log});
  ASSERT_EQ(r.exitCode, 0u) << r.err;
  std::vector<std::string> calls = splitLines(readFile(log));
  ASSERT_EQ(calls.size(), 5u) << readFile(log);
  EXPECT_THAT(calls[2], AllOf(StartsWith("Process frame=0 id=-7 "), EndsWith(" name=")));
  EXPECT_THAT(calls[3], AllOf(StartsWith("Process frame=2 id=8 "), EndsWith(" name=")));
}

// ---------------------------------------------------------------- what the host says

// Frames processed without --out go nowhere, and the host says so in one
// line; with --out it says nothing.
TEST_F(HostTest, RunWithoutOutSaysTheFramesWentNowhere) {
  writeSettings(commonSettings("h"));
  ASSERT_TRUE(writeFile(path("in.raw"), randomBytes(16 * 4 * 2 * 3, 3)));
  struct Case {
    std::vector<std::string> args;  // after "run DLL --format yuy2 --size 16x4"
    std::string said;               // "" for nothing
  } cases[] = {
      {{"--in", path("in.raw")}, "qvf-host: no --out: the 3 frames processed went nowhere (--out FILE or --out - keeps them)"},
      {{"--frames", "1"}, "qvf-host: no --out: the 1 frame processed went nowhere (--out FILE or --out - keeps them)"},
      {{"--in", path("in.raw"), "--out", path("out.raw")}, ""},
      {{"--frames", "2", "--out", "-"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"run", pluginDll(), "--format", "yuy2", "--size", "16x4"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessResult r = host(args);
    EXPECT_EQ(r.exitCode, 0u) << r.err;
    if (c.said.empty()) {
      EXPECT_EQ(r.err, "") << c.args[0];
    } else {
      EXPECT_THAT(splitLines(r.err), ElementsAre(c.said)) << c.args[0];
    }
  }
}

// A settings file the plug-in does not write although the run showed it a
// channel it has no record of: one line names the file.
TEST_F(HostTest, SettingsThePluginCouldNotSaveAreNamed) {
  writeSettings(commonSettings("i"));
  const std::string before = readFile(settingsPath());
  ASSERT_TRUE(SetFileAttributesW(widenUtf8(settingsPath()).c_str(), FILE_ATTRIBUTE_READONLY));
  ProcessResult r = host({"run", pluginDll(), "--format", "rgb24", "--size", "16x4", "--frames", "2", "--out", "-",
                          "--channel", "77:Seventy-seven"});
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  EXPECT_EQ(readFile(settingsPath()), before);
  EXPECT_THAT(splitLines(r.err),
              ElementsAre("qvf-host: the plug-in's settings were not saved: " + settingsPath() +
                          " was not written, it is read-only (it has no record of channel 77, shown in this run)"));

  // Writable again: the same run saves the channel and nothing is said.
  ASSERT_TRUE(SetFileAttributesW(widenUtf8(settingsPath()).c_str(), FILE_ATTRIBUTE_NORMAL));
  r = host({"run", pluginDll(), "--format", "rgb24", "--size", "16x4", "--frames", "2", "--out", "-", "--channel",
            "77:Seventy-seven"});
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(readFile(settingsPath()), HasSubstr("[77]\r\n"));
  // A channel the file already knows, file read-only: nothing to save, nothing said.
  ASSERT_TRUE(SetFileAttributesW(widenUtf8(settingsPath()).c_str(), FILE_ATTRIBUTE_READONLY));
  r = host({"run", pluginDll(), "--format", "rgb24", "--size", "16x4", "--frames", "2", "--out", "-", "--channel",
            "77:Seventy-seven"});
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  EXPECT_EQ(r.err, "");
}

// No settings file anywhere and a host folder whose "Plugins" can take no
// file (here a file of that name): the settings are either kept in the
// user's own folder or the host says that they were not saved and where it
// looked. The run is a host instance of its own (-inst:q), so that a file
// the plug-in may keep in the user's folder is this test's alone; it is
// removed again.
TEST_F(HostTest, SettingsWithNowhereToGoAreNamed) {
  for (const char* folder : {"Instances", "Instances\\q"}) {
    ASSERT_TRUE(CreateDirectoryW(widenUtf8(path(folder)).c_str(), nullptr));
  }
  ASSERT_TRUE(writeFile(path("Instances\\q\\Plugins"), "a file where the folder would be"));
  wchar_t appData[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData), S_OK);
  const std::string perUserFolder = narrow(appData) + "\\Quorvane\\Instances\\q\\Plugins";
  const std::string perUser = perUserFolder + "\\QVF_Inverse.ini";
  ASSERT_FALSE(exists(perUser)) << "left over from an earlier run";
  ProcessResult r = host({"run", pluginDll(), "--format", "rgb24", "--size", "16x4", "--frames", "2", "--out", "-",
                          "-inst:q"});
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  if (exists(perUser)) {
    EXPECT_EQ(r.err, "");
    removeTree(widenUtf8(perUserFolder));
  } else {
    EXPECT_THAT(splitLines(r.err), ElementsAre("qvf-host: the plug-in's settings were not saved: " +
                                               path("Instances\\q\\Plugins\\QVF_Inverse.ini") +
                                               " could not be made (its folder takes no new file), and there is "
                                               "none in " + perUser));
  }
}

// ---------------------------------------------------------------- snapshots

TEST_F(HostTest, SnapshotsHoldTheFrameBeforeAndAfterProcessing) {
  writeSettings(commonSettings("hv"));
  const size_t frameBytes = 24 * 10 * 3;
  std::string input = randomBytes(frameBytes * 4, 5);
  ASSERT_TRUE(writeFile(path("in.raw"), input));
  ProcessResult r = host({"run", pluginDll(), "--format", "rgb24", "--size", "24x10", "--in", path("in.raw"), "--out",
                          path("out.raw"), "--snapshot", "2:" + path("two.png"), "--snapshot", "0:" + path("zero")});
  ASSERT_EQ(r.exitCode, 0u) << r.err;
  std::string output = readFile(path("out.raw"));
  struct Case {
    std::string file;
    std::string frame;
  } cases[] = {{"two-before.png", input.substr(2 * frameBytes, frameBytes)},
               {"two-after.png", output.substr(2 * frameBytes, frameBytes)},
               {"zero-before.png", input.substr(0, frameBytes)},
               {"zero-after.png", output.substr(0, frameBytes)}};
  for (const Case& c : cases) {
    DecodedPng png = decodePng(readFile(path(c.file)));
    ASSERT_TRUE(png.ok) << c.file;
    EXPECT_EQ(png.width, 24);
    EXPECT_EQ(png.height, 10);
    EXPECT_EQ(png.rgb, c.frame) << c.file;
  }
  EXPECT_NE(cases[0].frame, cases[1].frame);
}

TEST_F(HostTest, Yuy2SnapshotsAreConvertedForViewing) {
  writeSettings(commonSettings("i"));
  ProcessResult r = host({"run", pluginDll(), "--format", "yuy2", "--size", "40x20", "--frames", "1", "--snapshot",
                          "0:" + path("pic.PNG")});
  ASSERT_EQ(r.exitCode, 0u) << r.err;
  DecodedPng before = decodePng(readFile(path("pic-before.png")));
  DecodedPng after = decodePng(readFile(path("pic-after.png")));
  ASSERT_TRUE(before.ok);
  ASSERT_TRUE(after.ok);
  for (const DecodedPng* png : {&before, &after}) {
    EXPECT_EQ(png->width, 40);
    EXPECT_EQ(png->height, 20);
  }
  // The top left corner of the test picture is the red end of the hue ramp;
  // inverted, it turns cyan.
  auto byte = [](const DecodedPng& png, size_t i) { return static_cast<uint8_t>(png.rgb[i]); };
  EXPECT_GT(byte(before, 0), 200);
  EXPECT_LT(byte(before, 1), 60);
  EXPECT_LT(byte(after, 0), 60);
  EXPECT_GT(byte(after, 1), 200);
}

// ---------------------------------------------------------------- bad input

struct BadCase {
  const char* what;
  std::vector<std::string> args;  // after "run DLL"; "@" is replaced by the work folder
  int exitCode;
  std::string message;
};

// What the parsers refuse is tested natively (tests/unit/host); these are the
// refusals that need the program, its files and its streams.
TEST_F(HostTest, BadInputGetsOneLineAndAnExitCode) {
  ASSERT_TRUE(writeFile(path("partial.raw"), std::string(16 * 4 * 2 * 3 + 10, 'x')));
  ASSERT_TRUE(writeFile(path("bad-words.txt"), "0 1 One\n\n# fine so far\n5 x Two\n"));
  ASSERT_TRUE(writeFile(path("bad-utf8.txt"), "0 1 ok\n1 2 \xFF\xFE\n"));
  const BadCase cases[] = {
      {"missing input", {"--format", "yuy2", "--size", "16x4", "--in", "@\\none.raw"}, 2, "--in "},
      {"input is a folder", {"--format", "yuy2", "--size", "16x4", "--in", "@"}, 2, "is a folder, not a file"},
      {"output folder missing", {"--format", "yuy2", "--size", "16x4", "--out", "@\\no\\out.raw"}, 2, "--out "},
      {"same file in and out", {"--format", "yuy2", "--size", "16x4", "--in", "@\\partial.raw", "--out", "@\\partial.raw"}, 2, "--in and --out name the same file"},
      {"partial last frame", {"--format", "yuy2", "--size", "16x4", "--in", "@\\partial.raw", "--out", "@\\o.raw"}, 1,
       "ends with a partial frame: 10 of 128 bytes after 3 whole frames"},
      {"schedule missing", {"--format", "yuy2", "--size", "16x4", "--schedule", "@\\none.txt"}, 2, "--schedule "},
      {"schedule id", {"--format", "yuy2", "--size", "16x4", "--schedule", "@\\bad-words.txt"}, 2,
       "line 4: channel id \"x\" is not a signed 64-bit number"},
      {"name not UTF-8", {"--format", "yuy2", "--size", "16x4", "--schedule", "@\\bad-utf8.txt"}, 2,
       "line 2: channel name \"\\xFF\\xFE\" is not UTF-8"},
      {"control bytes escaped", {"--format", "yu\x1B[2J\ty2", "--size", "16x4"}, 2,
       "--format yu\\x1B[2J\\x09y2: unknown format"},
      {"C1 control escaped", {"--format", "\xC2\x9B" "31m", "--size", "16x4"}, 2, "--format \\u009B31m: unknown"},
      {"snapshot folder missing", {"--format", "yuy2", "--size", "16x4", "--snapshot", "1:@\\no\\x.png"}, 2, "its folder does not exist"},
      {"snapshot beyond the clip", {"--format", "yuy2", "--size", "16x4", "--frames", "3", "--snapshot", "3:@\\x.png"}, 1,
       "--snapshot 3: the clip has only 3 frames"},
      {"unknown option", {"--format", "yuy2", "--size", "16x4", "--colour"}, 2, "unknown option --colour"},
  };
  for (const BadCase& c : cases) {
    std::vector<std::string> args = {"run", pluginDll()};
    for (std::string arg : c.args) {
      for (size_t at = arg.find('@'); at != std::string::npos; at = arg.find('@')) arg.replace(at, 1, narrow(folder_));
      args.push_back(arg);
    }
    ProcessResult r = host(args);
    EXPECT_EQ(r.exitCode, static_cast<DWORD>(c.exitCode)) << c.what << ": " << r.err;
    EXPECT_THAT(splitLines(r.err), ElementsAre(AllOf(StartsWith("qvf-host: "), HasSubstr(c.message)))) << c.what;
  }
  // The frames before a partial one went through and out.
  EXPECT_EQ(readFile(path("o.raw")).size(), 3u * 128);

  // A run refused before it starts leaves an existing output file alone.
  ASSERT_TRUE(writeFile(path("keep.raw"), "precious"));
  ProcessResult refused = host({"run", QVF_FAKE_V2_PATH, "--format", "yuy2", "--size", "16x4", "--out", path("keep.raw")});
  EXPECT_EQ(refused.exitCode, 2u);
  EXPECT_THAT(splitLines(refused.err), ElementsAre(HasSubstr("has plug-in interface version 2")));
  EXPECT_EQ(readFile(path("keep.raw")), "precious");
}

TEST_F(HostTest, CrashingPluginIsReportedNotFatalToTheCaller) {
  struct Case {
    const char* where;
    std::string message;
  } cases[] = {
      {"Init", "qvf-host: crash in the plug-in (Init): access violation writing address 0x00000000 at host_fake_plugin.dll+0x"},
      {"Process", "qvf-host: crash in the plug-in (Process, frame 0): access violation writing address 0x00000000 at host_fake_plugin.dll+0x"},
      {"Done", "qvf-host: crash in the plug-in (Done): access violation"},
      {"abort", "qvf-host: the plug-in (Process, frame 0) aborted"},
  };
  for (const Case& c : cases) {
    ProcessResult r = host({"run", QVF_FAKE_PLUGIN_PATH, "--format", "yuy2", "--size", "16x4", "--frames", "2"}, {},
                           {std::string("QVF_FAKE_CRASH=") + c.where});
    EXPECT_EQ(r.exitCode, 3u) << c.where << ": " << r.err;
    std::vector<std::string> lines = splitLines(r.err);
    // abort() may add the runtime's own line before ours.
    ASSERT_FALSE(lines.empty()) << c.where;
    EXPECT_THAT(lines.back(), StartsWith(c.message)) << c.where;
  }
}

}  // namespace
}  // namespace qvf::test
