// Dialog windows built from templates of the current resource module, modeless
// with an owner: they run in the host's message loop, so no frame of this
// module is on the stack while host code runs (a host may unload the module
// from anywhere in its own code). A dialog class handles its messages in one
// switch (handleMessage) and binds its controls by identifier (DialogItem);
// the base keeps the window handle, which exists exactly while the window does,
// and offers its own handling as defaultMessage.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "abi/boundary.h"

namespace qvf::win32 {

// One control of a dialog, bound by its identifier once the window exists.
class DialogItem {
 public:
  void bind(HWND dialog, int id) { handle_ = GetDlgItem(dialog, id); }
  void unbind() { handle_ = nullptr; }
  HWND handle() const { return handle_; }

  // Check state of a check box: BM_GETCHECK (0 unchecked, 1 checked).
  uint32_t checkState() const;
  // BM_SETCHECK: checked for any nonzero value.
  void setChecked(uint32_t value) const;
  // Text in the process's ANSI code page (the host's 8-bit texts).
  void setAnsiText(const std::string& text) const;

 private:
  HWND handle_ = nullptr;
};

class Dialog {
 public:
  explicit Dialog(int templateId) : templateId_(templateId) {}
  // Destroys a window still open on this thread without running the dialog's
  // own handlers any more (they may use objects already gone at unload).
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Creates the window modeless, owned by owner; it stays hidden unless the
  // template makes it visible. False when it could not be created.
  bool create(HWND owner);
  // Destroys the window if it exists; true when it is gone on return. From
  // another thread than the window's it asks the window's thread and waits
  // for that about a second; a thread that does not answer in time (it may
  // be waiting for the caller) finds the request when it runs again, and the
  // result is false.
  bool destroy();

  // The window handle; null while there is no window. Any thread may read it.
  HWND handle() const { return handle_.load(std::memory_order_acquire); }
  bool isOpen() const { return handle() != nullptr; }

 protected:
  // --- Overridden by every dialog class -------------------------------------
  // The dialog's messages in one switch: returns TRUE when handled (a result
  // other than the return value goes through setResult), FALSE to let the
  // dialog manager's default handling run. What the class does not handle
  // itself it passes to defaultMessage, or says why not.
  virtual INT_PTR handleMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;

  // --- Overridden by dialogs that hold resources tied to their window -------
  // Runs after the window's last message (WM_NCDESTROY), when the handle has
  // already been cleared. The object itself is not deleted.
  virtual void onFinalMessage() {}

  // --- Helpers for the dialog classes ----------------------------------------
  // The base's own handling: centres the window over its owner on
  // WM_INITDIALOG (answering TRUE) and destroys the window on IDOK and
  // IDCANCEL (Enter, Esc, the default button); FALSE (the dialog manager's
  // default) for everything else.
  INT_PTR defaultMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // Gives the message being handled its result and returns TRUE.
  INT_PTR setResult(LRESULT result);
  // Centres the window over its owner (over the screen when it has none),
  // kept inside the work area of the owner's monitor.
  void centreOverOwner();
  int templateId() const { return templateId_; }

 private:
  // The one procedure of all dialogs: finds the object, makes this module
  // the current resource module and lets nothing escape.
  QVF_BOUNDARY static INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  const int templateId_;
  std::atomic<HWND> handle_{nullptr};
};

}  // namespace qvf::win32
