/*
 * Supplies what the checks share: the outcome constructors, the full list of checks gathered group
 * by group, loading a plug-in with a skip outcome when it fails, and the window plumbing.
 * displayAvailable probes for a display by building a throwaway CheckHostWindow, which retries
 * creation for a while because a first window can fail under wine. processWindows and windowsSince
 * compare this process's top-level windows before and after the plug-in acts. pumpMessages handles
 * queued messages, and with them the plug-in's window procedures, under a crash-report mark.
 */
#include <cstring>

#include "host/check/checks.h"
#include "host/common/console.h"
#include "host/common/crash_report.h"
#include "host/common/text.h"

namespace qvf::host {

CheckOutcome passed(std::string detail) { return {CheckOutcome::Kind::kPass, std::move(detail)}; }
CheckOutcome failed(std::string detail) { return {CheckOutcome::Kind::kFail, std::move(detail)}; }
CheckOutcome skipped(std::string detail) { return {CheckOutcome::Kind::kSkip, std::move(detail)}; }

std::vector<CheckDefinition> allChecks() {
  std::vector<CheckDefinition> checks;
  // The groups are appended in this order, so the list holds the contract checks first, then
  // frames, calling, lifecycle and speed, whatever order their files define them in.
  for (auto group : {contractChecks, frameChecks, callingChecks, lifecycleChecks, speedChecks}) {
    std::vector<CheckDefinition> some = group();
    checks.insert(checks.end(), some.begin(), some.end());
  }
  return checks;
}

bool loadForCheck(CheckedPlugin& plugin, const std::string& path, CheckOutcome* outcome) {
  std::string error;
  if (plugin.load(path, &error)) return true;
  *outcome = skipped("the plug-in does not load (" + error + "); see the contract checks");
  return false;
}

namespace {

LRESULT CALLBACK hostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

BOOL CALLBACK collectWindow(HWND window, LPARAM context) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  // EnumWindows visits the top-level windows of every process; only those owned by this process
  // are kept, and returning TRUE lets the enumeration go on.
  if (process == GetCurrentProcessId()) reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
  return TRUE;
}

}  // namespace

bool displayAvailable(std::string* reason) {
  wchar_t display[256] = {};
  // Under wine, an empty DISPLAY and an empty WAYLAND_DISPLAY settle the question without a
  // window; elsewhere only the probe window decides.
  if (runningUnderWine() && GetEnvironmentVariableW(L"DISPLAY", display, 256) == 0 &&
      GetEnvironmentVariableW(L"WAYLAND_DISPLAY", display, 256) == 0) {
    *reason = "no display (DISPLAY is not set): the check needs windows";
    return false;
  }
  // The probe is destroyed at the end of the function; when creation keeps failing, its retries
  // make this call take about three seconds.
  CheckHostWindow probe;
  if (probe.handle() == nullptr) {
    *reason = "no display: the host's window could not be created (" + errorText(GetLastError()) + ")";
    return false;
  }
  return true;
}

CheckHostWindow::CheckHostWindow() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = hostWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = L"QvfCheckHost";
  RegisterClassW(&windowClass);  // fails harmlessly when already registered
  // Under wine the first window of a process can fail while the desktop
  // process is still starting: try again for a few seconds.
  for (int attempt = 0; attempt < 30 && handle_ == nullptr; ++attempt) {
    if (attempt > 0) Sleep(100);
    handle_ = CreateWindowExW(0, L"QvfCheckHost", L"qvf-host check", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 480,
                              320, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  }
}

CheckHostWindow::~CheckHostWindow() {
  if (handle_ != nullptr) DestroyWindow(handle_);
}

std::vector<HWND> processWindows() {
  std::vector<HWND> windows;
  EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

std::vector<HWND> windowsSince(const std::vector<HWND>& before) {
  std::vector<HWND> added;
  for (HWND window : processWindows()) {
    bool old = false;
    // A window is new when its handle matches none in `before`; windows closed since then are
    // absent from processWindows and so never reported.
    for (HWND b : before) old = old || b == window;
    if (!old) added.push_back(window);
  }
  return added;
}

void pumpMessages(DWORD milliseconds) {
  PluginCall call("a window procedure of the plug-in");
  const DWORD start = GetTickCount();
  for (;;) {
    MSG msg{};
    // At most 10000 messages are handled per round, so a steady flood cannot keep the loop from
    // looking at the time.
    for (int n = 0; n < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // Unsigned subtraction keeps the elapsed time right even when GetTickCount wraps around
    // between the two readings.
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= milliseconds) return;
    // The wait lasts until new input arrives or for the shorter of 20 ms and the time left; e.g.
    // 50 ms asked and 45 elapsed waits at most 5 ms.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds - elapsed < 20 ? milliseconds - elapsed : 20,
                              QS_ALLINPUT);
  }
}

std::string windowTextUtf8(HWND window) {
  wchar_t buffer[256] = {};
  int n = GetWindowTextW(window, buffer, 256);
  // GetWindowTextW returns the count of characters copied, at most 255 since the terminator takes
  // a slot; 0 covers both no text and failure, giving "".
  return toUtf8(std::wstring(buffer, n > 0 ? n : 0));
}

}  // namespace qvf::host
