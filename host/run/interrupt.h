// Ctrl-C, Ctrl-Break and closing the console (under wine also SIGINT, which
// wine delivers as Ctrl-C) ask a run to stop at the next frame boundary, so
// that Done still comes and the plug-in keeps the settings of the run.
#pragma once

#include <windows.h>

#include <cstdint>

#include "host/common/exit_codes.h"

namespace qvf::host {

// While an InterruptWatch lives, a console control event does not end the
// process: it sets interruptRequested(), posts `wakeMessage` to the window
// named with wakeWindow() and waits for finished(). When the run has not
// finished `graceMs` milliseconds later (frames stuck in a read that nothing
// can cancel), it calls the action named with onStuck(), which must end the
// process. One watch at a time.
class InterruptWatch {
 public:
  explicit InterruptWatch(DWORD graceMs);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  void wakeWindow(HWND window, UINT wakeMessage);
  void onStuck(void (*action)(void* context), void* context);
  // The run has called Done and is about to end; a waiting event returns.
  void finished();
};

// True once a console control event has come.
bool interruptRequested();

}  // namespace qvf::host
