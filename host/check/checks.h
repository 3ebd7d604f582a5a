// The conformance checks of `qvf-host check`. Each check runs in a child
// process of its own (the host's private copy) and ends with one result line;
// a crash meanwhile is reported by the crash report and named by the parent.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "host/common/plugin_session.h"

namespace qvf::host {

struct CheckOutcome {
  enum class Kind { kPass, kFail, kSkip };
  Kind kind = Kind::kPass;
  std::string detail;  // one line
};

CheckOutcome passed(std::string detail);
CheckOutcome failed(std::string detail);
CheckOutcome skipped(std::string detail);

struct CheckDefinition {
  const char* name;  // "<class>.<what>", e.g. "frames.rgb24"
  CheckOutcome (*run)(const std::string& dllPath);
};

// The checks of each class, in the order they run.
std::vector<CheckDefinition> contractChecks();
std::vector<CheckDefinition> callingChecks();
std::vector<CheckDefinition> frameChecks();
std::vector<CheckDefinition> lifecycleChecks();
std::vector<CheckDefinition> speedChecks();

// Every check, class by class, in the order they run.
std::vector<CheckDefinition> allChecks();

// Bytes of a frame as the checks hand it over: RGB24 3 per pixel, YUY2 and
// unknown formats 2; a negative or empty size holds no pixels.
inline size_t frameBytes(int32_t width, int32_t height, int32_t pixelFormat) {
  if (width <= 0 || height <= 0) return 0;
  const size_t perPixel = pixelFormat == kPixelFormatRgb24 ? kBytesPerPixelRgb24 : kBytesPerPixelYuy2;
  return static_cast<size_t>(width) * static_cast<size_t>(height) * perPixel;
}

// Tells the parent what the check does next ("Process, rgb24 13x7, guard
// after"): a crash is reported together with the last step announced.
void checkStep(const std::string& what);

// The process's result line, written by the child (check_child.cpp); here
// for checks that must end the process early (a plug-in thread that hangs).
void writeCheckResult(const CheckOutcome& outcome);
[[noreturn]] void endCheckProcess(const CheckOutcome& outcome);

// The plug-in session of a check: its frames show channel 1, "Check".
class CheckedPlugin : public PluginSession {
 public:
  CheckedPlugin() : PluginSession({1, "Check"}) {}
};

// Loads the plug-in for a check that needs a working one; on failure the
// outcome says why (the contract checks name the fault).
bool loadForCheck(CheckedPlugin& plugin, const std::string& path, CheckOutcome* outcome);

// True when windows can be made; otherwise `reason` says why not (no X
// display under wine, or the first window failed).
bool displayAvailable(std::string* reason);

// A hidden-from-nobody top-level window playing the host's main window.
class CheckHostWindow {
 public:
  CheckHostWindow();
  ~CheckHostWindow();
  CheckHostWindow(const CheckHostWindow&) = delete;
  CheckHostWindow& operator=(const CheckHostWindow&) = delete;
  HWND handle() const { return handle_; }

 private:
  HWND handle_ = nullptr;
};

// Top-level windows of this process (owned ones included), visible or not.
std::vector<HWND> processWindows();

// Windows of this process that are not in `before` and still exist.
std::vector<HWND> windowsSince(const std::vector<HWND>& before);

// Handles this thread's queued messages for about `milliseconds`; the
// plug-in's window procedures run meanwhile (marked for the crash report).
void pumpMessages(DWORD milliseconds);

// Text of a window in UTF-8 ("" when it has none).
std::string windowTextUtf8(HWND window);

}  // namespace qvf::host
