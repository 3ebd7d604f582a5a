#include "plugin/module_state.h"

namespace qvf::plugin {
namespace {

// The module's static objects, built when the module loads in this order and
// destroyed in reverse when it unloads. The window object only keeps the
// store's address until a window is opened, so it may be built first.
struct ModuleObjects {
  ui::SettingsDialog settingsDialog{store};
  SettingsStore store;
};

ModuleObjects gModule;

}  // namespace

FrameFormat& frameFormat() {
  static FrameFormat format;
  return format;
}

SettingsStore& settingsStore() { return gModule.store; }

ui::SettingsDialog& settingsDialog() { return gModule.settingsDialog; }

}  // namespace qvf::plugin
