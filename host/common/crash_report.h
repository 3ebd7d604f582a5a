// A crash of the plug-in ends the host with one line on stderr naming the
// entry point (and frame) that crashed, and exit code 3 - never a debugger,
// a dialog or a hang.
#pragma once

#include <cstdint>

#include "host/common/exit_codes.h"

namespace qvf::host {

// Installs the process-wide handlers (unhandled exceptions, abort). Call once
// at start-up, before the plug-in is loaded.
void installCrashReport();

// Marks the calling thread as being inside a call into the plug-in for as
// long as the object lives; a crash meanwhile is reported as the plug-in's.
class PluginCall {
 public:
  explicit PluginCall(const char* what, int64_t frame = -1);
  ~PluginCall();
  PluginCall(const PluginCall&) = delete;
  PluginCall& operator=(const PluginCall&) = delete;

  const char* what() const { return what_; }
  int64_t frame() const { return frame_; }

 private:
  const char* what_;
  int64_t frame_;
  PluginCall* previous_;  // the call this one is inside of, on this thread
};

}  // namespace qvf::host
