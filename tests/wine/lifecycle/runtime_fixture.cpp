// A test-only DLL built with the plug-in's own thread calls and DllMain
// (plugin/runtime_threads.cpp, plugin/dll_main.cpp) and code that drives
// them: an exception thrown and caught (the unwinder's one-time set-up and
// lock, the per-thread exception state in emulated TLS), a thread_local
// counter and a function-local static with a guard.
#include <windows.h>

#include <stdexcept>
#include <string>

namespace {

const std::string& label() {
  static const std::string text = "runtime fixture " + std::to_string(GetCurrentProcessId() % 7);
  return text;
}

}  // namespace

// 1000 times the calls made on this thread since the module loaded, plus the
// length of the caught exception's text (the label's length + 1).
extern "C" __declspec(dllexport) int exerciseRuntime() {
  thread_local int calls = 0;
  ++calls;
  try {
    throw std::runtime_error(label() + "!");
  } catch (const std::exception& caught) {
    return calls * 1000 + static_cast<int>(std::string(caught.what()).size());
  }
  return -1;
}

// The label's length, for the test's expectation.
extern "C" __declspec(dllexport) int labelLength() { return static_cast<int>(label().size()); }
