// State of one loaded plug-in module, shared by the entry points.
#pragma once

#include <atomic>
#include <cstdint>

#include "settings/settings_store.h"
#include "ui/settings_dialog.h"

namespace qvf::plugin {

// Frame geometry and pixel layout as last given to SetFormat (all 0 before).
struct FrameFormat {
  std::atomic<int32_t> width{0};
  std::atomic<int32_t> height{0};
  std::atomic<int32_t> pixelFormat{0};
};

FrameFormat& frameFormat();
// The module's one settings store (it also keeps the current channel's name).
SettingsStore& settingsStore();
// The module's one settings window object, working on settingsStore(). The
// object lives as long as the module; only its window comes and goes.
ui::SettingsDialog& settingsDialog();

}  // namespace qvf::plugin
