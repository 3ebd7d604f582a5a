/*
 * Runs the about box as a modeless dialog whose owner stays disabled while it is open, and hooks
 * its "OK" button so Enter and Esc close it. onInitDialog saves the button's class procedure in
 * the button's GWLP_USERDATA and installs okButtonProc. okButtonProc hands every message on to
 * that saved procedure, except that Enter and Esc become the same WM_COMMAND a click sends. The
 * saved procedure goes back either at the button's WM_NCDESTROY or through restoreOkButton in the
 * destructor. Dismissing re-enables the owner before the window goes, and WM_DESTROY frees the
 * picture controls' bitmaps and forgets the owner.
 */
#include "ui/about_dialog.h"

#include "win32/module_context.h"

namespace qvf::ui {
namespace {

// Only SS_BITMAP statics are touched: STM_SETIMAGE with a null image returns the bitmap the
// control held, which is then deleted; returning TRUE keeps the enumeration going.
QVF_BOUNDARY BOOL CALLBACK releaseBitmap(HWND child, LPARAM /*unused*/) {
  if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) != SS_BITMAP) return TRUE;
  HGDIOBJ picture = reinterpret_cast<HGDIOBJ>(SendMessageW(child, STM_SETIMAGE, IMAGE_BITMAP, 0));
  if (picture != nullptr) DeleteObject(picture);
  return TRUE;
}

}  // namespace

AboutDialog::~AboutDialog() { restoreOkButton(); }

void AboutDialog::restoreOkButton() {
  HWND window = handle();
  if (window == nullptr || !IsWindow(window)) return;
  HWND okButton = GetDlgItem(window, IDOK);
  if (okButton == nullptr) return;
  // Unhooks only while okButtonProc is still the installed procedure; if another procedure was set
  // over it, writing the saved one back would drop that one.
  if (GetWindowLongPtrW(okButton, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(okButtonProc)) return;
  const LONG_PTR buttonProc = GetWindowLongPtrW(okButton, GWLP_USERDATA);
  if (buttonProc == 0) return;
  SetWindowLongPtrW(okButton, GWLP_WNDPROC, buttonProc);
  SetWindowLongPtrW(okButton, GWLP_USERDATA, 0);
}

bool AboutDialog::open(HWND owner) {
  if (isOpen() || !create(owner)) return false;
  owner_ = owner;
  EnableWindow(owner_, FALSE);
  ShowWindow(handle(), SW_SHOW);
  return true;
}

INT_PTR AboutDialog::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return onInitDialog();
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) onDismiss();
      return defaultMessage(message, wParam, lParam);
    case WM_DESTROY:
      onDestroy();
      return FALSE;
    default:
      return defaultMessage(message, wParam, lParam);
  }
}

BOOL AboutDialog::onInitDialog() {
  HWND okButton = GetDlgItem(handle(), IDOK);
  // A non-zero GWLP_USERDATA means a procedure is already saved there, so hooking again would save
  // okButtonProc as the button's own procedure.
  if (okButton != nullptr && GetWindowLongPtrW(okButton, GWLP_USERDATA) == 0) {
    // The button class leaves GWLP_USERDATA alone: it keeps the class's procedure.
    SetWindowLongPtrW(okButton, GWLP_USERDATA, GetWindowLongPtrW(okButton, GWLP_WNDPROC));
    SetWindowLongPtrW(okButton, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(okButtonProc));
  }
  return static_cast<BOOL>(defaultMessage(WM_INITDIALOG, 0, 0));
}

void AboutDialog::onDismiss() {
  if (owner_ != nullptr) EnableWindow(owner_, TRUE);
}

void AboutDialog::onDestroy() {
  EnumChildWindows(handle(), releaseBitmap, 0);
  if (owner_ != nullptr) EnableWindow(owner_, TRUE);
  owner_ = nullptr;
}

QVF_BOUNDARY LRESULT CALLBACK AboutDialog::okButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  win32::ModuleContextGuard guard;
  const auto buttonProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(button, GWLP_USERDATA));
  if (buttonProc == nullptr) return DefWindowProcW(button, message, wParam, lParam);
  if (message == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
    const WORD command = wParam == VK_RETURN ? IDOK : IDCANCEL;
    // Sent to the dialog as a BN_CLICKED command from the button, so handleMessage takes the same
    // path as a click on "OK" (Enter) or Cancel (Esc).
    SendMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    return 0;
  }
  // Unhooks before the saved procedure handles the button's last message.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(buttonProc));
    SetWindowLongPtrW(button, GWLP_USERDATA, 0);
  }
  return CallWindowProcW(buttonProc, button, message, wParam, lParam);
}

}  // namespace qvf::ui
