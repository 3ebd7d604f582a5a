// The about box: name, version and copyright below a small picture, run
// modally from the settings window. It has no handlers of its own: the dialog
// base ends the run on "OK", Enter and Esc.
#pragma once

#include "ui/resource.h"
#include "win32/dialog_base.h"

namespace qvf::ui {

class AboutDialog : public win32::Dialog {
 public:
  AboutDialog() : Dialog(IDD_ABOUT) {}
};

}  // namespace qvf::ui
