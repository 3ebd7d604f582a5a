// Lifecycle: Done in every situation a host reaches it - without the settings
// window, with it open, from another thread while the window's thread waits,
// inside a modal loop of the plug-in's own followed at once by FreeLibrary,
// twice -, ShowSettings twice, frames while the window is clicked, and 100
// load/unload cycles that must not leave handles, GDI/USER objects or memory
// behind. After Done no window of the plug-in may be left: the host unloads
// the code right after it.
#include <atomic>
#include <vector>

#include "host/check/checks.h"
#include "host/common/console.h"
#include "host/common/crash_report.h"
#include "harness/process_resources.h"

namespace qvf::host {
namespace {

using namespace qvf::harness;

// How long Done may take on another thread before the check calls it a hang.
constexpr DWORD kDoneTimeoutMs = 10000;

constexpr int kLoadCycles = 100;

// A leak of one object or of 20 KB per load shows; what the system builds on
// first use (caches, fonts, classes) is made during the warm-up.
constexpr uint32_t kObjectGrowthLimit = kLoadCycles / 2;
constexpr uint64_t kMemoryGrowthLimit = 2 * 1024 * 1024;

std::string describeWindows(const std::vector<HWND>& windows) {
  std::string text;
  for (HWND window : windows) {
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    char classUtf8[128] = {};
    WideCharToMultiByte(CP_UTF8, 0, className, -1, classUtf8, sizeof(classUtf8), nullptr, nullptr);
    text += format("%s\"%s\" (class %s)", text.empty() ? "" : ", ", windowTextUtf8(window).c_str(), classUtf8);
  }
  return text;
}

// The windows that appeared since `before` and still exist, minus the input
// method windows the system makes per thread.
std::vector<HWND> pluginWindows(const std::vector<HWND>& before) {
  std::vector<HWND> windows;
  for (HWND window : windowsSince(before)) {
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    if (lstrcmpiW(className, L"IME") != 0) windows.push_back(window);
  }
  return windows;
}

// Fails the check and ends the process when windows of the plug-in outlive
// Done: unloading the DLL under them would crash in their window procedure,
// which is the plug-in's fault and is reported as such.
// `doneThread`: the thread Done ran on, when not this one; windows of
// another thread than Done's get the usual cure as a hint.
void requireNoWindowsAfterDone(const std::vector<HWND>& before, const char* situation, DWORD doneThread = 0) {
  std::vector<HWND> left = pluginWindows(before);
  if (left.empty()) return;
  if (doneThread == 0) doneThread = GetCurrentThreadId();
  bool otherThread = false;
  for (HWND window : left) otherThread = otherThread || GetWindowThreadProcessId(window, nullptr) != doneThread;
  endCheckProcess(failed(format("%zu window(s) of the plug-in still open after Done %s: %s; the host unloads the "
                                "DLL next%s",
                                left.size(), situation, describeWindows(left).c_str(),
                                otherThread ? "; hint: Done ran on another thread than the window's, where "
                                              "DestroyWindow fails: post the window WM_CLOSE from Done "
                                              "(PostMessage) and let its own thread close it"
                                            : "")));
}

// A plug-in started as a host starts it, with the host's window made first.
struct Session {
  CheckedPlugin plugin;
  std::unique_ptr<CheckHostWindow> host;
  std::vector<HWND> before;
  std::vector<uint8_t> pixels = std::vector<uint8_t>(64 * 32 * 3, 0x40);

