// The real DLL from Init to Done with real files in a host folder of its own:
// switches set only through the settings file, channel following, the file
// written at Done, runs that change nothing, and files that are read-only or
// locked.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "transforms/frame_transforms.h"
#include "wine/common/host_folder.h"
#include "wine/common/plugin_loader.h"

namespace qvf::test {
namespace {

// Channels the host still knows; saving asks about each record.
std::set<int64_t>& knownChannels() {
  static std::set<int64_t> channels;
  return channels;
}

int32_t QVF_CDECL channelKnown(int64_t channelId) { return knownChannels().count(channelId) != 0 ? 1 : 0; }

struct Switches {
  uint32_t hMirror, vMirror, invColor;
};

Switches combination(int bits) {
  return Switches{static_cast<uint32_t>(bits & 1), static_cast<uint32_t>((bits >> 1) & 1),
                  static_cast<uint32_t>((bits >> 2) & 1)};
}

std::string section(const std::string& name, Switches s) {
  return "[" + name + "]\r\nHMirror=" + std::to_string(s.hMirror) + "\r\nVMirror=" + std::to_string(s.vMirror) +
         "\r\nInvColor=" + std::to_string(s.invColor) + "\r\n";
}

std::string header(int32_t dialogX, int32_t dialogY, int32_t common) {
  return "[DIALOG]\r\nDlgWndPosX=" + std::to_string(dialogX) + "\r\nDlgWndPosY=" + std::to_string(dialogY) +
         "\r\n[SETTINGS]\r\nCommon=" + std::to_string(common) + "\r\n";
}

void fillPattern(std::vector<uint8_t>& bytes, uint32_t seed) {
  uint32_t state = seed * 2654435761u + 7;
  for (uint8_t& b : bytes) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(state >> 24);
  }
}

struct Geometry {
  int32_t width, height;
};

// Widths with and without whole 8-byte units, odd heights, both sides of the
// flip's 288-line limit.
const Geometry kGeometries[] = {{8, 2}, {10, 3}, {13, 5}, {64, 289}, {40, 288}, {720, 576}};
const int32_t kFormats[] = {kPixelFormatYuy2, kPixelFormatRgb24};

// One load of the DLL: Init on construction, Done on finish() or destruction.
class PluginRun {
 public:
  explicit PluginRun(const std::string& dllPath = pluginDllPath()) : plugin_(dllPath) {
    if (!plugin_.loaded()) return;
    descriptor_ = plugin_.descriptor();
    InitInfo info{0xC0FFEEu, &channelKnown};
    descriptor_->init(&info);
  }
  ~PluginRun() { finish(); }
  PluginRun(const PluginRun&) = delete;
  PluginRun& operator=(const PluginRun&) = delete;

  bool ready() const { return descriptor_ != nullptr; }

  // Done alone; the module stays loaded and may get more frames.
  void done() { descriptor_->done(nullptr); }

  // Done, then the module is unloaded.
  void finish() {
    if (descriptor_ != nullptr) descriptor_->done(nullptr);
    descriptor_ = nullptr;
    plugin_.unload();
  }

  // Runs one frame of channel id through Process; returns Process's result.
  int32_t frame(int64_t channelId, uint8_t* pixels, int32_t width, int32_t height, int32_t pixelFormat) {
    FormatInfo format = makeFormat(width, height, pixelFormat);
    descriptor_->setFormat(&format);
    ChannelRecord channel(channelId, "Channel " + std::to_string(channelId));
    FrameInfo info = makeFrame(pixels, &channel);
    return descriptor_->process(&info);
  }

  // A patterned frame of channel id in every geometry and both formats must
  // come out as the reference transforms make it with the given switches.
  void expectFramesTransformedAs(int64_t channelId, Switches s) {
    for (int32_t format : kFormats) {
      for (const Geometry& g : kGeometries) {
        size_t size = static_cast<size_t>(g.width) * g.height * (format == kPixelFormatRgb24 ? 3 : 2);
        std::vector<uint8_t> pixels(size);
        fillPattern(pixels, static_cast<uint32_t>(g.width * 7 + g.height + format));
        std::vector<uint8_t> expected = pixels;
        transforms::ref::processFrame(expected.data(), g.width, g.height, format, s.hMirror, s.vMirror, s.invColor);
        ASSERT_EQ(frame(channelId, pixels.data(), g.width, g.height, format), 1);
        ASSERT_TRUE(pixels == expected) << "channel " << channelId << ", format " << format << ", " << g.width
                                        << "x" << g.height << ", switches " << s.hMirror << s.vMirror << s.invColor;
      }
    }
  }

