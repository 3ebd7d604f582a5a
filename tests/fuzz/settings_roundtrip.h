// A settings file of arbitrary bytes taken through the whole store: load,
// a few channel selections and window edits, save; then the saved text loaded
// by a second store must give exactly the records that were saved, and saving
// that store again must find nothing to write (its rendering equals the file
// byte for byte). Shared by the libFuzzer target and by the unit test that
// replays the committed inputs.
//
// Input layout:
//   byte 0        bits 0..1 the host's channelExists: 0 none given (all kept),
//                 1 all exist, 2 only even ids exist, 3 none exists;
//                 bits 4..7 the number n of edit steps
//   bytes 1..n    one edit step each (see applyStep)
//   the rest      the settings file's bytes
// The file image is held in a buffer of exactly its size, so under
// AddressSanitizer any read beyond it faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "settings/settings_store.h"
#include "unit/settings/fake_os.h"

namespace qvf::test {

inline constexpr const char* kFuzzSettingsPath = "C:\\Host\\Plugins\\QVF_Inverse.ini";

// The host's answer, chosen per input. A plain function pointer cannot carry
// state, so the mode lives in a variable of its own.
inline int gExistsMode = 1;
inline int32_t fuzzChannelExists(int64_t id) {
  switch (gExistsMode) {
    case 2: return (id & 1) == 0 ? 1 : 0;
    case 3: return 0;
    default: return 1;
  }
}

// Whether a record with this key survives a save under the current mode.
inline bool keptAtSave(int64_t key, bool haveCallback) {
  if (!haveCallback) return true;
  return fuzzChannelExists(key) != 0 || (key >= 1 && key <= 4);
}

inline constexpr int64_t kExtremeIds[] = {std::numeric_limits<int64_t>::min(),
                                          std::numeric_limits<int64_t>::max(),
                                          -1,
                                          int64_t{1} << 32,
                                          -(int64_t{1} << 32),
                                          4,
                                          5,
                                          1000000000000000000};

// One edit as the frame path or the settings window would make it.
inline void applyStep(SettingsStore& store, uint8_t step) {
  const uint8_t arg = step >> 3;
  switch (step & 7) {
    case 0: {  // a frame of a channel the store already knows
      const std::vector<SettingsRecord> list = store.recordList();
      if (!list.empty()) store.selectChannel(list[arg % list.size()].key);
      break;
    }
    case 1: store.selectChannel(arg); break;  // small ids; 0 selects COMMON itself
    case 2: store.selectChannel(kExtremeIds[arg % std::size(kExtremeIds)]); break;
    case 3: store.setSlot(arg % 3, (arg >> 2) & 1u); break;  // a check-box click
    case 4:
      if ((arg & 1) == 0) store.setCommonMode(store.isCommonMode() != 0 ? 0 : 1);
      else store.setCommonMode(static_cast<int32_t>(arg >> 1) - 4);  // stored unchanged, written as is
      break;
    case 5: store.takeSnapshot(); break;
    case 6: store.restoreSnapshot(); break;
    default: store.setDialogPos(static_cast<int32_t>(arg) * 997 - 16000, 16000 - static_cast<int32_t>(arg) * 131); break;
  }
}

inline std::string describe(const SettingsRecord& r) {
  return "{" + std::to_string(r.key) + ": " + std::to_string(r.slots[0]) + "," + std::to_string(r.slots[1]) + "," +
         std::to_string(r.slots[2]) + "," + std::to_string(r.slots[3]) + "}";
}

// Every line ends with CR LF and is a header or a key line: what the writer
// produces, and all it produces.
inline bool wellFormedOutput(const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) return false;
    const std::string line = text.substr(at, end - at);
    if (line.find_first_of("\r\n") != std::string::npos || line.empty()) return false;
    const bool header = line.front() == '[' && line.back() == ']';
    if (!header && line.find('=') == std::string::npos) return false;
    at = end + 2;
  }
  return true;
}

// Returns an empty text, or what went wrong.
inline std::string checkSettingsRoundTrip(const uint8_t* data, size_t size) {
  const uint8_t head = size > 0 ? data[0] : 0;
  const int mode = head & 3;
  const size_t steps = std::min<size_t>(head >> 4, size > 0 ? size - 1 : 0);
  const uint8_t* file = data + (size > 0 ? 1 + steps : 0);
  const size_t fileSize = size > 0 ? size - 1 - steps : 0;
  gExistsMode = mode;
  const ChannelExistsFn callback = mode == 0 ? nullptr : &fuzzChannelExists;

  test::FakeOs os;
  os.folders.insert("C:\\Host\\Plugins");
  os.files[kFuzzSettingsPath].assign(file, file + fileSize);

  SettingsStore first;
  first.loadSettings(os, 0x10000000u, "QVF_Inverse", 0, callback);
  if (first.currentIndex() != -1) return "a channel is selected right after the load";
  for (size_t i = 0; i < steps; ++i) applyStep(first, data[1 + i]);
  first.saveSettings();

  if (!os.temporaryFiles().empty()) return "a temporary file was left behind";
  if (!os.exists(kFuzzSettingsPath)) return "the settings file is gone";
  const std::string saved = os.fileText(kFuzzSettingsPath);
  if (!wellFormedOutput(saved)) return "the saved file is not well-formed";

  // What the save must have kept: entry 0, then the records the host (or the
  // fixed ids 1..4) keeps, in list order.
  std::vector<SettingsRecord> expected;
  const std::vector<SettingsRecord> list = first.recordList();
  if (list.empty() || list[0].key != 0) return "entry 0 is not the COMMON record";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i == 0 || keptAtSave(list[i].key, callback != nullptr)) expected.push_back(list[i]);
    if (list[i].slots[3] != 0) return "slot 3 of " + describe(list[i]) + " is not 0";
  }
  int32_t x1 = 0, y1 = 0;
  first.getDialogPos(x1, y1);

  test::FakeOs os2;
  os2.folders.insert("C:\\Host\\Plugins");
  os2.files[kFuzzSettingsPath] = test::toBytes(saved);
  SettingsStore second;
  second.loadSettings(os2, 0x10000000u, "QVF_Inverse", 0, callback);
  const std::vector<SettingsRecord> reloaded = second.recordList();
  if (reloaded.size() != expected.size()) {
    return "reloaded " + std::to_string(reloaded.size()) + " records, saved " + std::to_string(expected.size());
  }
  for (size_t i = 0; i < expected.size(); ++i) {
    const SettingsRecord& a = expected[i];
    const SettingsRecord& b = reloaded[i];
    if (a.key != b.key || a.slots[0] != b.slots[0] || a.slots[1] != b.slots[1] || a.slots[2] != b.slots[2] ||
        b.slots[3] != 0) {
      return "record " + std::to_string(i) + ": saved " + describe(a) + ", reloaded " + describe(b);
    }
  }
  if (second.isCommonMode() != first.isCommonMode()) return "Common mode not kept";
  int32_t x2 = 0, y2 = 0;
  second.getDialogPos(x2, y2);
  if (x1 != x2 || y1 != y2) return "window position not kept";

  second.saveSettings();
  if (os2.writeNewFileCalls != 0 || os2.fileText(kFuzzSettingsPath) != saved) {
    return "saving the reloaded settings rendered other bytes";
  }
  return {};
}

}  // namespace qvf::test
