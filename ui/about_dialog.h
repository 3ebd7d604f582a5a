// The about box: name, version and copyright below a small picture, opened
// over the settings window. Modeless, in the host's message loop: its owner is
// disabled while it is open, so the owner takes no input, as under a modal box,
// yet no frame of this module waits on the stack meanwhile. The box is
// centred over its owner and closes on "OK", Enter and Esc.
#pragma once

#include "ui/resource.h"
#include "win32/dialog_base.h"

namespace qvf::ui {

class AboutDialog : public win32::Dialog {
 public:
  AboutDialog() : Dialog(IDD_ABOUT) {}
  // A box left open (on another thread, at an unload without Done) gets its
  // "OK" button's own procedure back: the module's goes with the module.
  ~AboutDialog() override;
  AboutDialog(const AboutDialog&) = delete;
  AboutDialog& operator=(const AboutDialog&) = delete;

  // Opens and shows the box over owner and disables owner until the box
  // closes (also when it goes with its owner). Returns at once; false when
  // the box could not be created or is open already.
  bool open(HWND owner);

 protected:
  INT_PTR handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  BOOL onInitDialog();
  // "OK", Enter, Esc: the owner takes input again before the box goes, so
  // the system activates the owner and not some other program's window.
  void onDismiss();
  // The picture control loads its bitmap from the template itself and does
  // not always free it when it goes: the box takes it back and frees it.
  void onDestroy();
  // Puts the button's saved procedure back; works from any thread of the
  // process.
  void restoreOkButton();

  // Enter and Esc on the focused "OK" button close the box also when the
  // host's loop does not run IsDialogMessage for it.
  QVF_BOUNDARY static LRESULT CALLBACK okButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam);

  HWND owner_ = nullptr;
};

}  // namespace qvf::ui
