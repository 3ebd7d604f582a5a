// The plug-in module's identity and the current resource module: the module in
// which dialog templates, bitmaps and other resources are looked up.
#pragma once

#include <windows.h>

#include <string>

namespace qvf::win32 {

// Instance handle of the module this code is linked into (the DLL, or the
// test program that links the layer statically). A link-time constant: no
// loader call, no loader lock.
HMODULE moduleHandle();

// That module's file name without folder and extension, in UTF-8, of any
// length ("QVF_Inverse").
std::string moduleBaseName();

// Keeps this module loaded until the process ends: FreeLibrary no longer
// unloads it. For when code or a window of the module may outlive the host's
// hold on it. False when the system refused.
bool pinModule();

// The module resources are currently looked up in, per thread. Outside any
// entry point this is the host's executable (null handle).
HMODULE currentResourceModule();

// Makes this module the current resource module for its lifetime and restores
// the caller's one on every exit path (the thread's last error is left as the
// caller had it). The first object of each entry point.
// It also counts the calls into this module in progress, on every thread,
// and the outermost guard of a thread holds that thread's C++ exception state
// (every exception of the module is thrown and caught within one call).
class ModuleContextGuard {
 public:
  // The C++ runtime's per-thread exception record: the exceptions being
  // handled and the number thrown and not yet caught.
  struct ExceptionState {
    void* caughtExceptions = nullptr;
    unsigned int uncaughtExceptions = 0;
  };

  ModuleContextGuard();
  ~ModuleContextGuard();
  ModuleContextGuard(const ModuleContextGuard&) = delete;
  ModuleContextGuard& operator=(const ModuleContextGuard&) = delete;

  // Entry points and window procedures of this module running now, the
  // caller's own included: more than one means another frame of this module
  // is on some stack (a nested call, or another thread inside).
  static long callsInProgress();

  // The calling thread's exception record: the one of its outermost guard,
  // null on a thread outside every entry point (or when the module has no
  // TLS slot for it).
  static ExceptionState* exceptionState();

 private:
  HMODULE previous_;
  bool holdsExceptionState_ = false;
  ExceptionState exceptionState_;
};

}  // namespace qvf::win32