  // One small frame, so the channel becomes current.
  void touchChannel(int64_t channelId) {
    std::vector<uint8_t> pixels(16 * 2 * 2, 0x40);
    ASSERT_EQ(frame(channelId, pixels.data(), 16, 2, kPixelFormatYuy2), 1);
  }

 private:
  LoadedPlugin plugin_;
  const PluginDescriptor* descriptor_ = nullptr;
};

class Lifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    clearPluginsFolder();
    knownChannels() = {};
  }
  void TearDown() override { clearPluginsFolder(); }

  static std::string settings() { return readFileOrEmpty(settingsFilePath()); }

  // Sets the file's modification time far into the past, so any rewrite shows.
  static bool ageFile(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    SYSTEMTIME old{2001, 2, 0, 3, 4, 5, 6, 0};
    FILETIME time{};
    bool ok = SystemTimeToFileTime(&old, &time) && SetFileTime(file, nullptr, nullptr, &time);
    return CloseHandle(file) && ok;
  }

  // No temporary file of a save is left in the Plugins folder.
  static bool noTemporaryFiles() {
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((pluginsFolder() + "*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return true;
    FindClose(search);
    return false;
  }
};

// Common mode: the COMMON record decides for every channel, whatever the
// channel's own record holds.
TEST_F(Lifecycle, CommonRecordSwitchesEveryChannel) {
  for (int bits = 0; bits < 8; ++bits) {
    SCOPED_TRACE("COMMON switches " + std::to_string(bits));
    clearPluginsFolder();
    ASSERT_TRUE(writeSettingsFile(header(-100, -100, 1) + section("COMMON", combination(bits)) +
                                  section("501", combination(7 - bits))));
    PluginRun run;
    ASSERT_TRUE(run.ready());
    run.expectFramesTransformedAs(501, combination(bits));
    run.expectFramesTransformedAs(502, combination(bits));
  }
}

// Common mode off: each channel's record decides; frames switch channels
// back and forth; a channel missing from the file takes the DEFAULT values.
TEST_F(Lifecycle, ChannelRecordsSwitchTheirChannels) {
  std::string text = header(-100, -100, 0) + section("DEFAULT", Switches{0, 1, 1}) + section("COMMON", Switches{1, 1, 1});
  for (int bits = 0; bits < 8; ++bits) text += section(std::to_string(1000 + bits), combination(bits));
  ASSERT_TRUE(writeSettingsFile(text));
  PluginRun run;
  ASSERT_TRUE(run.ready());
  for (int round = 0; round < 2; ++round) {
    for (int bits = 7; bits >= 0; --bits) run.expectFramesTransformedAs(1000 + bits, combination(bits));
  }
  run.expectFramesTransformedAs(4242, Switches{0, 1, 1});
  // Channel id 0 is the COMMON record itself.
  run.expectFramesTransformedAs(0, Switches{1, 1, 1});
}

// From no file: Init leaves an empty file, frames on two channels make their
// records (DEFAULT values), Done writes the whole file; a second run that
// changes nothing leaves the file's bytes and modification time alone.
TEST_F(Lifecycle, InitFramesDoneWritesTheFileAndAnUnchangedRunLeavesIt) {
  knownChannels() = {105, -7};
  const std::string expected = header(-100, -100, 1) + section("COMMON", Switches{0, 0, 0}) +
                               section("105", Switches{0, 0, 0}) + section("-7", Switches{0, 0, 0});
  {
    PluginRun run;
    ASSERT_TRUE(run.ready());
    EXPECT_TRUE(fileExists(settingsFilePath()));
    EXPECT_EQ(settings(), "");
    run.touchChannel(105);
    run.touchChannel(-7);
    run.touchChannel(105);
    run.finish();
    EXPECT_EQ(settings(), expected);
  }
  ASSERT_TRUE(ageFile(settingsFilePath()));
  const uint64_t aged = lastWriteTime(settingsFilePath());
  ASSERT_NE(aged, 0u);
  {
    PluginRun run;
    ASSERT_TRUE(run.ready());
    run.touchChannel(-7);
    run.touchChannel(105);
    run.expectFramesTransformedAs(105, Switches{0, 0, 0});
  }
  EXPECT_EQ(settings(), expected);
  EXPECT_EQ(lastWriteTime(settingsFilePath()), aged);
  EXPECT_TRUE(noTemporaryFiles());
}

// A stored file: its channel records work on their frames and come back
// unchanged; a new channel takes the DEFAULT values; DEFAULT is written back
// before COMMON; unknown sections and channels the host no longer knows
// (except 1 to 4) are dropped.
TEST_F(Lifecycle, DoneWritesRecordsInOrderThroughTheHostsFilter) {
  knownChannels() = {105, -7, 300};
  ASSERT_TRUE(writeSettingsFile(header(200, 150, 0) + section("DEFAULT", Switches{0, 1, 1}) +
                                section("COMMON", Switches{0, 0, 0}) + section("105", Switches{1, 0, 1}) +
                                section("-7", Switches{0, 1, 0}) + section("3", Switches{1, 1, 0}) +
                                section("888", Switches{1, 1, 1}) + section("abc", Switches{1, 0, 0})));
  {
    PluginRun run;
    ASSERT_TRUE(run.ready());
    run.expectFramesTransformedAs(105, Switches{1, 0, 1});
    run.expectFramesTransformedAs(-7, Switches{0, 1, 0});
    run.expectFramesTransformedAs(300, Switches{0, 1, 1});
  }
  EXPECT_EQ(settings(), header(200, 150, 0) + section("DEFAULT", Switches{0, 1, 1}) +
                            section("COMMON", Switches{0, 0, 0}) +
                            section("105", Switches{1, 0, 1}) + section("-7", Switches{0, 1, 0}) +
                            section("3", Switches{1, 1, 0}) + section("300", Switches{0, 1, 1}));
  EXPECT_TRUE(noTemporaryFiles());
}

// Done leaves the selected channel in force: a frame after it uses that
// channel's switches, and a second Done writes the same file. Channel 7 is
// met last, so the last record written is not the selected channel's.
TEST_F(Lifecycle, FramesAndASecondDoneAfterDoneKeepEveryChannel) {
  knownChannels() = {5, 6, 7};
  ASSERT_TRUE(writeSettingsFile(header(-100, -100, 0) + section("DEFAULT", Switches{1, 1, 1}) +
                                section("COMMON", Switches{1, 0, 0}) + section("5", Switches{0, 1, 0}) +
                                section("6", Switches{0, 0, 1})));
  const std::string expected = header(-100, -100, 0) + section("DEFAULT", Switches{1, 1, 1}) +
                               section("COMMON", Switches{1, 0, 0}) + section("5", Switches{0, 1, 0}) +
                               section("6", Switches{0, 0, 1}) + section("7", Switches{1, 1, 1});
  PluginRun run;
  ASSERT_TRUE(run.ready());
  run.touchChannel(7);
  run.touchChannel(5);
  run.done();
  EXPECT_EQ(settings(), expected);
  run.expectFramesTransformedAs(5, Switches{0, 1, 0});
  run.done();
  EXPECT_EQ(settings(), expected);
  run.expectFramesTransformedAs(6, Switches{0, 0, 1});
  run.finish();
  EXPECT_EQ(settings(), expected);
}

// A frame without pixels does not follow its channel: no record is made.
TEST_F(Lifecycle, FramesWithoutPixelsSelectNoChannel) {
  knownChannels() = {900, 901};
  {
    PluginRun run;
    ASSERT_TRUE(run.ready());
    EXPECT_EQ(run.frame(900, nullptr, 16, 2, kPixelFormatYuy2), 0);
    run.touchChannel(901);
    EXPECT_EQ(run.frame(900, nullptr, 16, 2, kPixelFormatYuy2), 0);
  }
  EXPECT_EQ(settings(), header(-100, -100, 1) + section("COMMON", Switches{0, 0, 0}) + section("901", Switches{0, 0, 0}));
}

// A read-only settings file is read and used, and keeps its bytes and its
// attribute even though the run would change its text.
TEST_F(Lifecycle, ReadOnlySettingsFileLosesNothing) {
  knownChannels() = {105};
  const std::string text = header(10, 20, 1) + section("DEFAULT", Switches{1, 0, 0}) +
                           section("COMMON", Switches{1, 1, 0}) + section("105", Switches{0, 0, 1});
  ASSERT_TRUE(writeSettingsFile(text));
  ASSERT_TRUE(SetFileAttributesA(settingsFilePath().c_str(), FILE_ATTRIBUTE_READONLY));
  {
    PluginRun run;
    ASSERT_TRUE(run.ready());
    run.expectFramesTransformedAs(105, Switches{1, 1, 0});
    run.expectFramesTransformedAs(77, Switches{1, 1, 0});
  }
  EXPECT_EQ(settings(), text);
  EXPECT_NE(GetFileAttributesA(settingsFilePath().c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_TRUE(noTemporaryFiles());
}

// A read-only attribute on the Plugins folder: the run completes and the file
// holds either its old text or the whole new one, never a part.
TEST_F(Lifecycle, ReadOnlyPluginsFolderLosesNothing) {
  knownChannels() = {105};
  const std::string text = header(10, 20, 1) + section("DEFAULT", Switches{1, 0, 0}) + section("COMMON", Switches{0, 0, 1});
  ASSERT_TRUE(writeSettingsFile(text));
  ASSERT_TRUE(SetFileAttributesA(pluginsFolder().c_str(), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
  {
    PluginRun run;
    ASSERT_TRUE(run.ready());
    run.expectFramesTransformedAs(105, Switches{0, 0, 1});
  }
  const std::string rewritten = header(10, 20, 1) + section("DEFAULT", Switches{1, 0, 0}) +
                                section("COMMON", Switches{0, 0, 1}) + section("105", Switches{1, 0, 0});
  const std::string now = settings();
  EXPECT_TRUE(now == text || now == rewritten) << now;
  EXPECT_TRUE(noTemporaryFiles());
  SetFileAttributesA(pluginsFolder().c_str(), FILE_ATTRIBUTE_DIRECTORY);
}

// A file another process holds open without sharing at Init cannot be read;
// the run goes on with the defaults and Done does not write them over it,
// although the lock is gone by then.
TEST_F(Lifecycle, FileLockedAtInitIsNotOverwrittenAtDone) {
  knownChannels() = {105, 106};
  const std::string text = header(1, 2, 1) + section("COMMON", Switches{1, 1, 1}) + section("105", Switches{1, 0, 0});
  ASSERT_TRUE(writeSettingsFile(text));
  ASSERT_TRUE(ageFile(settingsFilePath()));
  const uint64_t aged = lastWriteTime(settingsFilePath());
  HANDLE lock = CreateFileA(settingsFilePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  PluginRun run;
  CloseHandle(lock);
  ASSERT_TRUE(run.ready());
  // Defaults: Common mode with every switch off.
  run.expectFramesTransformedAs(105, Switches{0, 0, 0});
  run.expectFramesTransformedAs(106, Switches{0, 0, 0});
  run.finish();
  EXPECT_EQ(settings(), text);
  EXPECT_EQ(lastWriteTime(settingsFilePath()), aged);
  EXPECT_TRUE(noTemporaryFiles());
}

// The settings file is named after the module's own file: a copy of the DLL
// under another name keeps its settings in a file of that name.
TEST_F(Lifecycle, SettingsFileTakesTheModulesBaseName) {
  knownChannels() = {5};
  const std::string copy = hostFolder() + "Renamed_Filter.dll";
  ASSERT_TRUE(CopyFileA(pluginDllPath().c_str(), copy.c_str(), FALSE)) << GetLastError();
  const std::string renamedSettings = pluginsFolder() + "Renamed_Filter.ini";
  ASSERT_TRUE(writeSettingsFile(header(-100, -100, 1) + section("COMMON", Switches{1, 1, 1})));
  CreateDirectoryA(pluginsFolder().c_str(), nullptr);
  ASSERT_TRUE(writeFileText(renamedSettings, header(-100, -100, 1) + section("COMMON", Switches{0, 0, 1})));
  {
    PluginRun run(copy);
    ASSERT_TRUE(run.ready());
    run.expectFramesTransformedAs(5, Switches{0, 0, 1});
  }
  EXPECT_EQ(readFileOrEmpty(renamedSettings), header(-100, -100, 1) + section("COMMON", Switches{0, 0, 1}) +
                                                  section("5", Switches{0, 0, 0}));
  DeleteFileA(copy.c_str());
}

}  // namespace
}  // namespace qvf::test
