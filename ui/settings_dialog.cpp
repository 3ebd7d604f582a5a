#include "ui/settings_dialog.h"

#include <iterator>

#include "ui/resource.h"
#include "ui/window_placement.h"

namespace qvf::ui {
namespace {

constexpr int kFlashIntervalMs = 60;

// The three switch check boxes: control and the working record's slot.
struct SwitchBox {
  int controlId;
  int slot;
};
constexpr SwitchBox kSwitchBoxes[] = {
    {IDC_HMIRROR, kSlotHMirror},
    {IDC_VMIRROR, kSlotVMirror},
    {IDC_INVCOLOR, kSlotInvColor},
};
static_assert(std::size(kSwitchBoxes) == SettingsDialog::kSwitchCount);

}  // namespace

SettingsDialog::SettingsDialog(SettingsStore& settingsStore) : Dialog(IDD_SETTINGS), store(settingsStore) {}

void SettingsDialog::open(HWND host) {
  if (isOpen()) {
    HWND window = handle();
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
      SetFocus(window);
    } else {
      // From a thread without the window SetFocus fails: the window's thread
      // takes the focus when it reads this.
      PostMessageW(window, UM_TAKE_FOCUS, 0, 0);
    }
    flashAttention(4);
    return;
  }
  hostWindow = host;
  if (!create(hostWindow)) {
    hostWindow = nullptr;
    return;
  }
  ShowWindow(handle(), SW_SHOW);
}

bool SettingsDialog::close() {
  if (!isOpen()) return true;
  storePosition();
  return destroy();
}

void SettingsDialog::refresh() const {
  HWND window = handle();
  if (window != nullptr) PostMessageW(window, UM_REFRESH, 0, 0);
}

void SettingsDialog::flashAttention(int n) const {
  for (int i = 0; i < 2 * n; ++i) {
    FlashWindow(handle(), TRUE);
    Sleep(kFlashIntervalMs);
  }
}

INT_PTR SettingsDialog::handleMessage(UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  switch (message) {
    case WM_INITDIALOG:
      return onInitDialog();
    case UM_REFRESH:
      onRefresh(wParam);
      return setResult(1);
    case UM_TAKE_FOCUS:
      SetForegroundWindow(handle());
      SetFocus(handle());
      return setResult(1);
    case WM_CLOSE:
      onClose();
      return TRUE;
    case WM_DESTROY:
      onDestroy();
      return FALSE;  // the dialog manager's own handling runs as well
    case WM_COMMAND:
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;
      switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
          // Enter (without a focused push button) and Esc: the window stays.
          return TRUE;
        case IDC_SETTINGS_OK:
          onOkClicked();
          return TRUE;
        case IDC_ABOUT_BUTTON:
          onAboutClicked();
          return TRUE;
        case IDC_COMMON:
          onCommonClicked();
          return TRUE;
        default:
          for (size_t row = 0; row < std::size(kSwitchBoxes); ++row) {
            if (LOWORD(wParam) != kSwitchBoxes[row].controlId) continue;
            onSwitchClicked(row);
            return TRUE;
          }
          return FALSE;
      }
    default:
      // Not defaultMessage: this window places itself and stays open on IDOK and IDCANCEL.
      return FALSE;
  }
}

void SettingsDialog::onFinalMessage() {
  hostWindow = nullptr;
  commonCheck.unbind();
  channelLabel.unbind();
  for (win32::DialogItem& check : switchChecks) check.unbind();
}

BOOL SettingsDialog::onInitDialog() {
  bindControls();
  placeWindow();
  store.takeSnapshot();
  PostMessageW(handle(), UM_REFRESH, 0, 0);
  return TRUE;  // the focus goes to the first tab stop, "ОК"
}

void SettingsDialog::bindControls() {
  HWND window = handle();
  commonCheck.bind(window, IDC_COMMON);
  channelLabel.bind(window, IDC_CHANNEL_LABEL);
  for (size_t row = 0; row < std::size(kSwitchBoxes); ++row) switchChecks[row].bind(window, kSwitchBoxes[row].controlId);
}

void SettingsDialog::placeWindow() {
  int32_t savedX = 0;
  int32_t savedY = 0;
  store.getDialogPos(savedX, savedY);
  SIZE screen{};
  screen.cy = GetSystemMetrics(SM_CYSCREEN);
  screen.cx = GetSystemMetrics(SM_CXSCREEN);
  RECT own{};
  RECT host{};
  GetWindowRect(handle(), &own);
  GetWindowRect(hostWindow, &host);
  POINT at = settingsWindowPlacement(POINT{savedX, savedY}, own, host, screen);
  SetWindowPos(handle(), nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void SettingsDialog::onRefresh(WPARAM wParam) {
  if (wParam == 0) refreshControls();
}

void SettingsDialog::refreshControls() {
  channelLabel.setAnsiText(store.channelName());
  for (size_t row = 0; row < std::size(kSwitchBoxes); ++row) {
    switchChecks[row].setChecked(store.slot(kSwitchBoxes[row].slot));
  }
  commonCheck.setChecked(static_cast<uint32_t>(store.isCommonMode()));
}

void SettingsDialog::onClose() {
  // The close box throws away the switch changes since opening; the default
  // handling (which would send IDCANCEL) is not run.
  store.restoreSnapshot();
  DestroyWindow(handle());
}

void SettingsDialog::onDestroy() { storePosition(); }

void SettingsDialog::storePosition() {
  RECT rect{};
  if (GetWindowRect(handle(), &rect)) store.setDialogPos(rect.left, rect.top);
}

void SettingsDialog::onOkClicked() { DestroyWindow(handle()); }

void SettingsDialog::onAboutClicked() {
  // This window takes no input until the box is closed; the box runs in the
  // host's loop, so Done and an unload may come while it is open.
  aboutBox.open(handle());
}

void SettingsDialog::onSwitchClicked(size_t row) {
  store.setSlot(kSwitchBoxes[row].slot, switchChecks[row].checkState());
}

void SettingsDialog::onCommonClicked() {
  store.setCommonMode(static_cast<int32_t>(commonCheck.checkState()));
  PostMessageW(handle(), UM_REFRESH, 0, 0);
}

}  // namespace qvf::ui
