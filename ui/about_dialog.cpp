#include "ui/about_dialog.h"

namespace qvf::ui {
namespace {

QVF_BOUNDARY BOOL CALLBACK releaseBitmap(HWND child, LPARAM /*unused*/) {
  if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) != SS_BITMAP) return TRUE;
  HGDIOBJ picture = reinterpret_cast<HGDIOBJ>(SendMessageW(child, STM_SETIMAGE, IMAGE_BITMAP, 0));
  if (picture != nullptr) DeleteObject(picture);
  return TRUE;
}

}  // namespace

INT_PTR AboutDialog::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      onDestroy();
      return FALSE;
    default:
      return defaultMessage(message, wParam, lParam);
  }
}

void AboutDialog::onDestroy() { EnumChildWindows(handle(), releaseBitmap, 0); }

}  // namespace qvf::ui
