// A test host for the plug-in's windows: a host window, a message loop the
// test runs itself (with or without IsDialogMessage, as hosts differ), the
// plug-in driven through its entry points, and finders for the plug-in's
// windows. Everything runs on the calling thread unless a test starts more.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transforms/frame_transforms.h"
#include "wine/common/plugin_loader.h"

namespace qvf::test {

// Caption of the settings window: "QVF_Inverse плагин".
inline const wchar_t kSettingsCaption[] = L"QVF_Inverse \u043f\u043b\u0430\u0433\u0438\u043d";

// Control identifiers of the settings window.
enum SettingsControl : int {
  kOkButton = 5002,
  kAboutButton = 5008,
  kChannelLabel = 5068,
  kHMirrorBox = 5070,
  kVMirrorBox = 5071,
  kInvColorBox = 5072,
  kCommonBox = 5073,
};

inline std::wstring windowText(HWND window) {
  wchar_t buffer[512] = {};
  int n = GetWindowTextW(window, buffer, 512);
  return std::wstring(buffer, n > 0 ? n : 0);
}

inline std::wstring windowClass(HWND window) {
  wchar_t buffer[256] = {};
  int n = GetClassNameW(window, buffer, 256);
  return std::wstring(buffer, n > 0 ? n : 0);
}

// Text in code page 1251 (the host's 8-bit texts) from UTF-16.
inline std::string cp1251(const std::wstring& text) {
  int n = WideCharToMultiByte(1251, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 0, '\0');
  if (n > 0) WideCharToMultiByte(1251, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

struct DialogSearch {
  DWORD process;
  std::vector<HWND> found;
};

inline BOOL CALLBACK collectProcessDialog(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<DialogSearch*>(context);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == search->process && windowClass(window) == L"#32770") search->found.push_back(window);
  return TRUE;
}

// Dialog windows (class #32770) of this process, top-level, visible or not.
inline std::vector<HWND> processDialogs() {
  DialogSearch search{GetCurrentProcessId(), {}};
  EnumWindows(collectProcessDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Every settings window of this process (there must never be two).
inline std::vector<HWND> settingsWindows() {
  std::vector<HWND> found;
  for (HWND window : processDialogs()) {
    if (windowText(window) == kSettingsCaption) found.push_back(window);
  }
  return found;
}

inline HWND settingsWindow() {
  std::vector<HWND> found = settingsWindows();
  return found.size() == 1 ? found[0] : nullptr;
}

// The about box: the dialog owned by the settings window.
inline HWND aboutBox(HWND settings) {
  for (HWND window : processDialogs()) {
    if (window != settings && GetWindow(window, GW_OWNER) == settings) return window;
  }
  return nullptr;
}

// Under wine with no window manager on the X display, every hidden or
// destroyed captioned window waits 2 s for a window manager's answer that
// never comes. Windows that wine does not hand to a window manager are not
// waited for; the setting is per program and is read when the first window is
// made (call this first in main). It changes nothing a Windows program can see.
inline void doNotWaitForAWindowManager() {
  char path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string exe(path, n < MAX_PATH ? n : 0);
  exe.erase(0, exe.find_last_of('\\') + 1);
  std::string keyName = "Software\\Wine\\AppDefaults\\" + exe + "\\X11 Driver";
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, keyName.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) ==
      ERROR_SUCCESS) {
    RegSetValueExA(key, "Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>("N"), 2);
    RegCloseKey(key);
  }
}

// A plain top-level window playing the host's main window.
class HostWindow {
 public:
  explicit HostWindow(RECT rect = RECT{100, 100, 700, 500}) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = L"QvfTestHost";
    RegisterClassW(&windowClass);  // fails harmlessly when already registered
    handle_ = CreateWindowExW(0, L"QvfTestHost", L"Test host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, rect.left, rect.top,
                              rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  }
  ~HostWindow() {
    if (handle_ != nullptr) DestroyWindow(handle_);
  }
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  HWND handle() const { return handle_; }
  RECT rect() const {
    RECT r{};
    GetWindowRect(handle_, &r);
    return r;
  }

 private:
  HWND handle_ = nullptr;
};

// The host's message loop. With dialogMessages the loop lets IsDialogMessage
// see every message for the settings window first, as a careful host does.
class MessageLoop {
 public:
  explicit MessageLoop(bool dialogMessages = false) : dialogMessages_(dialogMessages) {}

  // Handles what is queued now, without waiting (a bounded number of
  // messages, so a queue refilled from another thread cannot hold it).
  void drain() {
    MSG msg{};
    for (int n = 0; n < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++n) dispatch(msg);
  }
  // Runs the loop for the given time.
  void runFor(DWORD milliseconds) {
    runUntil([] { return false; }, milliseconds);
  }
  // Runs the loop until done() holds or the time is up; returns done().
  bool runUntil(const std::function<bool()>& done, DWORD milliseconds = 3000) {
    const DWORD start = GetTickCount();
    for (;;) {
      drain();
      if (done()) return true;
      DWORD elapsed = GetTickCount() - start;
      if (elapsed >= milliseconds) return done();
      MsgWaitForMultipleObjects(0, nullptr, FALSE, (std::min<DWORD>)(milliseconds - elapsed, 20), QS_ALLINPUT);
    }
  }

 private:
  void dispatch(MSG& msg) {
    if (dialogMessages_) {
      HWND settings = settingsWindow();
      if (settings != nullptr && IsDialogMessageW(settings, &msg)) return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  bool dialogMessages_;
};

// An 8 x 4 RGB24 frame with distinct bytes (whole 8-byte units in every line,
// so every operation changes it), and what the plug-in must make of it for a
// set of switches.
struct Switches {
  uint32_t hMirror = 0;
  uint32_t vMirror = 0;
  uint32_t invColor = 0;
  bool operator==(const Switches&) const = default;
};

inline constexpr int32_t kFrameWidth = 8;
inline constexpr int32_t kFrameHeight = 4;

inline std::vector<uint8_t> sampleFrame() {
  std::vector<uint8_t> frame(kFrameWidth * kFrameHeight * 3);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(10 + 17 * i);
  return frame;
}

inline std::vector<uint8_t> expectedFrame(const Switches& s) {
  std::vector<uint8_t> frame = sampleFrame();
  transforms::ref::processFrame(frame.data(), kFrameWidth, kFrameHeight, kPixelFormatRgb24, s.hMirror, s.vMirror,
                                s.invColor);
  return frame;
}

// Which switches turned a sample frame into out (all eight combinations give
// different bytes); hMirror 9 when none matches.
inline Switches switchesOf(const std::vector<uint8_t>& out) {
  for (uint32_t bits = 0; bits < 8; ++bits) {
    Switches s{bits & 1u, (bits >> 1) & 1u, (bits >> 2) & 1u};
    if (expectedFrame(s) == out) return s;
  }
  return Switches{9, 9, 9};
}

inline int32_t QVF_CDECL everyChannelExists(int64_t /*channelId*/) { return 1; }

// The plug-in as the host drives it: loaded, Init, SetFormat (8 x 4 RGB24);
// frames, ShowSettings and Done on request; Done and unload at the end.
class PluginSession {
 public:
  PluginSession() : plugin_(std::make_unique<LoadedPlugin>()) {
    if (!plugin_->loaded()) return;
    descriptor_ = plugin_->descriptor();
    InitInfo info{0, &everyChannelExists};
    descriptor_->init(&info);
    FormatInfo format = makeFormat(kFrameWidth, kFrameHeight, kPixelFormatRgb24);
    descriptor_->setFormat(&format);
  }
  ~PluginSession() {
    done();
    unload();
  }
  PluginSession(const PluginSession&) = delete;
  PluginSession& operator=(const PluginSession&) = delete;

  bool ready() const { return descriptor_ != nullptr; }

  // Runs one sample frame of the channel through Process; the bytes it gave.
  std::vector<uint8_t> frame(int64_t channelId, const std::string& name = std::string()) {
    std::vector<uint8_t> pixels = sampleFrame();
    ChannelRecord channel(channelId, name);
    FrameInfo info = makeFrame(pixels.data(), &channel);
    descriptor_->process(&info);
    return pixels;
  }
  Switches switchesFor(int64_t channelId, const std::string& name = std::string()) {
    return switchesOf(frame(channelId, name));
  }

  void showSettings(HWND host) {
    HWND handle = host;
    descriptor_->showSettings(&handle);
  }
  void done() {
    if (descriptor_ != nullptr && !doneCalled_) descriptor_->done(nullptr);
    doneCalled_ = true;
  }
  void unload() {
    if (plugin_) plugin_->unload();
    descriptor_ = nullptr;
  }

 private:
  std::unique_ptr<LoadedPlugin> plugin_;
  const PluginDescriptor* descriptor_ = nullptr;
  bool doneCalled_ = false;
};

}  // namespace qvf::test
