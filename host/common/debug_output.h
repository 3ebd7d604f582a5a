// What a plug-in writes with OutputDebugString while the host calls it.
//
// OutputDebugString raises an exception that the system catches itself when
// no debugger takes it (then the text goes on to the system's debug-output
// channel). A vectored handler sees that exception first, so this copies the
// text and lets it go on: a debugger or a debug-output viewer still gets it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace qvf::host {

// While it lives, collects every text this thread writes to the debug output
// (the plug-in's calls run on the thread that makes them). When a debugger
// is attached it takes the texts first and nothing is collected.
class DebugOutputCapture {
 public:
  DebugOutputCapture();
  ~DebugOutputCapture();
  DebugOutputCapture(const DebugOutputCapture&) = delete;
  DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

  // The texts in order, each without its line end.
  const std::vector<std::string>& texts() const { return texts_; }

 private:
  static LONG CALLBACK onException(EXCEPTION_POINTERS* pointers);

  void* handler_ = nullptr;
  DWORD threadId_ = 0;
  DebugOutputCapture* outer_ = nullptr;
  std::vector<std::string> texts_;
};

// The variant a plug-in named in a line "<module>: kernels <variant>" of its
// debug output (QVF_Inverse writes one when it loads); empty when none did.
std::string kernelsNamedIn(const std::vector<std::string>& texts);

}  // namespace qvf::host
