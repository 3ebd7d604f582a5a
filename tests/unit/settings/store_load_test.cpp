// The load scenario against the store alone: frames on one thread at full
// speed across several channels (now and then a new one, which grows the
// lists), the settings window on another clicking its check boxes (read the
// switch, write its opposite), toggling Common mode and opening and closing
// (snapshot, then OK or the close box) for a bounded time. Run under
// ThreadSanitizer (the tsan preset) it shows the store free of data races; in
// every build it checks that frames only ever see whole switch values, that
// every frame's switch answer is 0 or 1, that entry 0 stays the COMMON record,
// that the window's dialog moves are none of them lost, that the final state is
// what the window last set, that the saved file loads back to exactly that
// state, and that the store then still works on one thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "settings/settings_store.h"
#include "unit/settings/fake_os.h"

namespace qvf::test {
namespace {

constexpr const char* kPath = "C:\\Host\\Plugins\\QVF_Inverse.ini";

int32_t everyChannelExists(int64_t) { return 1; }

std::vector<SettingsRecord> loadBack(const std::string& text) {
  FakeOs os;
  os.folders.insert("C:\\Host\\Plugins");
  os.files[kPath] = toBytes(text);
  SettingsStore store;
  store.loadSettings(os, 0, "QVF_Inverse", 0, &everyChannelExists);
  return store.recordList();
}

TEST(StoreUnderLoad, FramesAndClicksThenSaveAndReload) {
  FakeOs os;
  os.folders.insert("C:\\Host\\Plugins");
  os.files[kPath] = toBytes(crlf("[SETTINGS]\nCommon=0\n[COMMON]\n[1]\nHMirror=1\n[2]\nVMirror=1\n[3]\nInvColor=1\n"));
  SettingsStore store;
  store.loadSettings(os, 0, "QVF_Inverse", 0, &everyChannelExists);

  // Bounded by time and by count, whichever comes first: slow sanitizer
  // builds still finish, fast ones still overlap the two threads.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  constexpr int kMaxWindowSteps = 2000000;
  // Frames keep coming at least this long, so the two threads overlap.
  constexpr int64_t kMinFrames = 20000;
  std::atomic<bool> stop{false};
  std::atomic<bool> badSwitch{false};
  std::atomic<bool> badResult{false};
  std::atomic<int64_t> frames{0};
  std::set<int64_t> shown;
  constexpr int64_t kLastChannel = 5;

  std::thread frameThread([&] {
    int64_t i = 0;
    while (i < kMinFrames || !stop.load(std::memory_order_relaxed)) {
      const int64_t id = i % 211 == 0 ? 100 + (i / 211) % 64 : (i / 32) % 6 + 1;
      const int changed = store.selectChannel(id);
      if (changed != 0 && changed != 1) badResult = true;
      shown.insert(id);
      for (int s = 0; s < 3; ++s)
        if (store.slot(s) > 1) badSwitch = true;
      ++i;
    }
    // The host's last frame is of a known channel.
    store.selectChannel(kLastChannel);
    shown.insert(kLastChannel);
    frames = i;
  });

  int steps = 0;
  int closes = 0;
  bool open = false;
  for (; steps < kMaxWindowSteps && std::chrono::steady_clock::now() < until; ++steps) {
    if (!open) {
      store.takeSnapshot();
      open = true;
    }
    const int box = steps % 5;
    if (box < 3) {
      store.setSlot(box, store.slot(box) != 0 ? 0 : 1);  // a check-box click
    } else if (box == 3 && steps % 35 == 3) {
      store.setCommonMode(store.isCommonMode() != 0 ? 0 : 1);
    } else if (steps % 400 == 4) {
      // Closing: every other time with the close box, which undoes the edits.
      if ((steps / 400) % 2 == 0) store.restoreSnapshot();
      // The window moved a little: read the position back and step it.
      int32_t x = 0, y = 0;
      store.getDialogPos(x, y);
      store.setDialogPos(x + 1, y - 1);
      ++closes;
      open = false;
    }
  }
  stop = true;
  frameThread.join();
  EXPECT_GE(frames.load(), kMinFrames);
  EXPECT_GT(steps, 0);
  EXPECT_FALSE(badSwitch.load()) << "a frame saw a switch value the window never wrote";
  EXPECT_FALSE(badResult.load()) << "selectChannel answered other than 0 or 1";
  int32_t dialogX = 0, dialogY = 0;
  store.getDialogPos(dialogX, dialogY);
  EXPECT_EQ(dialogX, -100 + closes) << "a dialog move was lost";

  // The window's last word: Common off, the last channel's switches 1, 0, 1.
  store.setCommonMode(0);
  store.setSlot(kSlotHMirror, 1);
  store.setSlot(kSlotVMirror, 0);
  store.setSlot(kSlotInvColor, 1);
  store.setDialogPos(321, 123);
  const std::vector<SettingsRecord> before = store.recordList();
  store.saveSettings();
  EXPECT_TRUE(os.temporaryFiles().empty());

  const std::vector<SettingsRecord> reloaded = loadBack(os.fileText(kPath));
  const std::vector<SettingsRecord> after = store.recordList();
  ASSERT_EQ(reloaded.size(), after.size());
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after[0].key, 0) << "entry 0 stays the COMMON record";
  std::set<int64_t> keys;
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(reloaded[i].key, after[i].key) << i;
    for (int s = 0; s < 4; ++s) EXPECT_EQ(reloaded[i].slots[s], after[i].slots[s]) << i << "/" << s;
    for (int s = 0; s < 3; ++s) EXPECT_LE(after[i].slots[s], 1u);
    EXPECT_EQ(after[i].slots[3], 0u);
    keys.insert(after[i].key);
  }
  for (int64_t id : shown) EXPECT_EQ(keys.count(id), 1u) << "channel " << id << " has one record";
  // The record in force at the end carries the window's last word.
  bool found = false;
  for (const SettingsRecord& r : after) {
    if (r.key != kLastChannel) continue;
    found = true;
    EXPECT_EQ(r.slots[0], 1u);
    EXPECT_EQ(r.slots[1], 0u);
    EXPECT_EQ(r.slots[2], 1u);
  }
  EXPECT_TRUE(found);
  const std::string text = os.fileText(kPath);
  EXPECT_NE(text.find("[DIALOG]\r\nDlgWndPosX=321\r\nDlgWndPosY=123\r\n[SETTINGS]\r\nCommon=0\r\n"), std::string::npos)
      << text.substr(0, 120);
  EXPECT_EQ(before.size(), after.size());

  // The store still works as before on one thread.
  store.setCommonMode(0);
  store.selectChannel(2);
  store.setSlot(kSlotInvColor, 1);
  store.selectChannel(3);
  store.selectChannel(2);
  EXPECT_EQ(store.slot(kSlotInvColor), 1u);
}

}  // namespace
}  // namespace qvf::test
