// The real DLL under load: frames delivered on one thread at full speed across
// several channels (now and then a new one) while, on the test's own thread,
// the settings window is opened, its check boxes clicked continuously
// (BM_CLICK), Common mode toggled, and the window closed with "ОК" or with its
// close box and opened again, for a bounded time. Every frame must come out as
// one of the eight switch combinations (never a torn one); afterwards the
// window shows what the frames use, the saved file is well-formed and holds
// the last state, and a new session reads it back.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "transforms/frame_transforms.h"
#include "ui/resource.h"
#include "wine/common/host_folder.h"
#include "wine/common/plugin_loader.h"

namespace qvf::test {
namespace {

constexpr int64_t kLastChannel = 3;
constexpr auto kClickTime = std::chrono::seconds(12);

int32_t QVF_CDECL everyChannelExists(int64_t) { return 1; }

// Handles waiting messages, at most `limit` of them: while frames switch
// channels the refreshes keep coming, and an unbounded loop would never end.
void pumpMessages(int limit = 1000) {
  MSG message;
  for (int n = 0; n < limit && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++n) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// A host's main window, owner of the settings window.
class HostWindow {
 public:
  HostWindow() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"QvfLoadTestHost";
    RegisterClassW(&windowClass);
    window_ = CreateWindowExW(0, L"QvfLoadTestHost", L"Load test host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 80, 640,
                              480, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    pumpMessages();
  }
  ~HostWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
  }
  HWND handle() const { return window_; }

 private:
  HWND window_ = nullptr;
};

struct OwnedDialogSearch {
  HWND owner;
  HWND found;
};

BOOL CALLBACK findOwnedDialog(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<OwnedDialogSearch*>(context);
  wchar_t name[32] = {};
  GetClassNameW(window, name, 32);
  if (GetWindow(window, GW_OWNER) == search->owner && std::wstring(name) == L"#32770") {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// The settings window: the dialog of this thread owned by the host window.
HWND settingsWindow(HWND host) {
  OwnedDialogSearch search{host, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), findOwnedDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool checked(HWND dialog, int id) { return SendMessageW(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
void click(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }
void setBox(HWND dialog, int id, bool on) {
  if (checked(dialog, id) != on) click(dialog, id);
}

struct Switches {
  uint32_t h, v, i;
};

constexpr int32_t kWidth = 32, kHeight = 8;

// A frame's bytes before Process and the eight results it may have.
struct FrameKinds {
  std::vector<uint8_t> source;
  std::vector<std::vector<uint8_t>> results;  // by switch bits h | v << 1 | i << 2
  FrameKinds(int32_t format) {
    source.resize(static_cast<size_t>(kWidth) * kHeight * (format == 1 ? 3 : 2));
    for (size_t k = 0; k < source.size(); ++k) source[k] = static_cast<uint8_t>(k * 29 + 3);
    for (uint32_t bits = 0; bits < 8; ++bits) {
      results.push_back(source);
      transforms::ref::processFrame(results.back().data(), kWidth, kHeight, format, bits & 1, (bits >> 1) & 1,
                                    (bits >> 2) & 1);
    }
  }
  const std::vector<uint8_t>& with(Switches s) const { return results[s.h | s.v << 1 | s.i << 2]; }
};

class PluginHost {
 public:
  PluginHost() {
    if (!plugin_.loaded()) return;
    descriptor_ = plugin_.descriptor();
    InitInfo info{0x10AD, &everyChannelExists};
    descriptor_->init(&info);
  }
  ~PluginHost() { done(); }
  bool ready() const { return descriptor_ != nullptr; }
  const PluginDescriptor& entries() const { return *descriptor_; }
  void done() {
    if (descriptor_ != nullptr) descriptor_->done(nullptr);
    descriptor_ = nullptr;
    plugin_.unload();
  }
  // One frame of a channel in the given format; returns the processed bytes.
  std::vector<uint8_t> frame(int64_t channel, int32_t format, const FrameKinds& kinds) {
    FormatInfo info = makeFormat(kWidth, kHeight, format);
    descriptor_->setFormat(&info);
    std::vector<uint8_t> pixels = kinds.source;
    ChannelRecord record(channel, "Load " + std::to_string(channel));
    FrameInfo frameInfo = makeFrame(pixels.data(), &record);
    descriptor_->process(&frameInfo);
    return pixels;
  }

 private:
  LoadedPlugin plugin_;
  const PluginDescriptor* descriptor_ = nullptr;
};

// The saved file as sections of key lines; false when a line is neither a
// header nor a key line, or does not end with CR LF.
bool parseSettings(const std::string& text, std::vector<std::pair<std::string, std::map<std::string, std::string>>>& out) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) return false;
    const std::string line = text.substr(at, end - at);
    at = end + 2;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      out.push_back({line.substr(1, line.size() - 2), {}});
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos || out.empty()) return false;
    out.back().second[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return true;
}

TEST(Load, FramesAtFullSpeedWhileTheWindowIsClicked) {
  clearPluginsFolder();
  ASSERT_TRUE(writeSettingsFile(
      "[SETTINGS]\r\nCommon=0\r\n[COMMON]\r\nHMirror=1\r\n[1]\r\nHMirror=1\r\n[2]\r\nVMirror=1\r\n[3]\r\n"
      "InvColor=1\r\n[4]\r\nHMirror=1\r\nVMirror=1\r\n"));
  const FrameKinds kinds[2] = {FrameKinds(0), FrameKinds(1)};
  HostWindow host;
  ASSERT_NE(host.handle(), nullptr);
  PluginHost plugin;
  ASSERT_TRUE(plugin.ready());

  std::atomic<bool> stop{false};
  std::atomic<int64_t> frames{0}, tornFrames{0};
  std::set<int64_t> shown;
  std::thread frameThread([&] {
    int64_t i = 0;
    while (!stop.load()) {
      // A channel change every few hundred frames (each posts a refresh to
      // the open window); now and then a channel never seen before.
      const int64_t channel = i % 99991 == 0 ? 100 + (i / 99991) % 40 : (i / 20000) % 6 + 1;
      const int32_t format = static_cast<int32_t>((i / 7) % 2);
      const std::vector<uint8_t> out = plugin.frame(channel, format, kinds[format]);
      bool known = false;
      for (const auto& result : kinds[format].results) known = known || out == result;
      if (!known) ++tornFrames;
      shown.insert(channel);
      ++i;
    }
    plugin.frame(kLastChannel, 1, kinds[1]);
    shown.insert(kLastChannel);
    frames = i + 1;
  });

  std::mt19937 random(20240611);
  const int boxes[] = {IDC_HMIRROR, IDC_VMIRROR, IDC_INVCOLOR, IDC_HMIRROR, IDC_VMIRROR, IDC_INVCOLOR, IDC_COMMON};
  int clicks = 0, opens = 0, badToggles = 0, closedByBox = 0, closedByOk = 0;
  HWND hostHandle = host.handle();
  const auto until = std::chrono::steady_clock::now() + kClickTime;
  while (std::chrono::steady_clock::now() < until) {
    plugin.entries().showSettings(&hostHandle);
    ++opens;
    pumpMessages();
    HWND dialog = settingsWindow(host.handle());
    ASSERT_NE(dialog, nullptr) << "ShowSettings opened no window";
    if (opens == 2) {
      // A second ShowSettings while open: focus and flash, no second window.
      plugin.entries().showSettings(&hostHandle);
      pumpMessages();
      EXPECT_EQ(settingsWindow(host.handle()), dialog);
    }
    const int burst = 100 + static_cast<int>(random() % 300);
    for (int k = 0; k < burst && IsWindow(dialog); ++k) {
      const int id = boxes[random() % std::size(boxes)];
      const bool before = checked(dialog, id);
      click(dialog, id);
      if (checked(dialog, id) == before) ++badToggles;
      ++clicks;
      if (k % 8 == 0) pumpMessages(50);  // channel changes arrive as UM_REFRESH
    }
    if (opens % 2 == 0) {
      SendMessageW(dialog, WM_CLOSE, 0, 0);  // the close box: edits undone
      ++closedByBox;
    } else {
      click(dialog, IDC_SETTINGS_OK);
      ++closedByOk;
    }
    pumpMessages();
    EXPECT_FALSE(IsWindow(dialog)) << "the window stays after closing";
  }
  stop = true;
  frameThread.join();
  pumpMessages(1000000);  // the refreshes still queued
  EXPECT_EQ(tornFrames.load(), 0) << "frames that match no switch combination, of " << frames.load();
  EXPECT_EQ(badToggles, 0) << "clicks that did not toggle their box, of " << clicks;

  // The window, opened again after the frames, shows what the frames use.
  plugin.entries().showSettings(&hostHandle);
  pumpMessages();
  HWND dialog = settingsWindow(host.handle());
  ASSERT_NE(dialog, nullptr);
  const Switches shownSwitches{checked(dialog, IDC_HMIRROR), checked(dialog, IDC_VMIRROR), checked(dialog, IDC_INVCOLOR)};
  EXPECT_TRUE(plugin.frame(kLastChannel, 0, kinds[0]) == kinds[0].with(shownSwitches))
      << "the boxes show " << shownSwitches.h << shownSwitches.v << shownSwitches.i;

  // The last word: Common off, channel 3 mirrored and inverted.
  setBox(dialog, IDC_COMMON, false);
  pumpMessages();  // the boxes reload the channel's record (posted refresh) before they are read
  setBox(dialog, IDC_HMIRROR, true);
  setBox(dialog, IDC_VMIRROR, false);
  setBox(dialog, IDC_INVCOLOR, true);
  EXPECT_TRUE(plugin.frame(kLastChannel, 1, kinds[1]) == kinds[1].with({1, 0, 1}));
  RECT rect{};
  GetWindowRect(dialog, &rect);
  plugin.done();  // closes the open window, then saves
  EXPECT_FALSE(IsWindow(dialog));

  const std::string text = readFileOrEmpty(settingsFilePath());
  std::vector<std::pair<std::string, std::map<std::string, std::string>>> sections;
  ASSERT_TRUE(parseSettings(text, sections)) << text.substr(0, 400);
  ASSERT_GE(sections.size(), 3u);
  EXPECT_EQ(sections[0].first, "DIALOG");
  EXPECT_EQ(sections[0].second["DlgWndPosX"], std::to_string(rect.left));
  EXPECT_EQ(sections[0].second["DlgWndPosY"], std::to_string(rect.top));
  EXPECT_EQ(sections[1].first, "SETTINGS");
  EXPECT_EQ(sections[1].second["Common"], "0");
  EXPECT_EQ(sections[2].first, "COMMON");
  std::map<std::string, int> channelSections;
  for (size_t k = 2; k < sections.size(); ++k) {
    for (const char* key : {"HMirror", "VMirror", "InvColor"}) {
      const std::string& value = sections[k].second[key];
      EXPECT_TRUE(value == "0" || value == "1") << sections[k].first << " " << key << "=" << value;
    }
    if (k > 2) ++channelSections[sections[k].first];
  }
  for (int64_t id : shown) EXPECT_EQ(channelSections[std::to_string(id)], 1) << "channel " << id;
  for (const auto& section : sections) {
    if (section.first != std::to_string(kLastChannel)) continue;
    EXPECT_EQ(section.second.at("HMirror"), "1");
    EXPECT_EQ(section.second.at("VMirror"), "0");
    EXPECT_EQ(section.second.at("InvColor"), "1");
  }

  // A new session reads it back: channel 3 as last set, nothing rewritten.
  PluginHost again;
  ASSERT_TRUE(again.ready());
  EXPECT_TRUE(again.frame(kLastChannel, 0, kinds[0]) == kinds[0].with({1, 0, 1}));
  again.done();
  EXPECT_EQ(readFileOrEmpty(settingsFilePath()), text);

  std::printf("load: %lld frames, %d clicks, %d openings (%d closed by OK, %d by the close box)\n",
              static_cast<long long>(frames.load()), clicks, opens, closedByOk, closedByBox);
  clearPluginsFolder();
}

}  // namespace
}  // namespace qvf::test
