// The plug-in's settings: one record per TV channel plus the COMMON record,
// the current selection, Common mode, the settings window's position, and
// their load from and save to the settings file.
//
// Threads: the host may deliver frames (selectChannel, slot reads) on another
// thread than the one running the settings window (slot writes, Common mode,
// snapshots). Every operation that touches the lists, the index or the mode
// takes one lock; the three value slots of the working record are aligned
// 32-bit words read as atomics, so the per-frame path only compares one key
// and loads three words.
#pragma once

#include <cstdint>
#include <string>

#include "settings/settings_os.h"

namespace qvf {

// Host callback (C calling convention): nonzero while the host knows the channel.
using ChannelExistsFn = int32_t (*)(int64_t channelId);

inline constexpr int kSlotHMirror = 0;
inline constexpr int kSlotVMirror = 1;
inline constexpr int kSlotInvColor = 2;

class SettingsStore {
 public:
  SettingsStore();
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // Init: resolves the file's location, reads it and builds the record list;
  // no channel is selected afterwards. os must outlive the store's use.
  void loadSettings(SettingsOs& os, uintptr_t moduleInstance, const std::string& moduleBaseName,
                    uint32_t hostWord, ChannelExistsFn channelExists);
  // Done: renders the file and writes it (atomically) when its text changed.
  void saveSettings();

  // Makes the record of channelId current; 1 when another channel than the
  // last one is now selected, 0 when it is the same (nothing copied then).
  int selectChannel(int64_t channelId);

  // Value slot 0..2 of the working record (HMirror, VMirror, InvColor).
  uint32_t slot(int index) const;
  void setSlot(int index, uint32_t value);

  void setCommonMode(int32_t value);
  int32_t isCommonMode() const;
  void getDialogPos(int32_t& x, int32_t& y) const;
  void setDialogPos(int32_t x, int32_t y);
  void takeSnapshot();
  void restoreSnapshot();

  // Full path of the settings file (empty before the first resolution).
  std::string settingsPath() const;
};

}  // namespace qvf
