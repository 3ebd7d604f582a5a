// A settings store wired to the fake OS, with the host callback's answers
// under the test's control.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "settings/settings_store.h"
#include "unit/settings/fake_os.h"

namespace qvf::test {

inline constexpr const char* kSettingsPath = "C:\\Host\\Plugins\\QVF_Inverse.ini";
// The fake process (pid 4242) saves through this temporary file and keeps the
// replaced file as the backup.
inline constexpr const char* kTempPath = "C:\\Host\\Plugins\\QVF_Inverse.ini.4242.tmp";
inline constexpr const char* kBackupPath = "C:\\Host\\Plugins\\QVF_Inverse.ini.bak";

// The host's answers to channelExists, and how often it was asked.
struct HostChannels {
  static inline std::set<int64_t> known;
  static inline bool all = true;
  static inline std::vector<int64_t> asked;
  static int32_t exists(int64_t id) {
    asked.push_back(id);
    return all || known.count(id) != 0 ? 1 : 0;
  }
};

// A record as the tests spell it: key and the three switches.
struct Rec {
  int64_t key;
  uint32_t h, v, i;
  bool operator==(const Rec&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rec& r) {
  return out << "{" << r.key << ": " << r.h << "," << r.v << "," << r.i << "}";
}

class StoreTest : public ::testing::Test {
 protected:
  FakeOs os;
  SettingsStore store;

  void SetUp() override {
    os.folders.insert("C:\\Host\\Plugins");
    HostChannels::known.clear();
    HostChannels::all = true;
    HostChannels::asked.clear();
  }

  void withFile(const std::string& text) { os.files[kSettingsPath] = toBytes(text); }
  void load(ChannelExistsFn channelExists = &HostChannels::exists) {
    store.loadSettings(os, 0x10000000u, "QVF_Inverse", 0x1234u, channelExists);
  }
  std::string fileText() const { return os.fileText(kSettingsPath); }

  std::vector<Rec> records() const {
    std::vector<Rec> out;
    for (const SettingsRecord& r : store.recordList()) out.push_back({r.key, r.slots[0], r.slots[1], r.slots[2]});
    return out;
  }
  std::array<uint32_t, 3> switches() const {
    return {store.slot(kSlotHMirror), store.slot(kSlotVMirror), store.slot(kSlotInvColor)};
  }
  void setSwitches(uint32_t h, uint32_t v, uint32_t i) {
    store.setSlot(kSlotHMirror, h);
    store.setSlot(kSlotVMirror, v);
    store.setSlot(kSlotInvColor, i);
  }
};

using Switches = std::array<uint32_t, 3>;

// The headers of a rendered file, in order.
inline std::vector<std::string> headersOf(const std::string& text) {
  std::vector<std::string> headers;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    if (text[at] == '[') headers.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return headers;
}

}  // namespace qvf::test
