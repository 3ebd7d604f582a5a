#include "host/run/interrupt.h"

#include <atomic>

#include "abi/boundary.h"

namespace qvf::host {
namespace {

std::atomic<bool> gRequested{false};
std::atomic<HWND> gWakeWindow{nullptr};
std::atomic<UINT> gWakeMessage{0};
std::atomic<void (*)(void*)> gStuckAction{nullptr};
std::atomic<void*> gStuckContext{nullptr};
HANDLE gFinished = nullptr;
DWORD gGraceMs = 0;

// Runs on a thread of its own, which the system (or wine) starts for each
// event. Returning TRUE keeps the process alive; for a closing console the
// system ends it once this returns, so it waits for the run's end first.
QVF_BOUNDARY BOOL WINAPI onConsoleEvent(DWORD) {
  gRequested = true;
  HWND window = gWakeWindow.load();
  if (window != nullptr) PostMessageW(window, gWakeMessage.load(), 0, 0);
  if (WaitForSingleObject(gFinished, gGraceMs) == WAIT_TIMEOUT) {
    auto action = gStuckAction.load();
    if (action != nullptr) action(gStuckContext.load());
    WaitForSingleObject(gFinished, INFINITE);
  }
  return TRUE;
}

}  // namespace

InterruptWatch::InterruptWatch(DWORD graceMs) {
  gRequested = false;
  gGraceMs = graceMs;
  gFinished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

InterruptWatch::~InterruptWatch() {
  SetConsoleCtrlHandler(onConsoleEvent, FALSE);
  gWakeWindow = nullptr;
  gStuckAction = nullptr;
  // A handler still waiting returns now; the event stays, as it may use it.
  SetEvent(gFinished);
}

void InterruptWatch::wakeWindow(HWND window, UINT wakeMessage) {
  gWakeMessage = wakeMessage;
  gWakeWindow = window;
}

void InterruptWatch::onStuck(void (*action)(void* context), void* context) {
  gStuckContext = context;
  gStuckAction = action;
}

void InterruptWatch::finished() { SetEvent(gFinished); }

bool interruptRequested() { return gRequested.load(); }

}  // namespace qvf::host