  bool start(const std::string& dllPath, bool withWindow, CheckOutcome* outcome) {
    if (withWindow) {
      host = std::make_unique<CheckHostWindow>();
      pumpMessages(20);
    }
    before = processWindows();
    if (!loadForCheck(plugin, dllPath, outcome)) return false;
    checkStep("Init, SetFormat and frames");
    plugin.init();
    plugin.setFormat(64, 32, kPixelFormatRgb24);
    frames(3);
    return true;
  }
  void frames(int count) {
    for (int i = 0; i < count; ++i) plugin.process(pixels.data(), i);
  }
  // ShowSettings on the host's window; the windows it opened.
  std::vector<HWND> showSettings() {
    checkStep("ShowSettings");
    plugin.showSettings(host->handle());
    pumpMessages(200);
    return pluginWindows(before);
  }
};

bool needDisplay(CheckOutcome* outcome) {
  std::string reason;
  if (displayAvailable(&reason)) return true;
  *outcome = skipped(reason);
  return false;
}

CheckOutcome checkDoneWithoutWindow(const std::string& dllPath) {
  Session session;
  CheckOutcome outcome;
  if (!session.start(dllPath, false, &outcome)) return outcome;
  checkStep("Done without the settings window ever opened");
  session.plugin.done();
  requireNoWindowsAfterDone(session.before, "without the settings window");
  checkStep("FreeLibrary after Done");
  session.plugin.unload();
  return passed("Init, frames, Done and FreeLibrary without the settings window: nothing left open");
}

CheckOutcome checkDoneTwice(const std::string& dllPath) {
  Session session;
  CheckOutcome outcome;
  if (!session.start(dllPath, false, &outcome)) return outcome;
  checkStep("first Done");
  session.plugin.done();
  checkStep("second Done");
  session.plugin.done();
  checkStep("FreeLibrary after Done twice");
  session.plugin.unload();
  return passed("a second Done after the first is harmless");
}

CheckOutcome checkDoneWithWindow(const std::string& dllPath) {
  CheckOutcome outcome;
  if (!needDisplay(&outcome)) return outcome;
  Session session;
  if (!session.start(dllPath, true, &outcome)) return outcome;
  std::vector<HWND> opened = session.showSettings();
  session.frames(3);
  checkStep("Done with the settings window open");
  session.plugin.done();
  requireNoWindowsAfterDone(session.before, "with the settings window open");
  checkStep("FreeLibrary right after Done, then the host's messages");
  session.plugin.unload();
  pumpMessages(300);
  if (opened.empty()) return passed("ShowSettings opened no window; Done and FreeLibrary went through");
  return passed(format("Done closed the settings window (%zu window(s)) before returning; FreeLibrary at once",
                       opened.size()));
}

struct DoneThread {
  CheckedPlugin* plugin;
};

DWORD WINAPI doneOnThread(void* context) {
  static_cast<DoneThread*>(context)->plugin->done();
  return 0;
}

CheckOutcome checkDoneFromOtherThread(const std::string& dllPath) {
  CheckOutcome outcome;
  if (!needDisplay(&outcome)) return outcome;
  Session session;
  if (!session.start(dllPath, true, &outcome)) return outcome;
  std::vector<HWND> opened = session.showSettings();
  checkStep("Done on another thread while the window's thread waits for it");
  DoneThread context{&session.plugin};
  DWORD doneThreadId = 0;
  HANDLE thread = CreateThread(nullptr, 0, doneOnThread, &context, 0, &doneThreadId);
  if (thread == nullptr) return failed("cannot start a thread: " + errorText(GetLastError()));
  // A host that waits for its worker without handling messages meanwhile.
  if (WaitForSingleObject(thread, kDoneTimeoutMs) == WAIT_TIMEOUT) {
    endCheckProcess(failed(format("Done on another thread did not return within %lu s while the window's thread "
                                  "waited for it (it waits for the window's thread: a deadlock)",
                                  kDoneTimeoutMs / 1000)));
  }
  CloseHandle(thread);
  // The window's thread may close the windows once it handles messages again.
  checkStep("the window's thread handles its messages after Done returned");
  const DWORD start = GetTickCount();
  while (!pluginWindows(session.before).empty() && GetTickCount() - start < 2000) pumpMessages(20);
  requireNoWindowsAfterDone(session.before, "on another thread (2 s after it returned, messages handled)",
                            doneThreadId);
  checkStep("FreeLibrary after Done on another thread");
  session.plugin.unload();
  pumpMessages(300);
  return passed(format("Done returned while the window's thread waited; its %zu window(s) gone once that thread "
                       "handled messages",
                       opened.size()));
}

// State of the modal-loop check, for its timer (which runs inside whatever
// message loop the thread is in).
struct ModalProbe {
  CheckedPlugin* plugin = nullptr;
  bool inClick = false;
  bool doneCalled = false;
  DWORD clickStart = 0;
  DWORD doneAt = 0;
};
ModalProbe* gModalProbe = nullptr;

// Fires while the click is still being handled: so a message loop of the
// plug-in's own runs. The host's Done arrives there, as from a host's timer.
void CALLBACK modalTimer(HWND, UINT, UINT_PTR, DWORD) {
  ModalProbe& probe = *gModalProbe;
  if (!probe.inClick) return;
  const DWORD now = GetTickCount();
  if (!probe.doneCalled) {
    if (now - probe.clickStart < 300) return;
    checkStep("Done inside the plug-in's modal loop");
    probe.doneCalled = true;
    probe.doneAt = now;
    probe.plugin->done();
    return;
  }
  if (now - probe.doneAt > 5000) {
    endCheckProcess(failed("the plug-in's modal loop still runs 5 s after Done was called inside it"));
  }
}

BOOL CALLBACK collectPushButton(HWND window, LPARAM context) {
  wchar_t className[16] = {};
  GetClassNameW(window, className, 16);
  LONG style = GetWindowLongW(window, GWL_STYLE);
  LONG type = style & BS_TYPEMASK;
  if (lstrcmpiW(className, L"Button") == 0 && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) &&
      IsWindowVisible(window) && IsWindowEnabled(window)) {
    reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
  }
  return TRUE;
}

BOOL CALLBACK collectToggle(HWND window, LPARAM context) {
  wchar_t className[16] = {};
  GetClassNameW(window, className, 16);
  LONG type = GetWindowLongW(window, GWL_STYLE) & BS_TYPEMASK;
  if (lstrcmpiW(className, L"Button") == 0 &&
      (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE ||
       type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) &&
      IsWindowEnabled(window)) {
    reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
  }
  return TRUE;
}

std::vector<HWND> controls(const std::vector<HWND>& windows, WNDENUMPROC collect) {
  std::vector<HWND> found;
  for (HWND window : windows) EnumChildWindows(window, collect, reinterpret_cast<LPARAM>(&found));
  return found;
}

CheckOutcome checkDoneInModalLoop(const std::string& dllPath) {
  CheckOutcome outcome;
  if (!needDisplay(&outcome)) return outcome;
  // Each push button of the settings window in turn, in a fresh session,
  // until one opens a modal loop (an about box, a message box).
  for (size_t index = 0; index < 8; ++index) {
    Session session;
    if (!session.start(dllPath, true, &outcome)) return outcome;
    const std::vector<HWND> settings = session.showSettings();
    std::vector<HWND> buttons = controls(settings, collectPushButton);
    if (index >= buttons.size()) {
      checkStep("Done");
      session.plugin.done();
      requireNoWindowsAfterDone(session.before, "with the settings window open");
      session.plugin.unload();
      return skipped(index == 0 ? std::string("the settings window has no push button that could open a modal loop")
                                : format("none of the settings window's %zu push button(s) opens a modal loop", index));
    }
    const std::string label = windowTextUtf8(buttons[index]);
    ModalProbe probe;
    probe.plugin = &session.plugin;
    gModalProbe = &probe;
    UINT_PTR timer = SetTimer(nullptr, 0, 50, modalTimer);
    checkStep("click on the button \"" + label + "\"");
    probe.inClick = true;
    probe.clickStart = GetTickCount();
    {
      PluginCall call("a window procedure of the plug-in");
      SendMessageW(buttons[index], BM_CLICK, 0, 0);
    }
    probe.inClick = false;
    if (!probe.doneCalled) {
      pumpMessages(100);
      KillTimer(nullptr, timer);
      gModalProbe = nullptr;
      // No loop of its own, but a window of its own (a modeless box that
      // disables its owner, say): the host's Done arrives while it is open.
      const std::vector<HWND> opened = windowsSince(settings);
      std::vector<HWND> added;
      for (HWND window : pluginWindows(session.before)) {
        for (HWND o : opened) {
          if (o == window) added.push_back(window);
        }
      }
      checkStep(added.empty() ? std::string("Done") : "Done with the window of the button \"" + label + "\" open");
      session.plugin.done();
      requireNoWindowsAfterDone(session.before, added.empty() ? "after a click" : "with the button's window open");
      session.plugin.unload();
      if (added.empty()) continue;
      pumpMessages(300);
      return passed("the button \"" + label + "\" opens a window but runs no loop of its own: Done with that window "
                    "open closed every window; FreeLibrary right after");
    }
    KillTimer(nullptr, timer);
    requireNoWindowsAfterDone(session.before, "inside the plug-in's modal loop");
    checkStep("FreeLibrary after the modal loop ended");
    session.plugin.unload();
    pumpMessages(300);
    gModalProbe = nullptr;
    return passed("Done inside the modal loop of the button \"" + label +
                  "\" ended it and closed every window; FreeLibrary right after");
  }
  return skipped("no push button of the settings window opens a modal loop");
}

CheckOutcome checkShowSettingsTwice(const std::string& dllPath) {
  CheckOutcome outcome;
  if (!needDisplay(&outcome)) return outcome;
  Session session;
  if (!session.start(dllPath, true, &outcome)) return outcome;
  size_t first = session.showSettings().size();
  size_t second = session.showSettings().size();
  checkStep("Done after ShowSettings twice");
  session.plugin.done();
  requireNoWindowsAfterDone(session.before, "after ShowSettings twice");
  session.plugin.unload();
  if (second > first) {
    return failed(format("the second ShowSettings opened another window (%zu window(s), then %zu)", first, second));
  }
  return passed(format("the second ShowSettings opened no second window (%zu window(s))", first));
}

struct FrameThread {
  CheckedPlugin* plugin;
  std::atomic<bool> stop{false};
  std::atomic<long> frames{0};
};

DWORD WINAPI runFrames(void* context) {
  auto* state = static_cast<FrameThread*>(context);
  std::vector<uint8_t> pixels(720 * 576 * 3, 0x33);
  while (!state->stop.load()) {
    state->plugin->process(pixels.data(), state->frames.load());
    state->frames.fetch_add(1);
  }
  return 0;
}

CheckOutcome checkFramesWhileClicking(const std::string& dllPath) {
  CheckOutcome outcome;
  if (!needDisplay(&outcome)) return outcome;
  Session session;
  if (!session.start(dllPath, true, &outcome)) return outcome;
  session.plugin.setFormat(720, 576, kPixelFormatRgb24);
  std::vector<HWND> toggles = controls(session.showSettings(), collectToggle);
  if (toggles.empty()) {
    checkStep("Done");
    session.plugin.done();
    requireNoWindowsAfterDone(session.before, "with the settings window open");
    session.plugin.unload();
    return skipped("the settings window has no check box or radio button to click");
  }
  checkStep("frames on another thread while the window's controls are clicked");
  FrameThread state;
  state.plugin = &session.plugin;
  HANDLE thread = CreateThread(nullptr, 0, runFrames, &state, 0, nullptr);
  if (thread == nullptr) return failed("cannot start a thread: " + errorText(GetLastError()));
  int clicks = 0;
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < 2000) {
    PostMessageW(toggles[clicks % toggles.size()], BM_CLICK, 0, 0);
    ++clicks;
    pumpMessages(10);
  }
  state.stop.store(true);
  if (WaitForSingleObject(thread, kDoneTimeoutMs) == WAIT_TIMEOUT) {
    endCheckProcess(failed(format("Process hangs on the frame thread while the window is clicked (no frame for %lu s)",
                                  kDoneTimeoutMs / 1000)));
  }
  CloseHandle(thread);
  const long frames = state.frames.load();
  checkStep("Done after the frames and clicks");
  session.plugin.done();
  requireNoWindowsAfterDone(session.before, "after the frames and clicks");
  session.plugin.unload();
  if (frames == 0) return failed("no frame got through Process while the window was clicked");
  return passed(format("%ld frames (720x576 RGB24) on another thread during %d clicks on %zu control(s)", frames, clicks,
                       toggles.size()));
}

