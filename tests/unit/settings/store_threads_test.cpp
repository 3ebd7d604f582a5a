// Frames on one thread, the settings window on another: run under
// ThreadSanitizer (the tsan preset) this proves the store free of data races;
// in every build it checks that the lists stay consistent.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "unit/settings/store_fixture.h"

namespace qvf::test {
namespace {

TEST_F(StoreTest, FramesAndWindowOnTwoThreads) {
  withFile(crlf("[SETTINGS]\nCommon=0\n[COMMON]\n[1]\nHMirror=1\n[2]\nVMirror=1\n[3]\nInvColor=1\n"));
  load();
  constexpr int kFrames = 20000;
  constexpr int kMaxFrames = 5000000;
  constexpr int kWindowSteps = 4000;
  std::atomic<bool> go{false};
  std::atomic<bool> windowDone{false};
  std::atomic<int> framesDone{0};
  std::atomic<bool> badSwitch{false};
  std::atomic<bool> badResult{false};
  std::set<int64_t> selected;

  std::thread frames([&] {
    while (!go.load()) std::this_thread::yield();
    // Frames keep coming for as long as the window works, so the two overlap.
    for (int i = 0; i < kFrames || (!windowDone.load() && i < kMaxFrames); ++i) {
      // Mostly a few known channels in runs; now and then another one, which
      // at first grows both lists while the other thread copies them.
      const int64_t id = i % 97 == 0 ? 1000 + (i / 97) % 300 : (i / 16) % 5 + 1;
      const int changed = store.selectChannel(id);
      if (changed != 0 && changed != 1) badResult = true;
      selected.insert(id);
      for (int s = 0; s < 3; ++s) {
        if (store.slot(s) > 1) badSwitch = true;  // the window writes only 0 and 1
      }
      framesDone.fetch_add(1, std::memory_order_relaxed);
    }
  });

  std::thread window([&] {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < kWindowSteps; ++i) {
      store.setSlot(i % 3, static_cast<uint32_t>((i / 3) & 1));
      if (i % 7 == 0) store.setCommonMode(store.isCommonMode() != 0 ? 0 : 1);
      if (i % 50 == 0) store.takeSnapshot();
      if (i % 50 == 31) store.restoreSnapshot();
      if (i % 13 == 0) {
        int32_t x = 0, y = 0;
        store.getDialogPos(x, y);
        store.setDialogPos(x + 1, y - 1);
      }
    }
    windowDone = true;
  });

  go = true;
  frames.join();
  window.join();

  EXPECT_GE(framesDone.load(), kFrames);
  EXPECT_FALSE(badSwitch.load());
  EXPECT_FALSE(badResult.load());
  const std::vector<Rec> list = records();
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0].key, 0) << "entry 0 stays the COMMON record";
  std::set<int64_t> keys;
  for (const Rec& r : list) {
    keys.insert(r.key);
    EXPECT_LE(r.h, 1u);
    EXPECT_LE(r.v, 1u);
    EXPECT_LE(r.i, 1u);
  }
  for (int64_t id : selected) EXPECT_EQ(keys.count(id), 1u) << "channel " << id << " has a record";
  int32_t x = 0, y = 0;
  store.getDialogPos(x, y);
  EXPECT_EQ(x, -100 + (kWindowSteps + 12) / 13);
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
