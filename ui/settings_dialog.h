// The settings window: a modeless tool window owned by a host window, in
// which the user switches the working record's three operations and Common
// mode, sees the current channel's name and opens the about box. Every click
// goes straight into the settings store the window was given; the close box
// undoes the switch changes made since the window opened.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "settings/settings_store.h"
#include "ui/about_dialog.h"
#include "win32/dialog_base.h"

namespace qvf::ui {

// Private message: reload the label and the check boxes (wParam 0, lParam 0;
// any other wParam is ignored). Posted by the window itself and by the frame path.
inline constexpr UINT UM_REFRESH = WM_USER + 400;
static_assert(UM_REFRESH == 0x590);
// Asks the window's own thread to activate the window and give it the focus
// (SetFocus works only on the thread a window belongs to).
inline constexpr UINT UM_TAKE_FOCUS = UM_REFRESH + 1;

class SettingsDialog : public win32::Dialog {
 public:
  // Switch check boxes: horizontal mirror, vertical flip, colour inversion.
  static constexpr size_t kSwitchCount = 3;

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
  // A click on the switch check box in row of the switch table.
  void onSwitchClicked(size_t row);
  void onCommonClicked();

  void bindControls();
  void placeWindow();
  void refreshControls();

  SettingsStore& store;
  HWND hostWindow = nullptr;
  AboutDialog aboutBox;
  win32::DialogItem commonCheck;
  win32::DialogItem channelLabel;
  // The switch check boxes, one per row of the switch table.
  win32::DialogItem switchChecks[kSwitchCount];
};

}  // namespace qvf::ui