// One load of the DLL from LoadLibrary to FreeLibrary, with the settings
// window when there is a display.
bool loadCycle(const std::string& dllPath, CheckHostWindow* host, CheckOutcome* outcome) {
  CheckedPlugin plugin;
  if (!loadForCheck(plugin, dllPath, outcome)) return false;
  plugin.init();
  plugin.setFormat(64, 32, kPixelFormatRgb24);
  std::vector<uint8_t> pixels(64 * 32 * 3, 0x40);
  plugin.process(pixels.data());
  if (host != nullptr) {
    plugin.showSettings(host->handle());
    pumpMessages(10);
  }
  plugin.done();
  plugin.unload();
  if (host != nullptr) pumpMessages(10);
  return true;
}

std::string growth(const char* what, uint64_t before, uint64_t after) {
  return format("%s %llu -> %llu", what, static_cast<unsigned long long>(before),
                static_cast<unsigned long long>(after));
}

CheckOutcome checkLoadCycles(const std::string& dllPath) {
  std::string noDisplay;
  std::unique_ptr<CheckHostWindow> host;
  if (displayAvailable(&noDisplay)) host = std::make_unique<CheckHostWindow>();
  CheckOutcome outcome;
  checkStep("warm-up load cycles");
  for (int i = 0; i < 3; ++i) {
    if (!loadCycle(dllPath, host.get(), &outcome)) return outcome;
  }
  const ProcessResources before = countProcessResources();
  for (int i = 0; i < kLoadCycles; ++i) {
    checkStep(format("load cycle %d of %d", i + 1, kLoadCycles));
    if (!loadCycle(dllPath, host.get(), &outcome)) return outcome;
  }
  if (host) pumpMessages(100);
  const ProcessResources after = countProcessResources();
  std::string grown;
  auto note = [&](const char* what, uint64_t b, uint64_t a, uint64_t limit) {
    if (a >= b + limit) grown += (grown.empty() ? "" : "; ") + growth(what, b, a);
  };
  note("kernel handles", before.kernelHandles, after.kernelHandles, kObjectGrowthLimit);
  note("GDI objects", before.gdiObjects, after.gdiObjects, kObjectGrowthLimit);
  note("USER objects", before.userObjects, after.userObjects, kObjectGrowthLimit);
  if (after.committedBytes >= before.committedBytes + kMemoryGrowthLimit) {
    grown += (grown.empty() ? "" : "; ") +
             format("committed memory %.2f MB -> %.2f MB", static_cast<double>(before.committedBytes) / 1e6,
                    static_cast<double>(after.committedBytes) / 1e6);
  }
  const std::string cycle = host ? "Init, a frame, ShowSettings, Done, FreeLibrary"
                                 : "Init, a frame, Done, FreeLibrary; no settings window: " + noDisplay;
  if (!grown.empty()) return failed(format("grows over %d load cycles: ", kLoadCycles) + grown);
  return passed(format("%d load cycles (%s): ", kLoadCycles, cycle.c_str()) + growth("kernel handles", before.kernelHandles, after.kernelHandles) +
                ", " + growth("GDI", before.gdiObjects, after.gdiObjects) + ", " +
                growth("USER", before.userObjects, after.userObjects) +
                format(", committed memory %+.2f MB",
                       (static_cast<double>(after.committedBytes) - static_cast<double>(before.committedBytes)) / 1e6));
}

}  // namespace

std::vector<CheckDefinition> lifecycleChecks() {
  return {{"lifecycle.done-without-window", checkDoneWithoutWindow},
          {"lifecycle.done-with-window", checkDoneWithWindow},
          {"lifecycle.done-other-thread", checkDoneFromOtherThread},
          {"lifecycle.done-in-modal-loop", checkDoneInModalLoop},
          {"lifecycle.done-twice", checkDoneTwice},
          {"lifecycle.show-settings-twice", checkShowSettingsTwice},
          {"lifecycle.frames-while-clicking", checkFramesWhileClicking},
          {"lifecycle.load-cycles", checkLoadCycles}};
}

}  // namespace qvf::host
