// State of one loaded plug-in module, shared by the entry points.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "settings/settings_store.h"

namespace qvf::plugin {

// Frame geometry and pixel layout as last given to SetFormat (all 0 before).
struct FrameFormat {
  std::atomic<int32_t> width{0};
  std::atomic<int32_t> height{0};
  std::atomic<int32_t> pixelFormat{0};
};

// Name of the channel the frame path last switched to. Replaced by the frame
// thread, read by the settings window on its own thread: guarded by a lock.
class ChannelName {
 public:
  void set(const char* name) {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.assign(name);
  }
  std::string get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

FrameFormat& frameFormat();
ChannelName& currentChannelName();
// The module's one settings store.
SettingsStore& settingsStore();

}  // namespace qvf::plugin
