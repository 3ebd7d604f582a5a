#include "win32/dialog_base.h"

#include <algorithm>

#include "win32/module_context.h"

namespace qvf::win32 {
namespace {

// Asks a dialog's own thread to destroy it (DestroyWindow works only there).
constexpr UINT kDestroyRequest = WM_APP + 1;
constexpr UINT kDestroyWaitMs = 1000;

// Templates come from the current resource module; outside every entry point
// (a plain program linking this layer) that is this module itself.
HINSTANCE templateModule() {
  HMODULE module = currentResourceModule();
  return module != nullptr ? module : moduleHandle();
}

bool ownedByThisThread(HWND window) { return GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId(); }

}  // namespace

uint32_t DialogItem::checkState() const {
  return SendMessageW(handle_, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1u : 0u;
}

void DialogItem::setChecked(uint32_t value) const {
  SendMessageW(handle_, BM_SETCHECK, value != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
}

void DialogItem::setAnsiText(const std::string& text) const { SetWindowTextA(handle_, text.c_str()); }

Dialog::~Dialog() {
  HWND window = handle();
  if (window == nullptr || !IsWindow(window)) return;
  SetWindowLongPtrW(window, DWLP_USER, 0);
  handle_.store(nullptr, std::memory_order_release);
  if (ownedByThisThread(window)) {
    DestroyWindow(window);
  } else {
    // Cannot destroy it from here: at least keep the dialog manager from
    // calling into code that is about to go away.
    SetWindowLongPtrW(window, DWLP_DLGPROC, 0);
  }
}

bool Dialog::create(HWND owner) {
  if (isOpen()) return true;
  // The handle is recorded when WM_INITDIALOG arrives; a window destroyed
  // during its initialisation gives a null result here.
  HWND window = CreateDialogParamW(templateModule(), MAKEINTRESOURCEW(templateId_), owner, dialogProc,
                                   reinterpret_cast<LPARAM>(this));
  return window != nullptr;
}

bool Dialog::destroy() {
  HWND window = handle();
  if (window == nullptr) return true;
  if (ownedByThisThread(window)) {
    DestroyWindow(window);
    return !isOpen();
  }
  DWORD_PTR ignored = 0;
  if (SendMessageTimeoutW(window, kDestroyRequest, 0, 0, SMTO_NORMAL, kDestroyWaitMs, &ignored) != 0) {
    return !isOpen();
  }
  // Timed out: whether the sent request is still delivered is up to the
  // system; a posted one waits in the window's queue for sure (whichever
  // comes second finds no window).
  PostMessageW(window, kDestroyRequest, 0, 0);
  return !isOpen();
}

INT_PTR Dialog::defaultMessage(UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  switch (message) {
    case WM_INITDIALOG:
      centreOverOwner();
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        destroy();
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

INT_PTR Dialog::setResult(LRESULT result) {
  HWND window = handle();
  if (window != nullptr) SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
  return TRUE;
}

void Dialog::centreOverOwner() {
  HWND window = handle();
  if (window == nullptr) return;
  HWND owner = GetWindow(window, GW_OWNER);
  RECT own{};
  if (!GetWindowRect(window, &own)) return;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  if (!GetMonitorInfoW(MonitorFromWindow(owner != nullptr ? owner : window, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
    return;
  }
  const RECT& area = monitor.rcWork;
  RECT around = area;
  if (owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &around);
  const LONG width = own.right - own.left;
  const LONG height = own.bottom - own.top;
  LONG x = around.left + ((around.right - around.left) - width) / 2;
  LONG y = around.top + ((around.bottom - around.top) - height) / 2;
  x = (std::max)(area.left, (std::min)(x, area.right - width));
  y = (std::max)(area.top, (std::min)(y, area.bottom - height));
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

QVF_BOUNDARY INT_PTR CALLBACK Dialog::dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ModuleContextGuard guard;
  try {
    Dialog* self = nullptr;
    if (message == WM_INITDIALOG) {
      self = reinterpret_cast<Dialog*>(lParam);
      SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
      if (self != nullptr) self->handle_.store(window, std::memory_order_release);
    } else {
      // Null before WM_INITDIALOG (WM_SETFONT and the creation messages) and
      // after the object has let go of the window.
      self = reinterpret_cast<Dialog*>(GetWindowLongPtrW(window, DWLP_USER));
    }
    if (self == nullptr) return FALSE;

    if (message == kDestroyRequest) {
      self->destroy();
      return TRUE;
    }
    INT_PTR handled = self->handleMessage(message, wParam, lParam);
    if (message == WM_NCDESTROY) {
      SetWindowLongPtrW(window, DWLP_USER, 0);
      self->handle_.store(nullptr, std::memory_order_release);
      self->onFinalMessage();
    }
    return handled;
  } catch (...) {
    return FALSE;
  }
}

}  // namespace qvf::win32
