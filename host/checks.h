// The conformance checks of `qvf-host check`. Each check runs in a child
// process of its own (the host's private copy) and ends with one result line;
// a crash meanwhile is reported by the crash report and named by the parent.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "host/plugin_module.h"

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

// Tells the parent what the check does next ("Process, rgb24 13x7, guard
// after"): a crash is reported together with the last step announced.
void checkStep(const std::string& what);

// The process's result line, written by the child's driver; exported here for
// checks that must end the process early (a plug-in thread that hangs).
void writeCheckResult(const CheckOutcome& outcome);
[[noreturn]] void endCheckProcess(const CheckOutcome& outcome);

QVF_BOUNDARY int32_t QVF_CDECL checkChannelExists(int64_t channelId);

// A ChannelInfo with its name stored inline, as the host hands it over.
class ChannelRecord {
 public:
  ChannelRecord(int64_t id, const char* name);
  ChannelInfo* info() { return reinterpret_cast<ChannelInfo*>(bytes_.data()); }

 private:
  std::vector<uint8_t> bytes_;
};

// The plug-in loaded as a host loads it, with the calls a host makes; every
// call is marked for the crash report.
class CheckedPlugin {
 public:
  // Loads the DLL; false with the loader's reason.
  bool load(const std::string& path, std::string* error);
  void init();
  int32_t setFormat(int32_t width, int32_t height, int32_t pixelFormat);
  int32_t process(uint8_t* pixels, int64_t frame = -1);
  // Hands over the host window's handle (by its address, as hosts do).
  void showSettings(HWND hostWindow);
  void done();
  void unload() { module_.unload(); }

  const PluginModule& module() const { return module_; }
  const PluginDescriptor& entry() const { return module_.descriptor(); }

 private:
  PluginModule module_;
  ChannelRecord channel_{1, "Check"};
  HWND hostWindow_ = nullptr;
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
