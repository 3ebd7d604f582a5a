// The settings window: a modeless tool window owned by a host window, in
// which the user switches the working record's three operations and Common
// mode, sees the current channel's name and opens the about box. Every click
// goes straight into the settings store the window was given; the close box
// undoes the switch changes made since the window opened.
#pragma once

#include <windows.h>

#include <cstdint>

#include "settings/settings_store.h"
#include "ui/about_dialog.h"
#include "win32/dialog_base.h"

namespace qvf::ui {

// Private message: reload the label and the check boxes (wParam 0, lParam 0;
// any other wParam is ignored). Posted by the window itself and by the frame path.
inline constexpr UINT UM_REFRESH = WM_USER + 400;
static_assert(UM_REFRESH == 0x590);

class SettingsDialog : public win32::Dialog {
 public:
  // Works on settingsStore, which must outlive every window opened; the
  // object only keeps its address until then.
  explicit SettingsDialog(SettingsStore& settingsStore);

  // Opens the window owned by host and shows it; when it is open already,
  // gives it the keyboard focus and flashes its caption instead.
  void open(HWND host);
  // Destroys the window if it is open; the changes stay and its position
  // goes to the store. From another thread than the window's: the position
  // is stored first; false when the window's thread did not destroy it
  // within about a second (it does when it runs again).
  bool close();
  // Asks an open window to reload its controls. Only posts: safe from any thread.
  void refresh() const;
  // Flashes the caption 2 * n times, 60 ms apart (blocks the caller meanwhile).
  void flashAttention(int n) const;

 protected:
  INT_PTR handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // Lets go of the host window's handle.
  void onFinalMessage() override;

 private:
  BOOL onInitDialog();
  void onRefresh(WPARAM wParam);
  void onClose();
  void onDestroy();
  // The window's position into the store (any thread may read it).
  void storePosition();
  void onOkClicked();
  void onAboutClicked();
  void onHMirrorClicked();
  void onVMirrorClicked();
  void onInvColorClicked();
  void onCommonClicked();

  void bindControls();
  void placeWindow();
  void refreshControls();

  SettingsStore& store;
  HWND hostWindow = nullptr;
  AboutDialog aboutBox;
  win32::DialogItem commonCheck;
  win32::DialogItem channelLabel;
  win32::DialogItem invColorCheck;
  win32::DialogItem vMirrorCheck;
  win32::DialogItem hMirrorCheck;
};

// Where the window goes when it opens. saved is the stored position (-100,
// -100 when none), own the window's rectangle as created, host the host
// window's, screen the primary screen's size. A stored position is used as it
// is unless it is the "none" pair or starts at or beyond the screen's right or
// bottom edge; otherwise the window is centred on the host window and pulled
// inside the screen (left and top edges last).
POINT settingsWindowPlacement(POINT saved, const RECT& own, const RECT& host, SIZE screen);

}  // namespace qvf::ui
