// The settings window and the about box of the real DLL, driven as a user
// and a host would: a host window, ShowSettings, clicks (BM_CLICK), the close
// box (WM_SYSCOMMAND SC_CLOSE), keystrokes, frames through Process, Done.
// Needs an X display and the Russian locale (ANSI code page 1251).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "harness/process_resources.h"
#include "wine/common/host_folder.h"
#include "wine/ui/gui_host.h"

namespace qvf::test {
namespace {

SIZE screenSize() { return SIZE{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

RECT windowRect(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return r;
}

HWND item(HWND settings, int id) { return GetDlgItem(settings, id); }

bool isChecked(HWND settings, int id) { return SendMessageW(item(settings, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

Switches boxes(HWND settings) {
  return Switches{isChecked(settings, kHMirrorBox) ? 1u : 0u, isChecked(settings, kVMirrorBox) ? 1u : 0u,
                  isChecked(settings, kInvColorBox) ? 1u : 0u};
}

// A click on a control as the button sees it from the mouse.
void click(HWND settings, int id) { SendMessageW(item(settings, id), BM_CLICK, 0, 0); }

// The caption's close box.
void closeBox(HWND window) { SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0); }

// One key press into the message queue, as the keyboard driver queues it
// for the window with the focus.
void pressKey(HWND target, UINT key) {
  const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(key, 0)) << 16;
  PostMessageW(target, WM_KEYDOWN, key, 1 | scan);
  PostMessageW(target, WM_KEYUP, key, 1 | scan | (LPARAM{1} << 30) | (LPARAM{1} << 31));
}

// The same press through the system's input queue (what a real keyboard does).
void typeKey(WORD key) {
  INPUT input[2] = {};
  input[0].type = INPUT_KEYBOARD;
  input[0].ki.wVk = key;
  input[1] = input[0];
  input[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, input, sizeof(INPUT));
}

// A left click at a screen point through the system's input queue.
void mouseClickAt(POINT at) {
  SIZE screen = screenSize();
  INPUT input[3] = {};
  for (INPUT& i : input) {
    i.type = INPUT_MOUSE;
    i.mi.dx = static_cast<LONG>((static_cast<int64_t>(at.x) * 65535) / (screen.cx - 1));
    i.mi.dy = static_cast<LONG>((static_cast<int64_t>(at.y) * 65535) / (screen.cy - 1));
  }
  input[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  input[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
  input[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
  SendInput(3, input, sizeof(INPUT));
}

POINT centreOf(HWND window) {
  RECT r = windowRect(window);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

std::string dialogSection(int x, int y) {
  return "[DIALOG]\r\nDlgWndPosX=" + std::to_string(x) + "\r\nDlgWndPosY=" + std::to_string(y) + "\r\n";
}

// Common mode off; channel 101 mirrors, channel 102 flips.
const char kTwoChannels[] =
    "[SETTINGS]\r\nCommon=0\r\n[COMMON]\r\nHMirror=0\r\nVMirror=0\r\nInvColor=0\r\n"
    "[101]\r\nHMirror=1\r\nVMirror=0\r\nInvColor=0\r\n"
    "[102]\r\nHMirror=0\r\nVMirror=1\r\nInvColor=0\r\n";

// Channel names as the host hands them over: code page 1251.
const std::wstring kFirstName = L"\u041f\u0435\u0440\u0432\u044b\u0439 \u043a\u0430\u043d\u0430\u043b";  // Первый канал
const std::wstring kSecondName = L"\u0412\u0442\u043e\u0440\u043e\u0439";                               // Второй

class SettingsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { clearPluginsFolder(); }
  void TearDown() override {
    // Whatever the test did, nothing of the plug-in may outlive Done and unload.
    session_.reset();
    loop_.runFor(50);
    EXPECT_TRUE(processDialogs().empty()) << "a window of the plug-in was left behind";
  }

  // Loads the plug-in with the given settings file (none when empty).
  PluginSession& start(const std::string& settingsText = std::string()) {
    if (!settingsText.empty()) writeSettingsFile(settingsText);
    session_ = std::make_unique<PluginSession>();
    return *session_;
  }
  PluginSession& session() { return *session_; }

  // ShowSettings with the host window, then the host's loop runs until the
  // window has handled its first refresh (the label no longer says "Static").
  HWND open(HWND host, MessageLoop& loop) {
    session_->showSettings(host);
    HWND settings = settingsWindow();
    if (settings == nullptr) return nullptr;
    loop.runUntil([&] { return windowText(item(settings, kChannelLabel)) != L"Static"; });
    return settings;
  }
  HWND open(HWND host) { return open(host, loop_); }

  HostWindow host_;
  MessageLoop loop_;
  std::unique_ptr<PluginSession> session_;
};

// ---------------------------------------------------------------- placement

struct HostPlacement {
  const char* name;
  RECT host;
};

void PrintTo(const HostPlacement& p, std::ostream* out) { *out << p.name; }

class FirstOpening : public SettingsWindowTest, public ::testing::WithParamInterface<HostPlacement> {};

// No saved position: centred on the host window, pulled inside the screen
// (a host hanging off any edge).
TEST_P(FirstOpening, CentredOnHostAndInsideScreen) {
  const HostPlacement& p = GetParam();
  ASSERT_TRUE(MoveWindow(host_.handle(), p.host.left, p.host.top, p.host.right - p.host.left,
                         p.host.bottom - p.host.top, TRUE));
  ASSERT_TRUE(start().ready());
  HWND settings = open(host_.handle());
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(IsWindowVisible(settings));
  EXPECT_EQ(GetWindow(settings, GW_OWNER), host_.handle());

  const RECT r = windowRect(settings);
  const RECT h = host_.rect();
  const SIZE screen = screenSize();
  const LONG width = r.right - r.left;
  const LONG height = r.bottom - r.top;
  // Centre on centre (within the one pixel that truncation may take) ...
  LONG x = (h.left + h.right) / 2 - width / 2;
  LONG y = (h.top + h.bottom) / 2 - height / 2;
  // ... unless the screen's edges are in the way.
  const bool pulledLeft = x + width >= screen.cx;
  const bool pulledUp = y + height >= screen.cy;
  if (pulledLeft) x = screen.cx - width;
  if (pulledUp) y = screen.cy - height;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  EXPECT_NEAR(r.left, x, pulledLeft || x == 0 ? 0 : 1);
  EXPECT_NEAR(r.top, y, pulledUp || y == 0 ? 0 : 1);
  EXPECT_GE(r.left, 0);
  EXPECT_GE(r.top, 0);
  EXPECT_LE(r.right, screen.cx);
  EXPECT_LE(r.bottom, screen.cy);
}

INSTANTIATE_TEST_SUITE_P(Hosts, FirstOpening,
                         ::testing::Values(HostPlacement{"Middle", {100, 100, 700, 500}},
                                           HostPlacement{"OddSize", {101, 77, 402, 300}},
                                           HostPlacement{"OffLeftTop", {-500, -400, -100, -100}},
                                           HostPlacement{"OffRightBottom", {900, 700, 1500, 1100}},
                                           HostPlacement{"AtRightEdge", {800, 200, 1030, 400}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SavedPlacement {
  const char* name;
  int x, y;            // saved position, screen sizes added where asked
  bool xAtScreenWidth;  // x += screen width
  bool yAtScreenHeight;
  bool centred;  // expected to be centred on the host rather than kept
};

void PrintTo(const SavedPlacement& p, std::ostream* out) { *out << p.name; }

class SavedPosition : public SettingsWindowTest, public ::testing::WithParamInterface<SavedPlacement> {};

// Only the pair -100, -100 and a position starting at or beyond the screen's
// right or bottom edge are replaced by centring; anything else is kept as it
// is, also off the screen's left or top edge.
TEST_P(SavedPosition, UsedUnchangedUnlessNoneOrOffTheScreen) {
  const SavedPlacement& p = GetParam();
  const SIZE screen = screenSize();
  const int savedX = p.x + (p.xAtScreenWidth ? screen.cx : 0);
  const int savedY = p.y + (p.yAtScreenHeight ? screen.cy : 0);
  ASSERT_TRUE(start(dialogSection(savedX, savedY)).ready());
  HWND settings = open(host_.handle());
  ASSERT_NE(settings, nullptr);
  const RECT r = windowRect(settings);
  if (p.centred) {
    const RECT h = host_.rect();
    EXPECT_NEAR((r.left + r.right) / 2, (h.left + h.right) / 2, 1);
    EXPECT_NEAR((r.top + r.bottom) / 2, (h.top + h.bottom) / 2, 1);
  } else {
    EXPECT_EQ(r.left, savedX);
    EXPECT_EQ(r.top, savedY);
  }
}

INSTANTIATE_TEST_SUITE_P(Positions, SavedPosition,
                         ::testing::Values(SavedPlacement{"NoneSaved", -100, -100, false, false, true},
                                           SavedPlacement{"OnlyXIsMinus100", -100, 50, false, false, false},
                                           SavedPlacement{"OnlyYIsMinus100", 60, -100, false, false, false},
                                           SavedPlacement{"Ordinary", 37, 45, false, false, false},
                                           SavedPlacement{"FarOffLeftTop", -5000, -4000, false, false, false},
                                           SavedPlacement{"ReachingPastRightEdge", -10, 20, true, false, false},
                                           SavedPlacement{"ReachingPastBottomEdge", 20, -10, false, true, false},
                                           SavedPlacement{"AtScreenWidth", 0, 20, true, false, true},
                                           SavedPlacement{"AtScreenHeight", 20, 0, false, true, true},
                                           SavedPlacement{"BeyondBoth", 300, 300, true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Closed by each way out and opened again: it comes back where it was left.
TEST_F(SettingsWindowTest, ReopensWhereItWasLeft) {
  ASSERT_TRUE(start().ready());
  struct Way {
    const char* name;
    void (*close)(HWND settings);
  };
  const Way ways[] = {
      {"OK button", [](HWND settings) { click(settings, kOkButton); }},
      {"close box", [](HWND settings) { closeBox(settings); }},
      {"Alt+F4", [](HWND settings) { SendMessageW(settings, WM_SYSCOMMAND, SC_CLOSE, 'F' | 0x10000); }},
  };
  int x = 123;
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    HWND settings = open(host_.handle());
    ASSERT_NE(settings, nullptr);
    // The user drags the window somewhere else.
    ASSERT_TRUE(SetWindowPos(settings, nullptr, x, 77, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    way.close(settings);
    loop_.drain();
    ASSERT_FALSE(IsWindow(settings));
    settings = open(host_.handle());
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(windowRect(settings).left, x);
    EXPECT_EQ(windowRect(settings).top, 77);
    click(settings, kOkButton);
    x += 50;
  }
}

// Done with the window open destroys it first: the position it had goes into
// the saved file under [DIALOG], and the next load opens it there again.
TEST_F(SettingsWindowTest, DoneClosesTheWindowAndSavesItsPosition) {
  ASSERT_TRUE(start().ready());
  HWND settings = open(host_.handle());
  ASSERT_NE(settings, nullptr);
  ASSERT_TRUE(SetWindowPos(settings, nullptr, 211, 133, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
  session().done();
  EXPECT_FALSE(IsWindow(settings));
  EXPECT_TRUE(processDialogs().empty());
  std::string saved = readFileOrEmpty(settingsFilePath());
  EXPECT_EQ(saved.rfind("[DIALOG]\r\nDlgWndPosX=211\r\nDlgWndPosY=133\r\n", 0), 0u) << saved;

  session_.reset();
  ASSERT_TRUE(start().ready());
  settings = open(host_.handle());
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(windowRect(settings).left, 211);
  EXPECT_EQ(windowRect(settings).top, 133);
}

// ------------------------------------------------------- label and switches

// Empty before the first frame; the channel's name (code page 1251 from the
// host) after it; the next channel's name and values when the channel
// changes while the window is open; the Common box reloaded as well.
TEST_F(SettingsWindowTest, LabelAndBoxesFollowTheChannel) {
  ASSERT_TRUE(start(kTwoChannels).ready());
  HWND settings = open(host_.handle());
  ASSERT_NE(settings, nullptr);
  HWND label = item(settings, kChannelLabel);
  EXPECT_EQ(windowText(label), L"");
  EXPECT_FALSE(isChecked(settings, kCommonBox));
  // The focus starts on the first tab stop, "ОК".
  EXPECT_EQ(GetFocus(), item(settings, kOkButton));

  session().frame(101, cp1251(kFirstName));
  ASSERT_TRUE(loop_.runUntil([&] { return windowText(label) == kFirstName; })) << "label did not follow";
  EXPECT_EQ(boxes(settings), (Switches{1, 0, 0}));

  session().frame(102, cp1251(kSecondName));
  ASSERT_TRUE(loop_.runUntil([&] { return windowText(label) == kSecondName; }));
  EXPECT_EQ(boxes(settings), (Switches{0, 1, 0}));

  // The same channel again: no change, nothing to refresh.
  session().frame(102, "ignored");
  loop_.runFor(50);
  EXPECT_EQ(windowText(label), kSecondName);
}

// UM_REFRESH reloads the controls only with wParam 0; its result is 1.
TEST_F(SettingsWindowTest, RefreshOnlyWithWParamZero) {
  ASSERT_TRUE(start(kTwoChannels).ready());
  session().frame(101, cp1251(kFirstName));
  HWND settings = open(host_.handle());
  ASSERT_NE(settings, nullptr);
  HWND label = item(settings, kChannelLabel);
  ASSERT_EQ(windowText(label), kFirstName);
  SetWindowTextW(label, L"stale");
  SendMessageW(item(settings, kHMirrorBox), BM_SETCHECK, BST_UNCHECKED, 0);
  EXPECT_EQ(SendMessageW(settings, 0x590, 1, 0), 1);
  EXPECT_EQ(windowText(label), L"stale");
  EXPECT_FALSE(isChecked(settings, kHMirrorBox));
  EXPECT_EQ(SendMessageW(settings, 0x590, 0, 0), 1);
  EXPECT_EQ(windowText(label), kFirstName);
  EXPECT_TRUE(isChecked(settings, kHMirrorBox));
}

// Done on another thread than the window's (whose loop keeps running): the
// window is still destroyed before the save, which holds its position.
TEST_F(SettingsWindowTest, DoneFromAnotherThread) {
  ASSERT_TRUE(start().ready());
  HWND settings = open(host_.handle());
  ASSERT_NE(settings, nullptr);
  ASSERT_TRUE(SetWindowPos(settings, nullptr, 321, 123, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
  std::atomic<bool> finished{false};
  bool goneBeforeReturn = false;
  std::thread doneThread([&] {
    session().done();
    goneBeforeReturn = !IsWindow(settings);
    finished.store(true);
  });
  EXPECT_TRUE(loop_.runUntil([&] { return finished.load(); }, 10000));
  doneThread.join();
  EXPECT_TRUE(goneBeforeReturn);
  EXPECT_TRUE(processDialogs().empty());
  std::string saved = readFileOrEmpty(settingsFilePath());
  EXPECT_EQ(saved.rfind("[DIALOG]\r\nDlgWndPosX=321\r\nDlgWndPosY=123\r\n", 0), 0u) << saved;
}

// The channel's name is reloaded from a refresh only: a frame delivered on
// another thread than the window's posts, and the host's loop shows it.
TEST_F(SettingsWindowTest, FramesFromAnotherThreadRefreshTheWindow) {
  ASSERT_TRUE(start(kTwoChannels).ready());
  HWND settings = open(host_.handle());
  ASSERT_NE(settings, nullptr);
  HWND label = item(settings, kChannelLabel);
  std::atomic<bool> stop{false};
  std::atomic<int> frames{0};
  std::thread frameThread([&] {
    // Alternate the two channels with every frame.
    for (int i = 0; !stop.load(); ++i) {
      session().frame(i % 2 == 0 ? 101 : 102, i % 2 == 0 ? cp1251(kFirstName) : cp1251(kSecondName));
      frames.fetch_add(1);
      Sleep(1);
    }
  });
  bool sawFirst = false;
  bool sawSecond = false;
  loop_.runUntil(
      [&] {
        std::wstring text = windowText(label);
        sawFirst = sawFirst || text == kFirstName;
        sawSecond = sawSecond || text == kSecondName;
        return sawFirst && sawSecond && frames.load() > 200;
      },
      10000);
  stop.store(true);
  frameThread.join();
  EXPECT_TRUE(sawFirst);
  EXPECT_TRUE(sawSecond);
  // The last frame's channel is what the window shows once the queue is empty.
  session().frame(101, cp1251(kFirstName));
  session().frame(102, cp1251(kSecondName));
  EXPECT_TRUE(loop_.runUntil([&] { return windowText(label) == kSecondName; }));
  EXPECT_EQ(boxes(settings), (Switches{0, 1, 0}));
}

struct BoxCase {
  const char* name;
  int id;
  Switches on;
};

void PrintTo(const BoxCase& c, std::ostream* out) { *out << c.name; }

class SwitchClick : public SettingsWindowTest, public ::testing::WithParamInterface<BoxCase> {};

// A click takes effect on the very next frame, and a second click undoes it.
TEST_P(SwitchClick, ChangesTheNextFrame) {
  const BoxCase& c = GetParam();
  ASSERT_TRUE(start().ready());
  EXPECT_EQ(session().switchesFor(7, "Seven"), Switches{});
  HWND settings = open(host_.handle());
  ASSERT_NE(settings, nullptr);
  click(settings, c.id);
  EXPECT_EQ(session().switchesFor(7), c.on);
  click(settings, c.id);
  EXPECT_EQ(session().switchesFor(7), Switches{});
  click(settings, c.id);
  click(settings, kOkButton);
  EXPECT_EQ(session().switchesFor(7), c.on);
}

INSTANTIATE_TEST_SUITE_P(Boxes, SwitchClick,
                         ::testing::Values(BoxCase{"HMirror", kHMirrorBox, {1, 0, 0}},
                                           BoxCase{"VMirror", kVMirrorBox, {0, 1, 0}},
                                           BoxCase{"InvColor", kInvColorBox, {0, 0, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

// "ОК" keeps the changes: the frames after it and the next opening show them.
TEST_F(SettingsWindowTest, OkKeepsTheChanges) {
  ASSERT_TRUE(start().ready());
  session().frame(7, "Seven");
  HWND settings = open(host_.handle());
  ASSERT_NE(settings, nullptr);
  click(settings, kHMirrorBox);
  click(settings, kInvColorBox);
  click(settings, kOkButton);
  EXPECT_FALSE(IsWindow(settings));
  EXPECT_EQ(session().switchesFor(7), (Switches{1, 0, 1}));
  settings = open(host_.handle());
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(boxes(settings), (Switches{1, 0, 1}));
}

// The close box undoes every switch change since opening, for every channel
// (also one switched to while open), but Common mode stays as toggled.
TEST_F(SettingsWindowTest, CloseBoxUndoesSwitchChangesOnAllChannels) {
  ASSERT_TRUE(start(kTwoChannels).ready());
  session().frame(101, "a");
  HWND settings = open(host_.handle());
  ASSERT_NE(settings, nullptr);
  click(settings, kVMirrorBox);  // 101: 1 1 0
  EXPECT_EQ(session().switchesFor(101), (Switches{1, 1, 0}));
  session().frame(102, "b");
  loop_.drain();
  click(settings, kInvColorBox);  // 102: 0 1 1
  EXPECT_EQ(session().switchesFor(102), (Switches{0, 1, 1}));
  closeBox(settings);
  EXPECT_FALSE(IsWindow(settings));
  EXPECT_EQ(session().switchesFor(102), (Switches{0, 1, 0}));
  EXPECT_EQ(session().switchesFor(101), (Switches{1, 0, 0}));
}

TEST_F(SettingsWindowTest, CloseBoxKeepsCommonModeAsToggled) {
  ASSERT_TRUE(start(kTwoChannels).ready());
  session().frame(101, "a");
  HWND settings = open(host_.handle());
  ASSERT_NE(settings, nullptr);
  ASSERT_FALSE(isChecked(settings, kCommonBox));
  click(settings, kCommonBox);
  // The refresh after the toggle shows the COMMON record's values.
  ASSERT_TRUE(loop_.runUntil([&] { return boxes(settings) == Switches{}; }));
  EXPECT_EQ(session().switchesFor(101), Switches{});
  click(settings, kHMirrorBox);  // into COMMON
  EXPECT_EQ(session().switchesFor(101), (Switches{1, 0, 0}));
  closeBox(settings);
  // COMMON is back to all off and still in force for every channel.
  EXPECT_EQ(session().switchesFor(101), Switches{});
  EXPECT_EQ(session().switchesFor(102), Switches{});
  settings = open(host_.handle());
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(isChecked(settings, kCommonBox));
  EXPECT_EQ(boxes(settings), Switches{});
  click(settings, kOkButton);
  session().done();
  EXPECT_NE(readFileOrEmpty(settingsFilePath()).find("[SETTINGS]\r\nCommon=1\r\n"), std::string::npos);
}

// ---------------------------------------------------------------- keyboard

class Keyboard : public SettingsWindowTest, public ::testing::WithParamInterface<bool> {};

// Enter on a check box and Esc anywhere leave the window open and change
// nothing, whether or not the host's loop runs IsDialogMessage.
TEST_P(Keyboard, EnterAndEscLeaveTheWindowOpen) {
  MessageLoop loop(GetParam());
  ASSERT_TRUE(start().ready());
  session().frame(7, "Seven");
  HWND settings = open(host_.handle(), loop);
  ASSERT_NE(settings, nullptr);
  for (int focus : {kHMirrorBox, kCommonBox, kOkButton, kAboutButton}) {
    SCOPED_TRACE("focus on control " + std::to_string(focus));
    SetFocus(item(settings, focus));
    ASSERT_EQ(GetFocus(), item(settings, focus));
    pressKey(GetFocus(), VK_ESCAPE);
    loop.runFor(60);
    ASSERT_TRUE(IsWindow(settings));
    ASSERT_TRUE(IsWindowVisible(settings));
    if (focus == kHMirrorBox || focus == kCommonBox) {
      pressKey(GetFocus(), VK_RETURN);
      loop.runFor(60);
      ASSERT_TRUE(IsWindow(settings));
      ASSERT_TRUE(IsWindowVisible(settings));
    }
    EXPECT_TRUE(aboutBox(settings) == nullptr);
  }
  EXPECT_EQ(boxes(settings), Switches{});
  EXPECT_TRUE(isChecked(settings, kCommonBox));
  EXPECT_EQ(session().switchesFor(7), Switches{});
  // With the dialog manager in the loop, Space on a focused box is a click:
  // the keys above did reach the window.
  if (GetParam()) {
    SetFocus(item(settings, kHMirrorBox));
    pressKey(GetFocus(), VK_SPACE);
    loop.runUntil([&] { return isChecked(settings, kHMirrorBox); }, 1000);
    EXPECT_TRUE(isChecked(settings, kHMirrorBox));
    EXPECT_EQ(session().switchesFor(7), (Switches{1, 0, 0}));
  }
}

INSTANTIATE_TEST_SUITE_P(HostLoops, Keyboard, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "WithIsDialogMessage" : "WithoutIsDialogMessage");
});

// Real key strokes through the system's input queue into the foreground
// window: Esc and Enter on a check box do nothing; Space does toggle it, which
// shows the strokes arrive.
TEST_F(SettingsWindowTest, TypedKeysThroughTheInputQueue) {
  MessageLoop loop(true);
  ASSERT_TRUE(start().ready());
  HWND settings = open(host_.handle(), loop);
  ASSERT_NE(settings, nullptr);
  SetForegroundWindow(settings);
  SetFocus(item(settings, kVMirrorBox));
  loop.runFor(100);
  ASSERT_EQ(GetForegroundWindow(), settings);
  ASSERT_EQ(GetFocus(), item(settings, kVMirrorBox));
  typeKey(VK_ESCAPE);
  typeKey(VK_RETURN);
  loop.runFor(200);
  ASSERT_TRUE(IsWindow(settings));
  ASSERT_TRUE(IsWindowVisible(settings));
  EXPECT_FALSE(isChecked(settings, kVMirrorBox));
  typeKey(VK_SPACE);
  EXPECT_TRUE(loop.runUntil([&] { return isChecked(settings, kVMirrorBox); }, 2000));
  EXPECT_TRUE(IsWindow(settings));
}

// --------------------------------------------------------- second opening

// ShowSettings while open: no second window; the window gets the focus back
// and its caption flashes (8 flashes with 60 ms pauses: at least 480 ms).
TEST_F(SettingsWindowTest, SecondShowSettingsFocusesInsteadOfOpening) {
  ASSERT_TRUE(start().ready());
  HWND settings = open(host_.handle());
  ASSERT_NE(settings, nullptr);
  const RECT before = windowRect(settings);
  SetActiveWindow(host_.handle());
  SetFocus(host_.handle());
  ASSERT_EQ(GetFocus(), host_.handle());

  HostWindow otherHost(RECT{0, 0, 200, 200});
  const DWORD start = GetTickCount();
  session().showSettings(otherHost.handle());
  const DWORD elapsed = GetTickCount() - start;
  loop_.drain();
  EXPECT_EQ(settingsWindows().size(), 1u);
  EXPECT_EQ(settingsWindow(), settings);
  EXPECT_GE(elapsed, 470u);  // eight pauses of 60 ms; the tick may run 10 ms short
  HWND focus = GetFocus();
  EXPECT_TRUE(focus == settings || IsChild(settings, focus));
  EXPECT_EQ(GetWindow(settings, GW_OWNER), host_.handle());
  const RECT after = windowRect(settings);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
}

// -------------------------------------------------------------- about box

enum class AboutExit { OkButton, Enter, Esc };

struct AboutObservation {
  HWND box = nullptr;
  HWND owner = nullptr;
  bool settingsEnabled = true;
  std::vector<std::wstring> texts;
  RECT boxRect{};
  bool clickReachedSettings = false;
};

// Runs inside the about box's modal loop by a thread timer: looks at the box,
// tries a real mouse click on the settings window, then closes the box.
struct AboutProbe {
  HWND settings;
  AboutExit exit;
  AboutObservation seen;
  int step = 0;
  DWORD start = GetTickCount();
};
AboutProbe* gProbe = nullptr;

// Any dialog of the process other than the settings window: the about box,
// whoever it belongs to.
HWND otherDialog(HWND settings) {
  for (HWND window : processDialogs()) {
    if (window != settings && IsWindowVisible(window)) return window;
  }
  return nullptr;
}

void CALLBACK aboutTimer(HWND, UINT, UINT_PTR, DWORD) {
  AboutProbe& p = *gProbe;
  HWND box = otherDialog(p.settings);
  if (GetTickCount() - p.start > 8000) {
    if (box != nullptr) EndDialog(box, 0);  // give up: never leave a test hanging in the box
    p.step = 2;
    return;
  }
  if (box == nullptr) return;
  switch (p.step) {
    case 0:
      p.seen.box = box;
      p.seen.owner = GetWindow(box, GW_OWNER);
      p.seen.settingsEnabled = IsWindowEnabled(p.settings) != FALSE;
      p.seen.boxRect = windowRect(box);
      for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        p.seen.texts.push_back(windowText(child));
      }
      // A user clicking the settings window's HMirror box meanwhile.
      mouseClickAt(centreOf(item(p.settings, kHMirrorBox)));
      ++p.step;
      return;
    case 1:
      p.seen.clickReachedSettings = isChecked(p.settings, kHMirrorBox);
      switch (p.exit) {
        case AboutExit::OkButton:
          PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
          break;
        case AboutExit::Enter:
          pressKey(GetFocus(), VK_RETURN);
          break;
        case AboutExit::Esc:
          pressKey(GetFocus(), VK_ESCAPE);
          break;
      }
      ++p.step;
      return;
    default:
      return;
  }
}

// Opens the about box from the settings window as a click would and runs the
// host's loop until the box is gone again.
AboutObservation runAboutBox(HWND settings, AboutExit exit, MessageLoop& loop) {
  AboutProbe probe{settings, exit, {}};
  gProbe = &probe;
  UINT_PTR timer = SetTimer(nullptr, 0, 100, aboutTimer);
  PostMessageW(item(settings, kAboutButton), BM_CLICK, 0, 0);
  loop.runUntil([&] { return probe.step == 2 && otherDialog(settings) == nullptr; }, 10000);
  KillTimer(nullptr, timer);
  gProbe = nullptr;
  return probe.seen;
}

class AboutBoxTest : public SettingsWindowTest, public ::testing::WithParamInterface<AboutExit> {};

// The box shows the module's title and version, sits over the settings
// window, keeps it from taking input until it is closed by OK, Enter or Esc,
// and shows the same each time it opens.
TEST_P(AboutBoxTest, ShowsTitleAndVersionAndBlocksTheSettingsWindow) {
  ASSERT_TRUE(start().ready());
  session().frame(7, "Seven");
  HWND settings = open(host_.handle());
  ASSERT_NE(settings, nullptr);
  std::vector<std::wstring> firstTexts;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    AboutObservation seen = runAboutBox(settings, GetParam(), loop_);
    ASSERT_NE(seen.box, nullptr) << "no about box";
    EXPECT_EQ(seen.owner, settings);
    EXPECT_FALSE(IsWindow(seen.box));
    EXPECT_FALSE(seen.settingsEnabled);
    EXPECT_FALSE(seen.clickReachedSettings) << "the settings window took a click while the box was open";
    const std::vector<std::wstring> expectedTexts = {L"QVF_Inverse \u043f\u043b\u0430\u0433\u0438\u043d",
                                                     L"Ver.2.02", L"OK"};
    for (const std::wstring& text : expectedTexts) {
      EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), text), seen.texts.end());
    }
    if (round == 0) firstTexts = seen.texts;
    EXPECT_EQ(seen.texts, firstTexts);
    // Centred over the settings window.
    const RECT s = windowRect(settings);
    EXPECT_NEAR((seen.boxRect.left + seen.boxRect.right) / 2, (s.left + s.right) / 2, 1);
    // The settings window takes input again: the same real click now lands.
    EXPECT_TRUE(IsWindowEnabled(settings));
    EXPECT_TRUE(IsWindow(settings));
  }
  SetForegroundWindow(settings);
  loop_.runFor(50);
  mouseClickAt(centreOf(item(settings, kHMirrorBox)));
  EXPECT_TRUE(loop_.runUntil([&] { return isChecked(settings, kHMirrorBox); }, 2000))
      << "a real click never reaches the window: the blocking checks above prove nothing";
  EXPECT_EQ(session().switchesFor(7), (Switches{1, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Exits, AboutBoxTest,
                         ::testing::Values(AboutExit::OkButton, AboutExit::Enter, AboutExit::Esc),
                         [](const auto& info) {
                           switch (info.param) {
                             case AboutExit::OkButton:
                               return std::string("OkButton");
                             case AboutExit::Enter:
                               return std::string("Enter");
                             default:
                               return std::string("Esc");
                           }
                         });

// ------------------------------------------------------------- lifecycle

// Done with the window open (and refreshes still queued), then FreeLibrary at
// once: the window is gone before the code is, and the host's loop goes on.
TEST_F(SettingsWindowTest, DoneThenFreeLibraryAtOnce) {
  ASSERT_TRUE(start().ready());
  HWND settings = open(host_.handle());
  ASSERT_NE(settings, nullptr);
  for (int i = 0; i < 20; ++i) session().frame(100 + i, "x");  // refreshes posted, not yet handled
  session().done();
  session().unload();
  EXPECT_FALSE(IsWindow(settings));
  loop_.runFor(200);
  EXPECT_TRUE(processDialogs().empty());
  EXPECT_TRUE(IsWindow(host_.handle()));
}

// Done arriving while the about box runs (a host timer firing inside the box's
// modal loop): both windows go, the loop ends, and the position is saved.
struct DoneDuringAbout {
  HWND settings = nullptr;
  PluginSession* session = nullptr;
  bool doneCalled = false;
};
DoneDuringAbout* gDoneDuringAbout = nullptr;

void CALLBACK doneDuringAboutTimer(HWND, UINT, UINT_PTR, DWORD) {
  DoneDuringAbout& d = *gDoneDuringAbout;
  if (d.doneCalled || otherDialog(d.settings) == nullptr) return;
  d.doneCalled = true;
  d.session->done();
}

TEST_F(SettingsWindowTest, DoneWhileTheAboutBoxIsOpen) {
  ASSERT_TRUE(start().ready());
  HWND settings = open(host_.handle());
  ASSERT_NE(settings, nullptr);
  ASSERT_TRUE(SetWindowPos(settings, nullptr, 250, 160, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
  DoneDuringAbout state{settings, &session()};
  gDoneDuringAbout = &state;
  UINT_PTR timer = SetTimer(nullptr, 0, 100, doneDuringAboutTimer);
  PostMessageW(item(settings, kAboutButton), BM_CLICK, 0, 0);
  const bool finished = loop_.runUntil([&] { return state.doneCalled && processDialogs().empty(); }, 10000);
  KillTimer(nullptr, timer);
  gDoneDuringAbout = nullptr;
  // Never leave the box behind for the next test, whatever happened.
  for (HWND left : processDialogs()) EndDialog(left, 0);
  EXPECT_TRUE(finished);
  EXPECT_TRUE(state.doneCalled);
  EXPECT_FALSE(IsWindow(settings));
  std::string saved = readFileOrEmpty(settingsFilePath());
  EXPECT_EQ(saved.rfind("[DIALOG]\r\nDlgWndPosX=250\r\nDlgWndPosY=160\r\n", 0), 0u) << saved;
}

// The same with FreeLibrary right after Done in the host's timer: the box runs
// in the host's loop, so no frame of the module is left to return into; the
// module really goes (nothing had to pin it).
PluginSession* gUnloadingSession = nullptr;
bool gUnloadedByTimer = false;

void CALLBACK doneAndUnloadTimer(HWND, UINT, UINT_PTR, DWORD) {
  if (gUnloadedByTimer || gUnloadingSession == nullptr) return;
  gUnloadedByTimer = true;
  gUnloadingSession->done();
  gUnloadingSession->unload();
}

TEST_F(SettingsWindowTest, DoneAndFreeLibraryFromAHostTimerWhileTheAboutBoxIsOpen) {
  ASSERT_TRUE(start().ready());
  HWND settings = open(host_.handle());
  ASSERT_NE(settings, nullptr);
  ASSERT_TRUE(SetWindowPos(settings, nullptr, 260, 170, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
  PostMessageW(item(settings, kAboutButton), BM_CLICK, 0, 0);
  ASSERT_TRUE(loop_.runUntil([&] { return otherDialog(settings) != nullptr; }));
  gUnloadingSession = &session();
  gUnloadedByTimer = false;
  UINT_PTR timer = SetTimer(nullptr, 0, 50, doneAndUnloadTimer);
  const bool finished = loop_.runUntil([&] { return gUnloadedByTimer && processDialogs().empty(); }, 5000);
  gUnloadingSession = nullptr;
  KillTimer(nullptr, timer);
  EXPECT_TRUE(finished);
  EXPECT_FALSE(IsWindow(settings));
  EXPECT_EQ(GetModuleHandleA("QVF_Inverse.dll"), nullptr) << "the module stayed loaded";
  loop_.runFor(100);
  EXPECT_TRUE(IsWindow(host_.handle()));
  std::string saved = readFileOrEmpty(settingsFilePath());
  EXPECT_EQ(saved.rfind("[DIALOG]\r\nDlgWndPosX=260\r\nDlgWndPosY=170\r\n", 0), 0u) << saved;
}

// A host main window that runs a test's handler for its messages: returning
// true from the handler means handled (result 0).
class ScriptedHost {
 public:
  using Handler = std::function<bool(HWND, UINT, WPARAM)>;
  explicit ScriptedHost(Handler handler) : handler_(std::move(handler)) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"QvfScriptedHost";
    RegisterClassW(&windowClass);  // fails harmlessly when already registered
    handle_ = CreateWindowExW(0, L"QvfScriptedHost", L"Scripted host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 120, 110,
                              600, 400, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  }
  ~ScriptedHost() {
    if (IsWindow(handle_)) DestroyWindow(handle_);
  }
  ScriptedHost(const ScriptedHost&) = delete;
  ScriptedHost& operator=(const ScriptedHost&) = delete;

  HWND handle() const { return handle_; }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* self = static_cast<ScriptedHost*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<ScriptedHost*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && self->handler_ && self->handler_(window, message, wParam)) return 0;
    return DefWindowProcW(window, message, wParam, lParam);
  }

  Handler handler_;
  HWND handle_ = nullptr;
};

// The user closes the host's main window (which stays enabled) while the
// about box is open, and the host shuts the plug-in down from its WM_CLOSE:
// Done, FreeLibrary, then its window goes. Everything closes and the host's
// loop runs on.
TEST_F(SettingsWindowTest, HostWindowClosedWhileTheAboutBoxIsOpen) {
  ASSERT_TRUE(start().ready());
  bool shutDown = false;
  ScriptedHost host([&](HWND window, UINT message, WPARAM) {
    if (message != WM_CLOSE) return false;
    shutDown = true;
    session().done();
    session().unload();
    DestroyWindow(window);
    return true;
  });
  HWND settings = open(host.handle());
  ASSERT_NE(settings, nullptr);
  ASSERT_TRUE(SetWindowPos(settings, nullptr, 270, 180, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
  PostMessageW(item(settings, kAboutButton), BM_CLICK, 0, 0);
  ASSERT_TRUE(loop_.runUntil([&] { return otherDialog(settings) != nullptr; }));
  ASSERT_TRUE(IsWindowEnabled(host.handle()));
  PostMessageW(host.handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(loop_.runUntil([&] { return shutDown && !IsWindow(host.handle()) && processDialogs().empty(); }));
  EXPECT_EQ(GetModuleHandleA("QVF_Inverse.dll"), nullptr) << "the module stayed loaded";
  loop_.runFor(100);
  EXPECT_TRUE(IsWindow(host_.handle()));
  std::string saved = readFileOrEmpty(settingsFilePath());
  EXPECT_EQ(saved.rfind("[DIALOG]\r\nDlgWndPosX=270\r\nDlgWndPosY=180\r\n", 0), 0u) << saved;
}

// ------------------------------------------------------------ pinned module
// Each of these leaves the module pinned in the process: each runs in a
// program of its own.

// The host calls Done and FreeLibrary from its own window procedure, which
// the system calls while a call into the module is still on the stack (the
// host window hears at once that it loses or regains activation). The module
// stays loaded until the process ends, the call returns into it safely, the
// windows are gone and the position is saved.
enum class Reentry { InsideShowSettings, InsideOkClick };

// The window opens at 285, 195 (saved there, or moved there).
void doneFromTheHostWhileInside(PluginSession& session, MessageLoop& loop, Reentry when) {
  bool armed = false;
  bool ranInside = false;
  ScriptedHost host([&](HWND, UINT message, WPARAM wParam) {
    const bool hit = when == Reentry::InsideShowSettings ? message == WM_NCACTIVATE && wParam == FALSE
                                                         : message == WM_ACTIVATE && LOWORD(wParam) != WA_INACTIVE;
    if (!armed || !hit) return false;
    armed = false;
    ranInside = true;
    session.done();
    session.unload();
    return false;
  });
  SetActiveWindow(host.handle());
  SetFocus(host.handle());
  HWND settings = nullptr;
  if (when == Reentry::InsideShowSettings) {
    armed = true;
    session.showSettings(host.handle());
  } else {
    session.showSettings(host.handle());
    settings = settingsWindow();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(SetWindowPos(settings, nullptr, 285, 195, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    armed = true;
    click(settings, kOkButton);
  }
  ASSERT_TRUE(ranInside) << "the host's handler never ran inside the call: nothing was shown";
  EXPECT_NE(GetModuleHandleA("QVF_Inverse.dll"), nullptr) << "unloaded under a running call";
  loop.runFor(100);
  EXPECT_TRUE(processDialogs().empty());
  std::string saved = readFileOrEmpty(settingsFilePath());
  EXPECT_EQ(saved.rfind("[DIALOG]\r\nDlgWndPosX=285\r\nDlgWndPosY=195\r\n", 0), 0u) << saved;
}

TEST_F(SettingsWindowTest, PinnedModuleReentrantDoneInsideShowSettings) {
  ASSERT_TRUE(start(dialogSection(285, 195)).ready());
  doneFromTheHostWhileInside(session(), loop_, Reentry::InsideShowSettings);
}

TEST_F(SettingsWindowTest, PinnedModuleReentrantDoneInsideOkClick) {
  ASSERT_TRUE(start().ready());
  doneFromTheHostWhileInside(session(), loop_, Reentry::InsideOkClick);
}

// A host whose window thread waits for its frame thread while that thread
// calls Done, then unloads the module before its loop runs again: Done
// returns within about a second, the file holds the window's real position,
// the module stays loaded for the window, and the window goes as soon as
// its thread runs its loop again.
TEST_F(SettingsWindowTest, PinnedModuleDoneWhileTheWindowsThreadWaits) {
  ASSERT_TRUE(start().ready());
  HWND settings = open(host_.handle());
  ASSERT_NE(settings, nullptr);
  ASSERT_TRUE(SetWindowPos(settings, nullptr, 290, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
  DWORD doneTook = 0;
  std::thread frameThread([&] {
    const DWORD start = GetTickCount();
    session().done();
    doneTook = GetTickCount() - start;
  });
  frameThread.join();  // this thread runs no loop meanwhile
  EXPECT_LT(doneTook, 2500u) << "Done waited for the window's thread";
  std::string saved = readFileOrEmpty(settingsFilePath());
  EXPECT_EQ(saved.rfind("[DIALOG]\r\nDlgWndPosX=290\r\nDlgWndPosY=200\r\n", 0), 0u) << saved;
  ASSERT_TRUE(IsWindow(settings)) << "the window went without its thread: nothing to show";
  session().unload();
  EXPECT_NE(GetModuleHandleA("QVF_Inverse.dll"), nullptr) << "unloaded under a live window";
  EXPECT_TRUE(loop_.runUntil([&] { return !IsWindow(settings); }, 2000));
  loop_.runFor(100);
  EXPECT_TRUE(processDialogs().empty());
}

// A host that unloads the module without Done: the window still goes with it.
TEST_F(SettingsWindowTest, UnloadWithoutDoneTakesTheWindowAlong) {
  ASSERT_TRUE(start().ready());
  HWND settings = open(host_.handle());
  ASSERT_NE(settings, nullptr);
  session().frame(5, "x");
  session().unload();
  EXPECT_FALSE(IsWindow(settings));
  loop_.runFor(200);
  EXPECT_TRUE(processDialogs().empty());
}

// ShowSettings again from a thread that does not own the window (a host's
// frame or worker thread): the window still ends up with the focus on its
// own thread, where the host's user had put it elsewhere.
TEST_F(SettingsWindowTest, SecondShowSettingsFromAnotherThreadFocusesTheWindow) {
  ASSERT_TRUE(start().ready());
  std::atomic<HWND> settings{nullptr};
  std::atomic<bool> ready{false}, focused{false}, finished{false};
  std::thread windowThread([&] {
    HostWindow host(RECT{50, 50, 450, 350});
    MessageLoop loop;
    HWND window = open(host.handle(), loop);
    if (window != nullptr) {
      SetActiveWindow(host.handle());
      SetFocus(host.handle());
    }
    settings = window;
    ready = GetFocus() == host.handle();
    finished = window == nullptr;
    if (window == nullptr) return;
    focused = loop.runUntil(
        [&] {
          HWND focus = GetFocus();
          return focus == window || IsChild(window, focus);
        },
        4000);
    loop.runUntil([&] { return !IsWindow(window); }, 5000);
    finished = true;
  });
  loop_.runUntil([&] { return ready.load() || finished.load(); }, 5000);
  ASSERT_TRUE(ready.load()) << "the window thread could not put the focus on its host window";
  session().showSettings(host_.handle());
  loop_.runUntil([&] { return focused.load(); }, 5000);
  EXPECT_TRUE(focused.load()) << "the window never got the focus back";
  EXPECT_EQ(settingsWindows().size(), 1u);
  session().done();
  loop_.runUntil([&] { return finished.load(); }, 5000);
  windowThread.join();
}

// A host that unloads the module without Done while the about box is open on
// another thread: the box's "OK" button keeps working afterwards (its own
// procedure is back; the module's code is gone).
TEST_F(SettingsWindowTest, UnloadWithoutDoneWhileTheAboutBoxIsOpenOnAnotherThread) {
  ASSERT_TRUE(start().ready());
  std::atomic<bool> ready{false}, unloaded{false}, finished{false};
  std::atomic<LRESULT> textLength{-1};
  std::thread windowThread([&] {
    HostWindow host(RECT{50, 50, 450, 350});
    MessageLoop loop;
    HWND settings = open(host.handle(), loop);
    HWND box = nullptr;
    if (settings != nullptr) {
      click(settings, kAboutButton);
      box = aboutBox(settings);
    }
    ready = box != nullptr;
    finished = box == nullptr;
    if (box == nullptr) return;
    loop.runUntil([&] { return unloaded.load(); }, 5000);
    HWND okButton = GetDlgItem(box, IDOK);
    textLength = SendMessageW(okButton, WM_GETTEXTLENGTH, 0, 0);
    SendMessageW(okButton, WM_KEYDOWN, VK_SPACE, 0);
    SendMessageW(okButton, WM_KEYUP, VK_SPACE, 0);
    loop.runFor(50);
    DestroyWindow(settings);  // the box goes with its owner
    loop.runFor(50);
    finished = true;
  });
  loop_.runUntil([&] { return ready.load() || finished.load(); }, 5000);
  ASSERT_TRUE(ready.load()) << "no about box: nothing to show";
  session().unload();
  EXPECT_EQ(GetModuleHandleA("QVF_Inverse.dll"), nullptr) << "the module stayed loaded: nothing to show";
  unloaded = true;
  loop_.runUntil([&] { return finished.load(); }, 5000);
  windowThread.join();
  EXPECT_EQ(textLength.load(), 2) << "the button did not answer as a button (\"OK\")";
}

// Counts of the process's GDI and USER objects (the host's own counting,
// which also works under wine).
struct GuiCounts {
  DWORD gdi = 0;
  DWORD user = 0;
  bool operator==(const GuiCounts&) const = default;
};

GuiCounts guiCounts() {
  const harness::ProcessResources counts = harness::countGuiObjects();
  return GuiCounts{counts.gdiObjects, counts.userObjects};
}

std::string describe(const GuiCounts& c) {
  return "GDI " + std::to_string(c.gdi) + ", USER " + std::to_string(c.user);
}

// 100 openings and closings by every way out, some with the about box shown:
// the process's GDI and USER object counts end where they started.
TEST_F(SettingsWindowTest, OpenCloseCyclesLeaveGuiObjectCountsUnchanged) {
  ASSERT_TRUE(start().ready());
  session().frame(9, "Nine");
  auto cycle = [&](int i) {
    HWND settings = open(host_.handle());
    if (settings == nullptr) return false;
    GetSystemMenu(settings, FALSE);  // the caption menu, as a click on it creates it
    click(settings, kHMirrorBox);
    if (i % 10 == 0) runAboutBox(settings, AboutExit::Esc, loop_);
    if (i % 2 == 0) {
      click(settings, kOkButton);
    } else {
      closeBox(settings);
    }
    loop_.drain();
    return !IsWindow(settings);
  };
  // One round first: the system builds its caches (fonts, brushes, classes)
  // on first use.
  ASSERT_TRUE(cycle(0));
  ASSERT_TRUE(cycle(1));
  const GuiCounts before = guiCounts();
  ASSERT_GT(before.gdi, 0u);

  // The count sees a leak: one brush and one window more are counted.
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  HWND extra = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  const GuiCounts leaking = guiCounts();
  EXPECT_GT(leaking.gdi, before.gdi);
  EXPECT_GT(leaking.user, before.user);
  DeleteObject(brush);
  DestroyWindow(extra);
  loop_.drain();

  for (int i = 0; i < 100; ++i) ASSERT_TRUE(cycle(i)) << "cycle " << i;
  const GuiCounts after = guiCounts();
  EXPECT_EQ(after, before) << "before: " << describe(before) << "; after: " << describe(after);
}

}  // namespace
}  // namespace qvf::test

// The texts are Russian: under another ANSI code page they would read as
// question marks, so the run stops at once instead of comparing those.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!::testing::GTEST_FLAG(list_tests)) {
    char display[256] = {};
    if (GetEnvironmentVariableA("DISPLAY", display, sizeof(display)) == 0) {
      std::fprintf(stderr, "FAIL: no X display (DISPLAY is not set); the window tests need one\n");
      return 1;
    }
    if (GetACP() != 1251) {
      std::fprintf(stderr, "FAIL: ANSI code page is %u, not 1251: run under LANG=ru_RU.UTF-8\n", GetACP());
      return 1;
    }
    qvf::test::doNotWaitForAWindowManager();
  }
  return RUN_ALL_TESTS();
}
