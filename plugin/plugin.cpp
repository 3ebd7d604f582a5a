// The host boundary: the two exports, the descriptor and the six entry points.
#include <windows.h>

#include <cstring>

#include "abi/host_records.h"
#include "plugin/module_state.h"
#include "transforms/frame_transforms.h"
#include "win32/module_context.h"
#include "win32/settings_os_win.h"

namespace qvf::plugin {
namespace {

// "Инверсия изображения и цвета" in code page 1251: 28 bytes and the NUL.
constexpr char kDisplayName[] =
    "\xC8\xED\xE2\xE5\xF0\xF1\xE8\xFF\x20\xE8\xE7\xEE\xE1\xF0\xE0\xE6"
    "\xE5\xED\xE8\xFF\x20\xE8\x20\xF6\xE2\xE5\xF2\xE0";
static_assert(sizeof(kDisplayName) == 29);

// The settings store reaches the system through this object.
win32::WindowsSettingsOs& settingsOs() {
  static win32::WindowsSettingsOs os;
  return os;
}

// Posts UM_REFRESH to the settings window when it is open, so it reloads the
// channel name and its check boxes. Never waits for the window.
void refreshOpenSettingsWindow() { settingsDialog().refresh(); }

// Destroys the settings window when it is open, which stores its position in
// the settings store. False when the window is left to its busy thread.
bool closeOpenSettingsWindow() {
  try {
    return settingsDialog().close();
  } catch (...) {
    return false;
  }
}

// ShowSettings: opens the window owned by hostWindow, or focuses and flashes
// the one already open.
void openSettingsWindow(HWND hostWindow) {
  try {
    settingsDialog().open(hostWindow);
  } catch (...) {
  }
}

// The channel step of Process: makes the record of the frame's channel the
// working record; on a change of channel the store keeps its name for the
// settings window, and an open window is told. On an unchanged channel only
// one key is compared and the name is not copied.
void followChannel(const ChannelInfo* channel) {
  if (channel == nullptr) return;
  try {
    if (settingsStore().selectChannel(channel->id, channel->name) != 1) return;
    refreshOpenSettingsWindow();
  } catch (...) {
    // Out of memory for the name: the frame is still processed.
  }
}

QVF_BOUNDARY void QVF_CDECL init(InitInfo* info) {
  win32::ModuleContextGuard guard;
  const uint32_t hostWord = info != nullptr ? info->hostWord : 0;
  const ChannelExistsFn channelExists = info != nullptr ? info->channelExists : nullptr;
  try {
    settingsStore().loadSettings(settingsOs(), reinterpret_cast<uintptr_t>(win32::moduleHandle()),
                                 win32::moduleBaseName(), hostWord, channelExists);
  } catch (...) {
    // Failures are silent: the defaults stay in force.
  }
}

QVF_BOUNDARY int32_t QVF_CDECL setFormat(FormatInfo* format) {
  win32::ModuleContextGuard guard;
  if (format == nullptr) return 1;
  frameFormat().width.store(format->width, std::memory_order_relaxed);
  frameFormat().height.store(format->height, std::memory_order_relaxed);
  frameFormat().pixelFormat.store(format->pixelFormat, std::memory_order_relaxed);
  return 1;
}

QVF_BOUNDARY int32_t QVF_CDECL process(FrameInfo* frame) {
  win32::ModuleContextGuard guard;
  if (frame == nullptr || frame->pixels == nullptr) return 0;
  followChannel(frame->channel);
  const FrameFormat& format = frameFormat();
  const SettingsStore& store = settingsStore();
  transforms::processFrame(frame->pixels, format.width.load(std::memory_order_relaxed),
                           format.height.load(std::memory_order_relaxed),
                           format.pixelFormat.load(std::memory_order_relaxed), store.slot(kSlotHMirror),
                           store.slot(kSlotVMirror), store.slot(kSlotInvColor));
  return 1;
}

QVF_BOUNDARY void QVF_CDECL reserved(void* /*unused*/) { win32::ModuleContextGuard guard; }

// Opens the settings window owned by the host window the argument points to,
// or draws attention to the one already open.
QVF_BOUNDARY void QVF_CDECL showSettings(void* hostWindowHandle) {
  win32::ModuleContextGuard guard;
  HWND hostWindow = hostWindowHandle != nullptr ? *static_cast<HWND*>(hostWindowHandle) : nullptr;
  openSettingsWindow(hostWindow);
}

QVF_BOUNDARY void QVF_CDECL done(void* /*unused*/) {
  win32::ModuleContextGuard guard;
  // Done from inside another call into the module (host code run from one of
  // our window procedures, or another thread inside), or a window left alive
  // on a busy thread: the module stays loaded until the process ends, so the
  // host's FreeLibrary cannot pull code out from under a frame or a window.
  const bool reentered = win32::ModuleContextGuard::callsInProgress() > 1;
  if (!closeOpenSettingsWindow() || reentered) win32::pinModule();
  try {
    settingsStore().saveSettings();
  } catch (...) {
    // Failures are silent: the file keeps what it holds.
  }
}

const PluginDescriptor kDescriptor = {
    kDisplayName, kDisplayName, init, setFormat, process, reserved, showSettings, done,
};

}  // namespace

}  // namespace qvf::plugin

extern "C" {

QVF_BOUNDARY const qvf::PluginDescriptor* QVF_CDECL Quorvane_Plugin_PR() {
  return &qvf::plugin::kDescriptor;
}

QVF_BOUNDARY int32_t QVF_CDECL Quorvane_Plugin_Version() { return qvf::kInterfaceVersion; }

}  // extern "C"
