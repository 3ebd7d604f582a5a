// The about box: name, version and copyright below a small picture, run
// modally from the settings window. The dialog base ends the run on "OK",
// Enter and Esc and centres the box over its owner.
#pragma once

#include "ui/resource.h"
#include "win32/dialog_base.h"

namespace qvf::ui {

class AboutDialog : public win32::Dialog {
 public:
  AboutDialog() : Dialog(IDD_ABOUT) {}

 protected:
  INT_PTR handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // The picture control loads its bitmap from the template itself and does
  // not always free it when it goes: the box takes it back and frees it.
  void onDestroy();
};

}  // namespace qvf::ui
