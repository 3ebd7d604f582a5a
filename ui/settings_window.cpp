#include "ui/settings_window.h"

#include "ui/settings_dialog.h"

namespace qvf::ui {
namespace {

// Built when the module loads, gone when it unloads.
SettingsDialog gSettingsDialog;

}  // namespace

void openSettings(HWND hostWindow) {
  try {
    gSettingsDialog.open(hostWindow);
  } catch (...) {
  }
}

void closeSettings() {
  try {
    gSettingsDialog.close();
  } catch (...) {
  }
}

void postRefresh() { gSettingsDialog.refresh(); }

bool settingsOpen() { return gSettingsDialog.isOpen(); }

}  // namespace qvf::ui
